// An MPEG-4 audio file whose media broke off (R12, R14): without its moov
// (the movie last, torn in its mdat), or with samples that fail R10 or R11
// (the movie first). With the movie first, the samples behind a split tell a
// continuation: their first bytes must begin as the stream's do. With the
// movie last, a moov box seen in passing at the place the head needs it
// fixes the gap, and the split is the one grid point at which the samples
// before it (in the head) and behind it (in the tail) all begin as AAC does.
// With the movie first, a join whose samples check past the split and fail
// again further on makes a torn file one piece longer.
#pragma once

#include <array>
#include <map>
#include <memory>

#include "Mp4Thorough.h"
#include "TornFile.h"

class TTornMp4 : public TTornFile {
 public:
  // Head: the file's bytes as the first pass read them, its movie kept.
  TTornMp4(int64_t Start, const TMp4Verdict& Verdict, std::shared_ptr<TMoviePlaces> Movies, TFileBytes& Head);
  // A movie-first file joined as far as Pieces (the last running on from
  // file offset LastPieceFrom) and torn again there: Verdict is the joined
  // file's, read through Joined.
  TTornMp4(std::vector<TFragment> PiecesSoFar, uint64_t LastPieceFrom, const TMp4Verdict& Verdict,
           std::shared_ptr<TMoviePlaces> Movies, TFileBytes& Joined);

  std::vector<int64_t> Splits(const TAllocationGrid& Grid) const override;
  uint64_t ProbeReach(int64_t Split) const override;
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;
  TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  // A join over bytes nothing recognised is sought for a head whose movie came
  // first: its samples probe candidates, and the join must be the only one.
  bool SearchesUnknownGaps() const override { return FMovieFirst; }
  bool NeedsUniqueJoin() const override { return FMovieFirst; }
  // Nothing of a head whose rest is not found is listed.
  bool TiedJoinsListedUnconfirmed() const override { return true; }
  std::vector<TJoinCandidate> Hints(TJoinContext& Context) override;

  // Reads the head's sound samples (movie first) before Probe and Splits are
  // asked; false when they cannot be read. Forget() lets them go.
  bool Prepare(TJoinContext& Context) override;
  void Forget() override;

 private:
  // What the constructors share: the samples around the first that fails.
  void KeepNearFailing(const TMp4Verdict& Verdict, TFileBytes& Bytes);
  // The image offset of file offset At, in the last piece.
  int64_t ImageAt(uint64_t At) const { return Pieces.back().StartByte + static_cast<int64_t>(At - FLastPieceFrom); }
  // The file's bytes as far as its media goes, in its pieces so far.
  TFileBytes HeadBytes(TJoinContext& Context) const;

  uint64_t FMediaStart, FMediaEnd, FFirstFailing;
  uint64_t FLastPieceFrom = 0;  // the file offset the last piece begins at
  uint64_t FFailing = 0;  // the first sample that does not begin as AAC does
  bool FMovieFirst;
  std::shared_ptr<TMoviePlaces> FMovies;
  // The samples' file offsets in file order: all of the head's sound track's
  // once prepared, else those around the first that fails (what the splits
  // and their probes need, kept from the first pass).
  const std::vector<uint64_t>& Offsets() const { return FPrepared ? FOffsets : FNear; }
  bool ProbeDeeper(TFileBytes& Joined, uint64_t Head) const;
  // The join at Split and Tail (file offset Head), whose Verdict found a
  // sample failing further on, as a torn file one piece longer.
  TJoin TornAgain(TFileBytes& Joined, const TMp4Verdict& Verdict, uint64_t Head, int64_t Split, int64_t Tail);
  // Whether the joined file's checks pin its split at file offset Head
  // (its tail at Tail): no other join, of a head ending at a grid point
  // before the split and a tail beginning as much earlier, checks alike.
  bool SplitPinned(TJoinContext& Context, TFileBytes& Joined, const TMovie& Movie, uint64_t Head, int64_t Tail) const;
  // Samples probed behind a split (R14.2, R14.3).
  static constexpr size_t ProbedSamples = 4;
  // Where the samples behind a split lie, from the split on (Count of them,
  // fewer where the track ends), kept per split while Offsets() stays.
  struct TProbedSamples {
    uint64_t Head;
    std::array<uint64_t, ProbedSamples> Behind;
    size_t Count;
  };
  const TProbedSamples& ProbedSamplesAt(uint64_t Head);
  std::vector<TProbedSamples> FProbed;
  // The head's sound track, movie first: its samples' file offsets, and its
  // channel element.
  std::vector<uint64_t> FOffsets, FNear;
  uint8_t FElement = 0;
  bool FPrepared = false;
  TJoinCandidate FCheckedJoin{-1, -1};  // the hint whose samples were all checked
};

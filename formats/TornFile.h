// A file whose structure broke off before its end: its pieces found so far,
// and where the last of them may be cut. A file system stores a file in
// pieces that begin and end on its allocation grid, so the last piece ends at
// a grid point in the zone where the structure stops being valid, and the
// file goes on at a grid point elsewhere. Each format keeps in its torn files
// what it knew when the walk broke off (a frame chain and its running CRC, a
// movie's samples), so that a candidate continuation is checked from the
// split onward, and refused on its first frames or samples.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AllocationGrid.h"
#include "DiskBuffer.h"
#include "FileBytes.h"
#include "Globals.h"

class TTornFile;

// What the rejoining pass offers a torn file while it checks a join.
class TJoinContext {
 public:
  virtual ~TJoinContext() = default;
  virtual TDiskBuffer& Buffer() = 0;
  virtual const TAllocationGrid& Grid() const = 0;
  // Whether At lies inside a file found whole or rebuilt: no other file's
  // piece lies there. End, when given, is set to where that file's run ends.
  virtual bool InsideCheckedFile(int64_t At, int64_t* End = nullptr) const = 0;
  // Where the first file found whole or rebuilt that begins after At begins
  // (INT64_MAX when none does).
  virtual int64_t NextCheckedFile(int64_t At) const = 0;
  // Where the first file found with its head (whole or not, torn or not;
  // not a part whose head is missing) begins after At (INT64_MAX: none): a
  // stream that records no end ends there at the latest.
  virtual int64_t NextHeadStart(int64_t At) const = 0;
  // Whether to give up: the user asked to stop, or the pass has done all the
  // work it may. Long walks ask now and then; a join given up is refused.
  virtual bool StopRequested() const = 0;
  // Counts Units of work that reads no bytes (sample tables walked in
  // memory) against what the pass may do; false when it may do no more.
  virtual bool Afford(uint64_t Units) = 0;
};

// A join's outcome: refused, the whole file (its Fragments set), or the file
// one piece longer and torn again further on.
struct TJoin {
  enum TKind { Refused, Complete, TornAgain } Kind = Refused;
  TFileFound File;
  std::unique_ptr<TTornFile> Next;
  // Where the walk from the tail went on to, as an image offset in the tail's
  // run (-1 where it did not walk): a tail inside that stretch is the same
  // stream met again and comes to the same end.
  int64_t WalkedTo = -1;
  // The split lies in a header's bytes that the join checked (a cover
  // picture whole across it): a tail further on is pinned as well as one
  // right behind the file in the gap.
  bool HeaderChecked = false;
  static TJoin Refuse() { return {}; }
};

// A place to try: the last piece cut at Split, the file going on at Tail.
struct TJoinCandidate {
  int64_t Split = 0;
  int64_t Tail = 0;
};

class TTornFile {
 public:
  virtual ~TTornFile() = default;

  // The pieces so far, as image offsets. The last one's Length reaches to
  // SplitTo: the bytes from its start that may belong to the file.
  std::vector<TFragment> Pieces;
  // The last piece ends at a grid point in [SplitFrom, SplitTo], image offsets.
  int64_t SplitFrom = 0;
  int64_t SplitTo = 0;
  // What is reported when no continuation is found: the playable part, or
  // nothing (an empty Extension). Listed: the first pass listed it already.
  TFileFound Partial;
  bool Listed = false;

  int64_t Start() const { return Pieces.front().StartByte; }
  // The file offset at which image offset Split (inside the last piece) lies.
  uint64_t FileOffsetOf(int64_t Split) const;
  // The pieces with the last cut at Split and a new last piece from Tail on,
  // running on without end.
  std::vector<TFragment> JoinedPieces(int64_t Split, int64_t Tail) const;
  // The joined file's bytes, read through memory of their own.
  TFileBytes JoinedBytes(TJoinContext& Context, int64_t Split, int64_t Tail) const;
  // The join at Split and Tail as the complete file Record of Size bytes:
  // rebuilt from this file's first byte, its last piece ending at Size.
  TJoin Rebuilt(TFileFound Record, uint64_t Size, int64_t Split, int64_t Tail) const;

  // Called before the file is searched for (Splits, Probe, Join, Hints), and
  // after: a format may read what it needs of its head once, and let it go.
  // False when the head cannot be searched for at all.
  virtual bool Prepare(TJoinContext& /*Context*/) { return true; }
  virtual void Forget() {}
  // The split points worth trying: the grid points in the zone (Grid's).
  virtual std::vector<int64_t> Splits(const TAllocationGrid& Grid) const;
  // How many bytes from Tail on Probe reads for a split.
  virtual uint64_t ProbeReach(int64_t Split) const = 0;
  // A first look at a candidate: whether the bytes at Tail go on as the file
  // cut at Split would (the next frame header where it must lie, the next
  // samples' first bytes). Image is read by image offset.
  virtual bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) = 0;
  // The whole check of a candidate, from the state kept at the break on.
  virtual TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) = 0;
  // Whether a gap of bytes nothing recognised may be searched for the
  // continuation: only where the format can prove a join of such bytes.
  virtual bool SearchesUnknownGaps() const = 0;
  // Where it searches them: its rest, if anywhere, begins a part whose head
  // is missing (a stream that records no length, whose frames prove a join
  // only where they run on into such a part), so only the places where such
  // parts begin are looked at, not the volume.
  virtual bool RestIsAFoundPart() const { return false; }
  // Whether a join that checks is taken only when it is the one candidate
  // of its search that does (where the check alone may pass by chance).
  virtual bool NeedsUniqueJoin() const { return false; }
  // Where two joins of one gap, their splits a grid point apart, both check
  // (and only they): whether the file is listed joined, as not confirmed,
  // rather than neither join taken (a file nothing else of would be listed).
  virtual bool TiedJoinsListedUnconfirmed() const { return false; }
  // Whether a join that leaves the file torn further on is taken only when
  // no candidate completes the file and it is the one that goes on (where
  // only the file's end proves the joins made on the way).
  virtual bool TornAgainNeedsUniqueJoin() const { return false; }
  // Whether the join at Split and Tail may complete the file, by a cheap
  // look (its recorded end where a frame of it ends): a search that may only
  // take a join completing the file passes over the others unwalked.
  virtual bool MayComplete(TJoinContext& /*Context*/, int64_t /*Split*/, int64_t /*Tail*/) { return true; }
  // Whether a join behind a file found in the gap that the file's own
  // checksums do not prove (TFileFound::Proved) is taken only when no other
  // near tail checks too; else the first that checks is taken.
  virtual bool GapJoinUnprovedMustBeUnique() const { return false; }
  // How far behind a file found in the gap the rest may lie, where that
  // file may be followed by bytes nothing recognises (a deleted photo) and
  // the gap gives the split but not the tail: 0 where the format searches
  // such gaps itself (SearchesUnknownGaps) or cannot prove a tail found so.
  // A join found that far is taken only where the file's own checksums
  // prove it (TFileFound::Proved), never by a chain that merely goes on.
  virtual int64_t FarTailReach() const { return 0; }
  // Where the bytes between the split and the file's content cannot be
  // checked (a cover picture's), a join whose tail does not begin right
  // behind the file in the gap rests on the guess that the clusters skipped
  // are not the file's; they may be (the file lay in three pieces, and the
  // skip stands in for the gap between the last two). Such a join is
  // listed as partial with this note; none: the join is checked whole.
  virtual const char* SkippedGapNote() const { return nullptr; }
  // Whether the head holds only a tag that other formats put in front of
  // their content too (ID3v2, before an MP3 stream or a FLAC one): the scan
  // then asks the formats behind this one as well, and keeps the head one
  // of them keeps beside this one; each joins only where its own content
  // follows the tag.
  virtual bool TagOthersShare() const { return false; }
  // Candidates the format knows of itself (a movie box seen in passing at
  // the place a head needs it), tried before any search.
  virtual std::vector<TJoinCandidate> Hints(TJoinContext& /*Context*/) { return {}; }
  // When no continuation was found: Partial made final. MarkedSplit is where
  // a file found at the break cut this one (-1 when none was).
  virtual void Settle(TJoinContext& /*Context*/, int64_t /*MarkedSplit*/) {}
};

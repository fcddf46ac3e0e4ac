// MPEG-4 audio files as the thorough search finds them (R8 to R12): an ftyp
// of any printable brand, the full list of file-level boxes, exactly one
// moov with a sound track and no video track, every sample inside the
// file's media and beginning as its codec does. A file whose media breaks
// off is kept as a torn head for the second pass; the scan goes on at its
// first media byte. Where "moov" lies is looked for in every stretch of the
// volume as the scan passes, for heads whose movie came last.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "FileBytes.h"
#include "Mp4Samples.h"
#include "SectorRecogniser.h"

// What an MPEG-4 file whose first byte is file offset 0 of Bytes turns out
// to be, its boxes walked to at most Limit. CheckFrom: the samples before
// this file offset were checked already (a head's, in the first pass).
struct TMp4Verdict {
  enum TKind { NotAFile, Whole, TornHead, NotASong } Kind = NotAFile;
  TMp4Layout Layout;
  uint64_t Size = 0;         // a whole file's (or a video's) length
  TFileFound Record;         // a whole file's, its start 0
  uint64_t FirstFailing = 0; // a torn head's first failing sample (its movie first)
  bool MovieFirst = false;
  std::optional<TMovie> Movie;  // its movie, read
};
TMp4Verdict JudgeMp4(TFileBytes& Bytes, uint64_t Limit, uint64_t CheckFrom = 0);

// The image offsets of moov box types seen in passing (their size fields),
// in ascending order, at most MostPlaces of them; and what the rejoining pass
// learnt of each movie it read, so that it reads each once.
struct TMoviePlaces {
  std::vector<int64_t> Places;
  static constexpr size_t MostPlaces = 1'000'000;  // 8 MB; more is no card's
  struct TSeen {
    bool Usable = false;          // a movie with an AAC sound track
    uint64_t Front = 0, Back = 0;  // its first and last sample's file offsets
  };
  std::map<int64_t, TSeen> Seen;
};

class TThoroughMp4 : public TSectorRecogniser {
 public:
  explicit TThoroughMp4(TDiskBuffer& Buffer) : FBuffer(Buffer), FMovies(std::make_shared<TMoviePlaces>()) {}
  TVerdict Judge(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;
  bool ExaminesStretches() const override { return true; }
  void Examine(const uint8_t* Data, size_t Size, int64_t Offset) override;

 private:
  TDiskBuffer& FBuffer;
  std::shared_ptr<TMoviePlaces> FMovies;  // the torn heads look here in the second pass
  int64_t FExaminedTo = 0;
};

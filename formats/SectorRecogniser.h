// What the scanner asks at every sector start, in either search: a verdict
// on whether a file of some kind begins there. The standard search's
// recognisers answer through TStandardRecogniser; the thorough search's
// answer directly, and may keep a file whose structure broke off for the
// rejoining pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "DiskBuffer.h"
#include "Globals.h"
#include "Recogniser.h"
#include "TornFile.h"

struct TVerdict {
  // A file to list now, when its Extension is set.
  TFileFound File;
  // A file kept for the rejoining pass. With File set too, the file is
  // listed as it lies and may still be continued.
  std::unique_ptr<TTornFile> Torn;
  // Where the scan goes on, as a byte offset on the volume: -1 for behind
  // File (or the next sector when nothing is listed).
  int64_t ResumeAt = -1;
  // Another format's head kept at the same place, where Torn's holds only a
  // tag both put in front of their content (TTornFile::TagOthersShare).
  std::unique_ptr<TTornFile> AlsoTorn;

  bool Listed() const { return !File.FileType.Extension.empty(); }
  // Whether anything was said: a no is nothing listed, kept or skipped.
  bool Said() const { return Listed() || Torn != nullptr || ResumeAt >= 0; }
};

class TSectorRecogniser {
 public:
  virtual ~TSectorRecogniser() = default;
  virtual TVerdict Judge(int64_t Offset) = 0;
  // Whether Judge may say anything at a sector whose first bytes are Head
  // (TRecogniser::HeadBytes of them); yes unless the recogniser knows better.
  virtual bool MayBeginAt(const uint8_t* /*Head*/) const { return true; }
  // Whether Examine is to see every stretch of the volume as the scan passes
  // it, for structures that need not begin at a sector start.
  virtual bool ExaminesStretches() const { return false; }
  // Data holds Size bytes of the volume from byte Offset on.
  virtual void Examine(const uint8_t* /*Data*/, size_t /*Size*/, int64_t /*Offset*/) {}
  // At a cluster start where Judge found nothing: a piece of a file whose
  // head was lost may begin there in the middle of the file. A format whose
  // stream can be found again a few bytes on gives the part of it that holds
  // only the file's bytes, from where its structure is found again (the
  // thorough search asks; none, an empty record, by default).
  virtual TFileFound JudgeInside(int64_t /*Offset*/) { return {}; }
  // Whether JudgeInside may say anything at a cluster start whose first Size
  // bytes are Data (a quick look; the scan passes over clusters where no
  // format's may). No by default.
  virtual bool MayBeginInside(const uint8_t* /*Data*/, size_t /*Size*/) const { return false; }
  // The bytes MayBeginInside looks at, where the volume holds them.
  static constexpr size_t InsideLook = 2048;
};

// A standard recogniser's yes as a verdict: the file, listed, skipped whole.
class TStandardRecogniser : public TSectorRecogniser {
 public:
  explicit TStandardRecogniser(std::unique_ptr<TRecogniser> Recogniser) : FRecogniser(std::move(Recogniser)) {}
  TVerdict Judge(int64_t Offset) override {
    TVerdict verdict;
    if (FRecogniser->CheckSector(Offset)) FRecogniser->GetFileFound(verdict.File);
    return verdict;
  }
  bool MayBeginAt(const uint8_t* Head) const override { return FRecogniser->MayBeginAt(Head); }

 private:
  std::unique_ptr<TRecogniser> FRecogniser;
};

// The bytes of the volume from Offset to its end: no file found there runs past it.
inline uint64_t VolumeBytesFrom(const TDiskBuffer& Buffer, int64_t Offset) {
  const int64_t end = Buffer.TotalSectors() * Buffer.SectorSize();
  return Offset < end ? static_cast<uint64_t>(end - Offset) : 0;
}

// A thorough recogniser's walk reads through views of this much at a time:
// the scan keeps what it has read while it fits, and views this short let
// long walks go on without giving up the file's first bytes.
inline constexpr uint32_t WalkHold = 1u << 20;

// How far before a sector start a thorough recogniser may look (a frame of
// the stream it found, ending there): the scan keeps these bytes too.
inline constexpr uint32_t LookBehind = 2048;

// A found file's size is 32 bits: no longer file is reported.
inline constexpr uint64_t LongestFile = UINT32_MAX;

// What the thorough search's first pass keeps for its second: the files whose
// structure broke off before their end (torn heads), where each stops being
// valid, and where a moov box type was seen. Bounded whatever the volume:
// past their limits, further entries are not kept.
#pragma once

#include <cstdint>
#include <vector>

#include "DiskBuffer.h"
#include "Globals.h"
#include "MpegAudio.h"
#include "Recogniser.h"

// An MP3 whose frames broke off (R4, R12): a head [Start, Start + TornFrame)
// of whole frames, the frame begun at TornFrame perhaps cut.
struct TTornMp3 {
  TFileFound Head;            // the head up to TornFrame, as a partial file
  uint64_t AudioStart = 0;    // file offset of the first frame
  uint64_t TornFrame = 0;     // file offset of the last frame begun
  uint64_t TornFrameEnd = 0;  // where the frame after it should begin
  TMpegHeader First;
  TRecordedLength Recorded;
  // No recorded length and no tag: the stream may or may not go on; it is
  // torn only when a file found inside its last frame says so (R12, R15).
  bool OpenEnded = false;
  bool Resolved = false;
};

// An MPEG-4 audio file whose media broke off (R12, R14): without its moov
// (moov last, torn in its mdat), or with samples that fail R10 or R11.
struct TTornMp4 {
  int64_t Start = 0;
  uint64_t MediaStart = 0;    // file offset of the first media byte
  uint64_t MediaEnd = 0;      // the mdat's declared end: where a last moov should be
  uint64_t FirstFailing = 0;  // moov first: the first failing sample's file offset
  bool MovieFirst = false;
  bool Resolved = false;
};

struct TThoroughFinds {
  std::vector<TTornMp3> TornMp3;
  std::vector<TTornMp4> TornMp4;
  std::vector<int64_t> MoviesSeen;  // image offsets of moov boxes (their size field) seen in passing

  static constexpr size_t MostTorn = 100'000;
  static constexpr size_t MostMoviesSeen = 1'000'000;
};

// What both thorough recognisers share: the byte window, the finds kept for
// the second pass, and their answer to the scanner after a yes.
class TThoroughRecogniser : public TRecogniser {
 public:
  TThoroughRecogniser(TDiskBuffer& Buffer, TThoroughFinds& Finds) : FBuffer(Buffer), FFinds(Finds) {}

  void GetFileFound(TFileFound& Found) const override { Found = FFileFound; }
  int64_t ResumeAt() const override { return FResumeAt; }
  bool Listed() const override { return FListed; }

 protected:
  // At each sector, before its question: a yes goes on behind the file, listed.
  void StartSector() {
    FResumeAt = -1;
    FListed = true;
  }

  TDiskBuffer& FBuffer;
  TThoroughFinds& FFinds;
  TFileFound FFileFound;
  int64_t FResumeAt = -1;
  bool FListed = true;
};

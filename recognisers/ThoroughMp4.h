// MPEG-4 audio files as the thorough search finds them (R8 to R12): an ftyp
// of any printable brand, the full list of file-level boxes, exactly one
// moov with a sound track and no video track, every sample inside the
// file's media and beginning as AAC does. A file whose media breaks off is
// kept as a torn head for the second pass; the scan goes on at its first
// media byte.
#pragma once

#include "DiskBuffer.h"
#include "FileBytes.h"
#include "Mp4Structure.h"
#include "ThoroughSearch.h"

// What an MPEG-4 file whose first byte is file offset 0 of Bytes turns out
// to be, its media walked to at most Limit.
struct TMp4Verdict {
  enum TKind { NotAFile, Whole, TornHead, NotASong } Kind = NotAFile;
  TMp4Layout Layout;
  uint64_t Size = 0;  // a whole file's (or a video's) length
  TFileFound Record;  // a whole file's, its start 0
  TTornMp4 Torn;      // a torn head's (its start 0)
};
TMp4Verdict JudgeMp4(TFileBytes& Bytes, uint64_t Limit);

class TThoroughMp4 : public TThoroughRecogniser {
 public:
  using TThoroughRecogniser::TThoroughRecogniser;
  bool CheckSector(int64_t Offset) override;
};

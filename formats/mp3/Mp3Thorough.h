// MP3 streams as the thorough search finds them (rules R1 to R7, R12): the
// walk of Mp3Walk.h, the tags behind the stream, and what is listed: a whole
// stream, the frames of one whose music does not match its CRC, or a stream
// that broke off before its recorded end, kept as a torn head while the scan
// goes on inside it.
#pragma once

#include "Mp3Walk.h"
#include "SectorRecogniser.h"

// A file whose LAME length and music CRC verify counts from this size (R6).
inline constexpr uint32_t SmallestVerified = 64 * 1024;

// The record of a stream walked from Walk: texts from the ID3v2 tag in front
// or, where it has no title, from the ID3v1 tag (R7).
TFileFound Mp3Record(const TMp3Walk& Walk, int64_t Start, uint64_t Size, const Tmusicinfo& Id3v1, bool HasId3v1);

class TThoroughMp3 : public TSectorRecogniser {
 public:
  explicit TThoroughMp3(TDiskBuffer& Buffer) : FBuffer(Buffer) {}
  TVerdict Judge(int64_t Offset) override;

 private:
  TDiskBuffer& FBuffer;
};

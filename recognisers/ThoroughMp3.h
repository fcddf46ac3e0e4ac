// MP3 streams as the thorough search finds them (rules R1 to R7, R12): an
// ID3v2 tag in front, the stream-keyed frame chain walked to the file's real
// end, its recorded length and music CRC, the tags behind it; streams that
// break off before their recorded end are kept as torn heads for the second
// pass, and the scan goes on inside them.
#pragma once

#include <cstdint>
#include <optional>

#include "DiskBuffer.h"
#include "FileBytes.h"
#include "Id3v2.h"
#include "MpegAudio.h"
#include "ThoroughSearch.h"

// What a walk from a file's first byte found.
struct TMp3Walk {
  bool Opened = false;  // a Layer III frame where the stream must begin
  std::optional<TId3v2Tag> FrontTag;
  Tmusicinfo FrontTexts;    // the front tag's title, artist and album
  uint64_t AudioStart = 0;  // the first frame, behind the tag and its padding
  TMpegHeader First;
  TRecordedLength Recorded;
  uint64_t LastFrame = 0;  // the last frame chained begins here
  uint64_t AudioEnd = 0;   // and ends here
  uint64_t Frames = 0;
  uint64_t FramesFrom = 0;  // frames beginning at or behind WalkMp3's CountFrom
  double Seconds = 0;
  bool ReachedRecorded = false;  // the chain ended exactly at the recorded length
  bool MusicCrcGood = false;     // and the music's CRC matched the LAME tag's
  bool Verified() const { return Recorded.Lame && ReachedRecorded && MusicCrcGood; }
};

// Walks from file offset 0: the ID3v2 tag in front and up to 64 KiB of zero
// padding (R1), the frames keyed to the first one's version, layer and
// sample rate (R2), unbounded by any window (R3) but Limit, and stopping at
// the recorded length when there is one (R4).
TMp3Walk WalkMp3(TFileBytes& Bytes, uint64_t Limit, uint64_t CountFrom = 0);

// The bytes of the volume from Offset to its end: no file found there runs past it.
inline uint64_t VolumeBytesFrom(const TDiskBuffer& Buffer, int64_t Offset) {
  const int64_t end = Buffer.TotalSectors() * Buffer.SectorSize();
  return Offset < end ? static_cast<uint64_t>(end - Offset) : 0;
}

// The files's longest length: a found file's size is 32 bits.
inline constexpr uint64_t LongestFile = UINT32_MAX;
// A file whose LAME length and music CRC verify counts from this size (R6).
inline constexpr uint32_t SmallestVerified = 64 * 1024;

// The record of a whole stream found from Walk: texts from the ID3v1 tag or,
// where the ID3v2 tag has a title, from the ID3v2 tag (R7).
TFileFound Mp3Record(const TMp3Walk& Walk, int64_t Start, uint64_t Size, const Tmusicinfo& Id3v1,
                     bool HasId3v1);

class TThoroughMp3 : public TThoroughRecogniser {
 public:
  using TThoroughRecogniser::TThoroughRecogniser;
  bool CheckSector(int64_t Offset) override;
};

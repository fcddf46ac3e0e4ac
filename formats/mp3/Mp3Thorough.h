// MP3 streams as the thorough search finds them (rules R1 to R7, R12): the
// walk of Mp3Walk.h, the tags behind the stream, and what is listed: a whole
// stream, the frames of one whose music does not match its CRC, or a stream
// that broke off before its recorded end, kept as a torn head while the scan
// goes on inside it.
#pragma once

#include "Mp3Walk.h"
#include "TailTags.h"
#include "SectorRecogniser.h"

// A stream is a song by its own structure, whatever its size: a recorded
// length it reaches (and a music CRC it matches, where it records one), or,
// where it records none, a chain of more frames than this of one stream, the
// bit reservoir holding from frame to frame. Random bytes, photos, archives
// and videos make chains of three frames at most; a song of two seconds has
// thirty.
inline constexpr uint64_t FewestEvidenceFrames = 16;


// The record of a stream walked from Walk, its texts from its tags (R7): each
// of title, artist and album from an ID3v2 tag (in front, or appended) where
// one gives it, at full length and in any script, else from the ID3v1 tag,
// whose fields hold 30 Latin-1 bytes.
TFileFound Mp3Record(const TMp3Walk& Walk, int64_t Start, uint64_t Size, const TTailTags& Tags = {});

class TThoroughMp3 : public TSectorRecogniser {
 public:
  explicit TThoroughMp3(TDiskBuffer& Buffer) : FBuffer(Buffer) {}
  TVerdict Judge(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;
  TFileFound JudgeInside(int64_t Offset) override;
  bool MayBeginInside(const uint8_t* Data, size_t Size) const override;

 private:
  TDiskBuffer& FBuffer;
};

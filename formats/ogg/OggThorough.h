// Ogg files as the thorough search finds them: a file of audio streams whose
// every page follows and checks by its CRC-32 from the first pages to each
// stream's last is whole, and proved; one whose pages break off before is
// kept as a torn head, and the scan goes on inside it. A file with a video
// stream is no song, and is passed over whole.
#pragma once

#include "OggStream.h"
#include "SectorRecogniser.h"

// The record of a file walked from Walk, Size bytes long: its extension by
// its codec (".opus" for Opus, ".oga" for FLAC, which players take as Ogg
// audio of any codec where ".ogg" says Vorbis), its texts from the comment
// header.
TFileFound OggRecord(const TOggWalk& Walk, int64_t Start, uint64_t Size);

class TThoroughOgg : public TSectorRecogniser {
 public:
  explicit TThoroughOgg(TDiskBuffer& Buffer) : FBuffer(Buffer) {}
  TVerdict Judge(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;

 private:
  TDiskBuffer& FBuffer;
};

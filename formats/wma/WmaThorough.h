// WMA files as the thorough search finds them: an ASF file with an audio
// stream and no other, whose every packet parses through and whose size the
// file properties give, is whole (ASF carries no checksum: the packets'
// structure is the evidence, as MP3's frame chain is); one whose packets
// break off is kept for rejoining. A file with video is no song, and is
// passed over whole.
#pragma once

#include "SectorRecogniser.h"

class TThoroughWma : public TSectorRecogniser {
 public:
  explicit TThoroughWma(TDiskBuffer& Buffer) : FBuffer(Buffer) {}
  TVerdict Judge(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;

 private:
  TDiskBuffer& FBuffer;
  uint32_t FKeptTorn = 0;
};

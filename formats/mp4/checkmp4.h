// MPEG-4 audio files of the iPod and iTunes family (ISO/IEC 14496-12 boxes,
// major brand M4A, M4B, M4P or M4v): found by their ftyp box, measured by
// adding up the top-level box sizes, titled from the items in moov/udta.
#pragma once

#include <cstdint>

#include "DiskBuffer.h"
#include "Recogniser.h"

class TCheckmp4 : public TRecogniser {
 public:
  explicit TCheckmp4(TDiskBuffer& Buffer) : FBuffer(Buffer) {}

  bool CheckSector(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;
  void GetFileFound(TFileFound& Found) const override { Found = FFileFound; }

 private:
  void WalkBoxes(TFileFound& Found);
  static void ReadMusicInfo(const TByteView& Window, uint32_t Start, uint32_t Size, Tmusicinfo& Info);

  TFileFound FFileFound;
  TDiskBuffer& FBuffer;
  int64_t FOffset = 0;
};

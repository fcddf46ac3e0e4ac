// MPEG audio streams (MP3): found where a Layer III frame header begins,
// measured by walking from frame header to frame header within one window,
// titled from an ID3v1 tag directly behind the last frame.
#pragma once

#include <array>
#include <cstdint>

#include "DiskBuffer.h"
#include "Recogniser.h"

class TCheckmp3 : public TRecogniser {
 public:
  explicit TCheckmp3(TDiskBuffer& Buffer) : FBuffer(Buffer) {}

  bool CheckSector(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;
  void GetFileFound(TFileFound& Found) const override { Found = FFileFound; }

  // Length in bytes of the frame whose second and third header bytes are
  // Byte1 and Byte2; 0 for free format, forbidden or reserved values.
  static uint32_t FrameLength(uint8_t Byte1, uint8_t Byte2);
  // The samples a frame holds and their rate, from the same header bytes;
  // 0 for reserved values.
  static uint32_t SamplesPerFrame(uint8_t Byte1);
  static uint32_t SampleRate(uint8_t Byte1, uint8_t Byte2);

 private:
  void WalkFrames(TFileFound& Found);
  // Where the frames go on behind a run of unreadable sectors at window
  // offset At (they read as zeros): the first place behind it where four
  // frames follow each other; 0 where the sector at At read, or none is.
  uint32_t FrameBehindHole(const TByteView& Window, uint32_t At) const;

  TFileFound FFileFound;
  TDiskBuffer& FBuffer;
  int64_t FOffset = 0;
};

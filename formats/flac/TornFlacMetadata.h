// A FLAC stream cut inside its metadata blocks (TTornInHeader): a picture,
// or the 8 KiB of padding the encoder leaves by default, makes them long
// enough for a file system's split to fall there. Joined, the first frame
// must begin in the tail exactly where the blocks end, numbered 0, and every
// frame check by its CRC-16 up to the stream's total samples.
#pragma once

#include <memory>

#include "FlacMarks.h"
#include "TornInHeader.h"

class TTornFlacMetadata : public TTornInHeader {
 public:
  // The stream at Start whose metadata blocks end at file offset AudioStart.
  TTornFlacMetadata(int64_t Start, uint64_t AudioStart, std::shared_ptr<TFlacMarks> Marks)
      : TTornInHeader(Start, AudioStart, AudioStart), FMarks(std::move(Marks)) {}

 protected:
  size_t ProbeSize() const override { return 2; }
  // A frame's sync: fixed or variable block size.
  bool MayFollowHeader(std::span<const uint8_t> Bytes) const override {
    return Bytes[0] == 0xFF && (Bytes[1] & 0xFE) == 0xF8;
  }
  TJoin JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split, int64_t Tail) override;

 private:
  std::shared_ptr<TFlacMarks> FMarks;  // where a stream torn again looks for its next frame
};

// An MP3 cut inside the ID3v2 tag in front of its stream, or the padding
// behind it (TTornInHeader): joined, its stream must open in the tail
// exactly where the tag and its padding end, with its own first frame, and
// walk to its end as a split stream does (CompleteMp3Join).
#pragma once

#include "TornInHeader.h"

class TTornMp3FrontTag : public TTornInHeader {
 public:
  // The tag at Start, of TagLength bytes, and where its padding ended in the
  // head (AudioStart, a file offset) on bytes that do not begin a stream.
  TTornMp3FrontTag(int64_t Start, uint64_t TagLength, uint64_t AudioStart)
      : TTornInHeader(Start, TagLength, AudioStart) {}
  bool TagOthersShare() const override { return true; }

 protected:
  size_t ProbeSize() const override { return 1; }
  // A frame's sync, another tag, or padding.
  bool MayFollowHeader(std::span<const uint8_t> Bytes) const override {
    return Bytes[0] == 0xFF || Bytes[0] == 'I' || Bytes[0] == 0;
  }
  TJoin JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split, int64_t Tail) override;
};

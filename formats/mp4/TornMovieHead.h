// An MPEG-4 file whose movie box came first and was cut inside it, or in
// the header of the media box behind it (TTornInHeader): joined, the whole
// file must be judged whole as the first pass judges one, every sample of
// its sound checked by its codec's rule; a sound no check is made for
// proves no join.
#pragma once

#include "TornInHeader.h"

class TTornMp4MovieHead : public TTornInHeader {
 public:
  // The file at Start whose movie box ends at file offset MovieEnd, where
  // the head goes on with bytes that are not a box of the file.
  TTornMp4MovieHead(int64_t Start, uint64_t MovieEnd) : TTornInHeader(Start, MovieEnd, MovieEnd + BoxHeader - 1) {}

 protected:
  static constexpr uint64_t BoxHeader = 8;
  size_t ProbeSize() const override { return BoxHeader; }
  // A box header: a size that holds it, a type a file's top level holds.
  bool MayFollowHeader(std::span<const uint8_t> Bytes) const override;
  TJoin JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split, int64_t Tail) override;
};

#include "TornInHeader.h"

#include <algorithm>
#include <array>

TTornInHeader::TTornInHeader(int64_t Start, uint64_t HeaderEnd, uint64_t HeadEnd) : FHeaderEnd(HeaderEnd) {
  // The split lies behind the header's first bytes and no later than where
  // the head stopped being the file's.
  Pieces = {TFragment{Start, HeadEnd}};
  SplitFrom = Start + 1;
  SplitTo = Start + static_cast<int64_t>(HeadEnd);
}

uint64_t TTornInHeader::ProbeReach(int64_t Split) const {
  const uint64_t head = FileOffsetOf(Split);
  return FHeaderEnd > head ? FHeaderEnd - head + ProbeSize() : 1;
}

bool TTornInHeader::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  // Cut behind the header, in its padding: the join decides.
  if (head >= FHeaderEnd) return true;
  std::array<uint8_t, 16> next{};
  const size_t size = std::min(ProbeSize(), next.size());
  const uint64_t at = static_cast<uint64_t>(Tail) + (FHeaderEnd - head);
  for (size_t i = 0; i < size; ++i) next[i] = Image[at + i];
  return MayFollowHeader(std::span<const uint8_t>(next.data(), size));
}

TJoin TTornInHeader::Join(TJoinContext& Context, int64_t Split, int64_t Tail) {
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  return JoinWhole(Context, joined, FileOffsetOf(Split), Split, Tail);
}

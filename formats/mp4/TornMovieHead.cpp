#include "TornMovieHead.h"

#include "Mp4Thorough.h"

bool TTornMp4MovieHead::MayFollowHeader(std::span<const uint8_t> Bytes) const {
  const uint32_t size = uint32_t{Bytes[0]} << 24 | uint32_t{Bytes[1]} << 16 | uint32_t{Bytes[2]} << 8 | Bytes[3];
  if (size != 0 && size != 1 && size < BoxHeader) return false;
  for (size_t i = 4; i < BoxHeader; ++i)
    if (Bytes[i] < 0x20 || Bytes[i] > 0x7E) return false;
  return true;
}

TJoin TTornMp4MovieHead::JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split,
                                   int64_t Tail) {
  const uint64_t limit = std::min<uint64_t>(LongestFile, Head + VolumeBytesFrom(Context.Buffer(), Tail));
  const TMp4Verdict verdict = JudgeMp4(Joined, limit);
  if (verdict.Kind != TMp4Verdict::Whole || !verdict.Record.Proved || verdict.Size <= Head ||
      verdict.Layout.FirstMedia() < Head)
    return TJoin::Refuse();
  return Rebuilt(verdict.Record, verdict.Size, Split, Tail);
}

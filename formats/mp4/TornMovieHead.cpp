#include "TornMovieHead.h"

#include "Mp4Boxes.h"
#include "Mp4Thorough.h"

bool TTornMp4MovieHead::MayFollowHeader(std::span<const uint8_t> Bytes) const {
  auto big32 = [&](size_t At) {
    return uint32_t{Bytes[At]} << 24 | uint32_t{Bytes[At + 1]} << 16 | uint32_t{Bytes[At + 2]} << 8 | Bytes[At + 3];
  };
  const uint32_t size = big32(0);
  return (size == 0 || size == 1 || size >= BoxHeader) && IsFileLevelType(big32(4));
}

TJoin TTornMp4MovieHead::JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split,
                                   int64_t Tail) {
  const uint64_t limit = std::min<uint64_t>(LongestFile, Head + VolumeBytesFrom(Context.Buffer(), Tail));
  const TMp4Verdict verdict = JudgeMp4(Joined, limit);
  // Its sound checked: a join whose cover breaks or cannot be checked is
  // listed with its sound whole and its cover as it lies (a proved join,
  // its cover whole, is taken first).
  if (verdict.Kind != TMp4Verdict::Whole || !verdict.Movie->SoundChecked() || verdict.Size <= Head ||
      verdict.Layout.FirstMedia() < Head)
    return TJoin::Refuse();
  TJoin join = Rebuilt(verdict.Record, verdict.Size, Split, Tail);
  // Its covers were checked as it was judged: whole only where each is intact.
  join.HeaderChecked = verdict.Record.Status == TFoundStatus::Whole && InsidePicture(verdict.Movie->Pictures, Head);
  return join;
}

#include "TornFlacMetadata.h"

#include "FlacThorough.h"
#include "SectorRecogniser.h"
#include "TornFlac.h"

TJoin TTornFlacMetadata::JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split,
                                   int64_t Tail) {
  const uint64_t tailBytes = VolumeBytesFrom(Context.Buffer(), Tail);
  const uint64_t limit = std::min<uint64_t>(LongestFile, Head + tailBytes);
  TFlacWalk walk = OpenFlac(Joined, limit);
  // The frames begin in the tail.
  if (!walk.Opened || walk.AudioStart < Head) return TJoin::Refuse();
  WalkFlacFrames(Joined, walk, limit, [&] { return Context.StopRequested(); });
  if (walk.Interrupted) return TJoin::Refuse();
  if (walk.Complete) {
    const TTailTags tags = ReadTailTags(Joined, walk.AudioEnd);
    const uint64_t size = walk.AudioEnd + tags.Length;
    if (size > limit) return TJoin::Refuse();
    TFileFound record = FlacRecord(walk, Start(), size, tags);
    record.Proved = true;
    return Rebuilt(std::move(record), size, Split, Tail);
  }
  // Broken again further on: a piece more, once two frames behind the
  // metadata check.
  if (walk.Chain.Frames < 2) return TJoin::Refuse();
  TJoin join;
  join.Kind = TJoin::TornAgain;
  join.Next = std::make_unique<TTornFlac>(walk, JoinedPieces(Split, Tail), Head, Joined, FMarks);
  return join;
}

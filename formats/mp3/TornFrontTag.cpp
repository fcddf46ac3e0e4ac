#include "TornFrontTag.h"

#include "Mp3Walk.h"
#include "SectorRecogniser.h"
#include "TornMp3.h"

TJoin TTornMp3FrontTag::JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split,
                                  int64_t Tail) {
  const uint64_t limit = std::min<uint64_t>(LongestFile, Head + VolumeBytesFrom(Context.Buffer(), Tail));
  TMp3Walk walk = OpenMp3(Joined, limit);
  // The stream begins in the tail, with its own head: a first frame whose
  // main data reaches back is the middle of some stream.
  if (!walk.Opened || walk.AudioStart < Head || walk.FirstBegin > 0) return TJoin::Refuse();
  WalkMp3Frames(Joined, walk, limit, Head, [&] { return Context.StopRequested(); });
  if (walk.Interrupted) return TJoin::Refuse();
  // Its covers were checked as the tag was opened: one whole across the
  // split pins the tail.
  const bool pinned = walk.CoversNote == nullptr && InsidePicture(walk.FrontPictures, Head);
  TJoin join = CompleteMp3Join(*this, Context, walk, Joined, Split, Tail, pinned);
  join.HeaderChecked = join.Kind == TJoin::Complete && pinned;
  return join;
}

#include "TornFrontTag.h"

#include "Mp3Walk.h"
#include "SectorRecogniser.h"
#include "TornMp3.h"

TTornMp3FrontTag::TTornMp3FrontTag(int64_t Start, uint64_t TagLength, uint64_t AudioStart) : FTagEnd(TagLength) {
  // The split lies behind the tag's header and no later than where the head
  // stopped being the tag or its padding.
  Pieces = {TFragment{Start, AudioStart}};
  SplitFrom = Start + 1;
  SplitTo = Start + static_cast<int64_t>(AudioStart);
}

// The joined file's byte where the tag ends.
uint64_t TTornMp3FrontTag::ProbeReach(int64_t Split) const {
  const uint64_t head = FileOffsetOf(Split);
  return FTagEnd > head ? FTagEnd - head + 1 : 1;
}

bool TTornMp3FrontTag::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  // Cut in the padding: the join's walk decides.
  if (head >= FTagEnd) return true;
  // Behind the tag: a frame's sync, another tag, or padding.
  const uint8_t next = Image[static_cast<uint64_t>(Tail) + (FTagEnd - head)];
  return next == 0xFF || next == 'I' || next == 0;
}

TJoin TTornMp3FrontTag::JoinFar(TJoinContext& Context, int64_t Split, int64_t Tail) {
  TJoin join = Join(Context, Split, Tail);
  if (join.Kind == TJoin::Complete && !join.File.Proved) return TJoin::Refuse();
  return join;
}

TJoin TTornMp3FrontTag::Join(TJoinContext& Context, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  const uint64_t limit = std::min<uint64_t>(LongestFile, head + VolumeBytesFrom(Context.Buffer(), Tail));
  TMp3Walk walk = OpenMp3(joined, limit);
  // The stream begins in the tail, with its own head: a first frame whose
  // main data reaches back is the middle of some stream.
  if (!walk.Opened || walk.AudioStart < head || walk.FirstBegin > 0) return TJoin::Refuse();
  WalkMp3Frames(joined, walk, limit, head, [&] { return Context.StopRequested(); });
  if (walk.Interrupted) return TJoin::Refuse();
  return CompleteMp3Join(*this, Context, walk, joined, Split, Tail);
}

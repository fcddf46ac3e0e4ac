/*
 * Tests whether the bytes at Tail continue a FLAC stream that was split before its audio. Probe is
 * the cheap test: it measures what is left of the block the split cut and looks at the two bytes
 * behind it in the tail. JoinWhole walks the joined bytes and gives a whole file, a refusal or a
 * TTornFlac for a later break. The block ends must be rising and not empty.
 */
#include "TornFlacMetadata.h"

#include <algorithm>

#include "FlacThorough.h"
#include "SectorRecogniser.h"
#include "TornFlac.h"

// The base is built first, so back() reads BlockEnds before it is moved from.
TTornFlacMetadata::TTornFlacMetadata(int64_t Start, std::vector<uint64_t> BlockEnds, uint64_t AudioStart,
                                     std::shared_ptr<TFlacMarks> Marks)
    : TTornInHeader(Start, BlockEnds.back(), BlockEnds.back()),
      FBlockEnds(std::move(BlockEnds)),
      FAudioStart(AudioStart),
      FMarks(std::move(Marks)) {}

std::unique_ptr<TTornFlacMetadata> TTornFlacMetadata::CutInFrontTags(int64_t Start, uint64_t TagsEnd,
                                                                     std::shared_ptr<TFlacMarks> Marks) {
  auto torn = std::make_unique<TTornFlacMetadata>(Start, std::vector<uint64_t>{TagsEnd}, 0, std::move(Marks));
  torn->FTagsEnd = TagsEnd;
  return torn;
}

uint64_t TTornFlacMetadata::BlockEndBehind(uint64_t At) const {
  // An offset equal to an end belongs to the next block: with ends 42 and 8234, 42 gives 8234, and
  // so does 5000.
  const auto end = std::upper_bound(FBlockEnds.begin(), FBlockEnds.end(), At);
  return end == FBlockEnds.end() ? FBlockEnds.back() : *end;
}

uint64_t TTornFlacMetadata::ProbeReach(int64_t Split) const {
  const uint64_t head = FileOffsetOf(Split);
  const uint64_t end = BlockEndBehind(head);
  return end > head ? end - head + 2 : 1;
}

bool TTornFlacMetadata::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  const uint64_t end = BlockEndBehind(head);
  // A split at or behind the last known end leaves no block to measure, so every tail passes on to
  // the join.
  if (end <= head) return true;
  const uint64_t at = static_cast<uint64_t>(Tail) + (end - head);
  const uint8_t first = Image[at], second = Image[at + 1];
  // Behind the tags in front the stream's marker; behind the last block the
  // first frame's sync; behind another, the next block's header (no second
  // STREAMINFO, no invalid type).
  if (end == FTagsEnd) return first == 'f' && second == 'L';
  // An FAudioStart or FTagsEnd left at 0 never matches, as end is greater than head here.
  if (end == FAudioStart) return first == 0xFF && (second & 0xFE) == 0xF8;
  const uint8_t type = first & 0x7F;
  return type != 0 && type != 127;
}

TJoin TTornFlacMetadata::JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split,
                                   int64_t Tail) {
  const uint64_t tailBytes = VolumeBytesFrom(Context.Buffer(), Tail);
  const uint64_t limit = std::min<uint64_t>(LongestFile, Head + tailBytes);
  TFlacWalk walk = OpenFlac(Joined, limit);
  // The frames begin in the tail.
  if (!walk.Opened || walk.AudioStart < Head) return TJoin::Refuse();
  WalkFlacFrames(Joined, walk, limit, [&] { return Context.StopRequested(); });
  if (walk.Interrupted) return TJoin::Refuse();
  // Asked before the frame count below, so a complete stream of one frame is still taken.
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
  // The tail is the last piece, and it begins at file offset Head.
  join.Next = std::make_unique<TTornFlac>(walk, JoinedPieces(Split, Tail), Head, Joined, FMarks);
  return join;
}

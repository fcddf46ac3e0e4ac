#include "TornFlac.h"

#include <algorithm>

#include "FlacThorough.h"
#include "SectorRecogniser.h"
#include "TailTags.h"

namespace {
// A head of fewer frames than this is not listed when its rest is not found:
// a fraction of a second is nothing to hear.
constexpr uint64_t FewestPartialFrames = 8;
// Candidates a torn stream's marks may give, at most.
constexpr size_t MostHints = 4096;

uint64_t NumberAfter(const TFlacChain& Chain, const TFlacFrame& Frame) {
  return Chain.Variable ? Chain.Samples + Frame.BlockSize : Chain.Frames + 1;
}
}  // namespace

TTornFlac::TTornFlac(const TFlacWalk& Walk, std::vector<TFragment> PiecesSoFar, uint64_t LastPieceFrom,
                     TFileBytes& Bytes, std::shared_ptr<TFlacMarks> Marks)
    : FWalk(Walk), FLongest(LongestFlacFrame(Walk.Info)), FMarks(std::move(Marks)) {
  const TFlacChain& chain = Walk.Chain;
  const uint64_t expected = chain.Variable ? chain.Samples : chain.Frames;
  for (size_t i = 0; i < FAtBreak.size(); ++i) FAtBreak[i] = Bytes[chain.At + i];
  FTornFrame = ReadFlacFrame(FAtBreak, Walk.Info);
  if (FTornFrame && (FTornFrame->Variable != chain.Variable || FTornFrame->Number != expected)) FTornFrame.reset();

  Pieces = std::move(PiecesSoFar);
  TFragment& last = Pieces.back();
  SplitFrom = last.StartByte + static_cast<int64_t>(chain.At - LastPieceFrom);
  SplitTo = SplitFrom + static_cast<int64_t>(FLongest);
  last.Length = static_cast<uint64_t>(SplitTo - last.StartByte);

  if (chain.Frames >= FewestPartialFrames) {
    // Its whole frames play.
    Partial = FlacRecord(Walk, Start(), chain.At);
    Partial.Status = TFoundStatus::Partial;
    Partial.Note = "tail missing";
    if (Pieces.size() > 1) {
      Partial.Fragments = Pieces;
      Partial.Fragments.back().Length = chain.At - LastPieceFrom;
    }
  }

  if (FMarks != nullptr) {
    TFlacMarks::TWaiting waiting;
    waiting.Info = Walk.Info;
    waiting.Variable = chain.Variable;
    waiting.TornNumber = expected;
    if (FTornFrame) waiting.NextNumber = NumberAfter(chain, *FTornFrame);
    waiting.After = SplitFrom;
    FWaiting = FMarks->Wait(waiting);
  }
}

bool TTornFlac::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  const uint64_t breakAt = FWalk.Chain.At;
  // The torn frame's header whole in the head: nothing at Tail can be told.
  if (FTornFrame && head >= breakAt + FTornFrame->HeaderLength) return true;
  std::array<uint8_t, FlacHeaderBytes> header{};
  for (size_t i = 0; i < header.size(); ++i) {
    const uint64_t at = breakAt + i;
    header[i] = at < head ? FAtBreak[i] : Image[static_cast<uint64_t>(Tail) + (at - head)];
  }
  const auto frame = ReadFlacFrame(header, FWalk.Info);
  const TFlacChain& chain = FWalk.Chain;
  return frame && frame->Variable == chain.Variable && frame->Number == (chain.Variable ? chain.Samples : chain.Frames);
}

TJoin TTornFlac::Join(TJoinContext& Context, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  TFlacWalk walk = FWalk;
  WalkFlacFrames(joined, walk, LongestFile, [&] { return Context.StopRequested(); });
  // The frame across the split must check, by its CRC-16 and the header of
  // the frame behind it.
  if (walk.Interrupted || walk.Chain.At <= head) return TJoin::Refuse();
  const uint64_t tailBytes = VolumeBytesFrom(Context.Buffer(), Tail);
  TJoin join;
  if (walk.Complete) {
    const TTailTags tags = ReadTailTags(joined, walk.AudioEnd);
    const uint64_t size = walk.AudioEnd + tags.Length;
    if (size > LongestFile || size - head > tailBytes) return TJoin::Refuse();
    join.Kind = TJoin::Complete;
    join.File = FlacRecord(walk, Start(), size, tags);
    join.File.Status = TFoundStatus::Rebuilt;
    join.File.Proved = true;
    join.File.Fragments = JoinedPieces(Split, Tail);
    join.File.Fragments.back().Length = size - head;
    return join;
  }
  // Broken again further on: a piece more, once a whole frame behind the
  // one across the split checks too.
  if (walk.Chain.Frames < FWalk.Chain.Frames + 2 || walk.Chain.At - head > tailBytes) return TJoin::Refuse();
  join.Kind = TJoin::TornAgain;
  join.Next = std::make_unique<TTornFlac>(walk, JoinedPieces(Split, Tail), head, joined, FMarks);
  return join;
}

std::vector<TJoinCandidate> TTornFlac::Hints(TJoinContext& Context) {
  if (FWaiting == nullptr) return {};
  const TAllocationGrid& grid = Context.Grid();
  const std::vector<int64_t> splits = Splits(grid);
  const TFlacChain& chain = FWalk.Chain;
  const uint64_t tornNumber = chain.Variable ? chain.Samples : chain.Frames;

  // The places each mark allows, each checked for the torn frame alone: its
  // rest and the next header must make its CRC-16 good.
  auto fromMarks = [&] {
    std::vector<TJoinCandidate> places;
    std::vector<int64_t> marks = FWaiting->Marks;
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    TFileBytes image(Context.Buffer(), {TFragment{0, VolumeBytesFrom(Context.Buffer(), 0)}}, 4096,
                     TFileBytes::OwnMemory);
    for (const int64_t mark : marks) {
      if (Context.InsideCheckedFile(mark)) continue;
      const auto number = FlacFrameNumber(std::span<const uint8_t, FlacHeaderBytes>(
          [&] {
            std::array<uint8_t, FlacHeaderBytes> header{};
            for (size_t i = 0; i < header.size(); ++i) header[i] = image[static_cast<uint64_t>(mark) + i];
            return header;
          }()));
      for (const int64_t split : splits) {
        const auto inHead = static_cast<uint64_t>(split - BreakAt());
        if (number == tornNumber) {
          // The torn frame whole in the tail: cut right before it.
          if (split == BreakAt() && grid.OnGrid(mark)) places.push_back({split, mark});
          continue;
        }
        if (inHead >= FLongest) continue;
        // The next header lies within the frame's rest of the tail.
        for (int64_t tail = grid.NextAtOrAfter(mark - static_cast<int64_t>(FLongest - inHead)); tail <= mark;
             tail += grid.UnitAt(tail)) {
          if (tail == split || Context.InsideCheckedFile(tail)) continue;
          places.push_back({split, tail});
        }
      }
      if (places.size() >= MostHints) break;
    }
    // Only those whose torn frame checks.
    std::erase_if(places, [&](const TJoinCandidate& Place) {
      if (Context.StopRequested()) return true;
      TFileBytes joined = JoinedBytes(Context, Place.Split, Place.Tail);
      TFlacWalk walk = FWalk;
      WalkFlacFrames(joined, walk, LongestFile, {}, 1);
      return walk.Chain.Frames == chain.Frames;
    });
    return places;
  };
  std::vector<TJoinCandidate> places = fromMarks();
  if (places.empty() && !FWaiting->Swept) {
    // Not where the scan looked: the rest of the volume, once for all the
    // streams that wait.
    FMarks->Sweep(Context);
    places = fromMarks();
  }
  return places;
}

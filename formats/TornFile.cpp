#include "TornFile.h"

namespace {
// A joined file's reader holds this much at a time: pieces lie far apart,
// and a candidate is mostly refused within its first frames.
constexpr uint32_t JoinedHold = 256 * 1024;
// The most split points tried in one zone: a zone holds a frame, a page or a
// few samples, an Ogg page of 64 KB at most: 128 sectors.
constexpr size_t MostSplits = 256;
}  // namespace

uint64_t TTornFile::FileOffsetOf(int64_t Split) const {
  uint64_t offset = 0;
  for (size_t i = 0; i + 1 < Pieces.size(); ++i) offset += Pieces[i].Length;
  return offset + static_cast<uint64_t>(Split - Pieces.back().StartByte);
}

std::vector<TFragment> TTornFile::JoinedPieces(int64_t Split, int64_t Tail) const {
  std::vector<TFragment> pieces = Pieces;
  pieces.back().Length = static_cast<uint64_t>(Split - pieces.back().StartByte);
  pieces.push_back({Tail, UINT64_MAX});
  return pieces;
}

TFileBytes TTornFile::JoinedBytes(TJoinContext& Context, int64_t Split, int64_t Tail) const {
  return TFileBytes(Context.Buffer(), JoinedPieces(Split, Tail), JoinedHold, TFileBytes::OwnMemory);
}

TJoin TTornFile::Rebuilt(TFileFound Record, uint64_t Size, int64_t Split, int64_t Tail) const {
  TJoin join;
  join.Kind = TJoin::Complete;
  join.File = std::move(Record);
  join.File.StartByte = Start();
  // A joined file whose checks leave some of it unconfirmed (its cover, its
  // codec) keeps the status that says so.
  if (join.File.Status == TFoundStatus::Whole) join.File.Status = TFoundStatus::Rebuilt;
  join.File.Fragments = JoinedPieces(Split, Tail);
  join.File.Fragments.back().Length = Size - FileOffsetOf(Split);
  return join;
}

std::vector<int64_t> TTornFile::Splits(const TAllocationGrid& Grid) const {
  std::vector<int64_t> splits;
  // A piece holds at least one byte.
  for (int64_t g = Grid.NextAtOrAfter(std::max(SplitFrom, Pieces.back().StartByte + 1));
       g <= SplitTo && splits.size() < MostSplits; g += Grid.UnitAt(g))
    splits.push_back(g);
  return splits;
}

#include "TornOgg.h"

#include <algorithm>

#include "OggThorough.h"
#include "SectorRecogniser.h"

namespace {
// A head of fewer pages than this is not listed when its rest is not found:
// its headers and a moment of sound.
constexpr uint64_t FewestPartialPages = 8;
}  // namespace

TTornOgg::TTornOgg(const TOggWalk& Walk, std::vector<TFragment> PiecesSoFar, uint64_t LastPieceFrom, TFileBytes& Bytes)
    : FWalk(Walk) {
  for (size_t i = 0; i < FAtBreak.size(); ++i) FAtBreak[i] = Bytes[Walk.At + i];
  FTornPage = ReadOggPage(FAtBreak);
  if (FTornPage && OggPageFollows(Walk, *FTornPage)) {
    for (uint8_t s = 0; s < FTornPage->Segments; ++s) FTornPage->BodyLength += FAtBreak[27 + s];
  } else {
    FTornPage.reset();
  }
  Pieces = std::move(PiecesSoFar);
  TFragment& last = Pieces.back();
  SplitFrom = last.StartByte + static_cast<int64_t>(Walk.At - LastPieceFrom);
  SplitTo = SplitFrom + static_cast<int64_t>(FTornPage ? FTornPage->Length() : LongestOggPage);
  last.Length = static_cast<uint64_t>(SplitTo - last.StartByte);
  if (Walk.Pages >= FewestPartialPages) {
    // Its whole pages play.
    Partial = OggRecord(Walk, Start(), Walk.At);
    Partial.Status = TFoundStatus::Partial;
    Partial.Note = "tail missing";
    if (Pieces.size() > 1) {
      Partial.Fragments = Pieces;
      Partial.Fragments.back().Length = Walk.At - LastPieceFrom;
    }
  }
}

uint64_t TTornOgg::ProbeReach(int64_t Split) const {
  const uint64_t inHead = static_cast<uint64_t>(Split - SplitFrom);
  // Up to the next page's numbers, where the torn page's length (read in the
  // head as far as it holds the lacing table) lets it lie.
  uint64_t longest = LongestOggPage;
  if (inHead > 26) {
    const uint8_t segments = FAtBreak[26];
    longest = 27u + segments + 255u * segments;
    if (inHead >= 27u + segments && FTornPage) longest = FTornPage->Length();
  }
  return longest > inHead ? longest - inHead + OggNumbersEnd : OggNumbersEnd;
}

bool TTornOgg::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  const uint64_t inHead = static_cast<uint64_t>(Split - SplitFrom);
  const auto tail = static_cast<uint64_t>(Tail);
  // Where the head holds the torn page's whole lacing table, its length is
  // known: a page must begin behind it in the tail, and most places are
  // refused on its capture pattern alone.
  if (FTornPage && inHead >= 27u + FTornPage->Segments) {
    if (FTornPage->Length() <= inHead) return false;
    const uint64_t next = tail + (FTornPage->Length() - inHead);
    if (Image[next] != 'O' || Image[next + 1] != 'g') {
      const bool last = std::all_of(FWalk.Streams.begin(), FWalk.Streams.end(), [&](const TOggStream& S) {
        return S.Serial == FTornPage->Serial ? (FTornPage->Flags & OggLast) != 0 : S.Ended;
      });
      if (!last) return false;
    }
  }
  // The torn page's header and lacing table as the join would have them.
  auto byte = [&](uint64_t I) { return I < inHead ? FAtBreak[I] : Image[tail + (I - inHead)]; };
  std::array<uint8_t, 27> header{};
  for (size_t i = 0; i < header.size(); ++i) header[i] = byte(i);
  const auto page = ReadOggPage(header);
  if (!page || !OggPageFollows(FWalk, *page)) return false;
  uint64_t length = page->HeaderLength();
  for (uint8_t s = 0; s < page->Segments; ++s) length += byte(27u + s);
  if (length <= inHead) return false;  // it would have ended in the head
  // The page behind it, numbered as its stream waits for once the torn page
  // is in; none where the torn page ends the file. (The walk is not copied:
  // probes are many.)
  auto ended = [&](const TOggStream& S) { return S.Serial == page->Serial ? (page->Flags & OggLast) != 0 : S.Ended; };
  if (std::all_of(FWalk.Streams.begin(), FWalk.Streams.end(), ended)) return true;
  const uint64_t next = tail + (length - inHead);
  for (size_t i = 0; i < OggNumbersEnd; ++i) header[i] = Image[next + i];
  const auto following = ReadOggPage(header);
  if (!following || (following->Flags & OggFirst)) return false;
  for (const TOggStream& stream : FWalk.Streams)
    if (stream.Serial == following->Serial)
      return !ended(stream) &&
             following->Sequence == stream.NextSequence + (stream.Serial == page->Serial ? 1u : 0u);
  return false;
}

TJoin TTornOgg::Join(TJoinContext& Context, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  TOggWalk walk = FWalk;
  WalkOggPages(joined, walk, LongestFile, [&] { return Context.StopRequested(); });
  // The page across the split must check.
  if (walk.Interrupted || walk.At <= head) return TJoin::Refuse();
  const uint64_t tailBytes = VolumeBytesFrom(Context.Buffer(), Tail);
  TJoin join;
  if (walk.Complete) {
    if (walk.At > LongestFile || walk.At - head > tailBytes) return TJoin::Refuse();
    join.Kind = TJoin::Complete;
    join.File = OggRecord(walk, Start(), walk.At);
    join.File.Status = TFoundStatus::Rebuilt;
    join.File.Proved = true;
    join.File.Fragments = JoinedPieces(Split, Tail);
    join.File.Fragments.back().Length = walk.At - head;
    return join;
  }
  // Broken again further on: a piece more, once a whole page behind the one
  // across the split checks too.
  if (walk.Pages < FWalk.Pages + 2 || walk.At - head > tailBytes) return TJoin::Refuse();
  join.Kind = TJoin::TornAgain;
  join.Next = std::make_unique<TTornOgg>(walk, JoinedPieces(Split, Tail), head, joined);
  return join;
}

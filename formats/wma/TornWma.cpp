#include "TornWma.h"

#include "SectorRecogniser.h"

namespace {
// A head of fewer packets than this is not listed when its rest is not
// found: its header and a moment of sound.
constexpr uint64_t FewestPartialPackets = 4;
}  // namespace

TFileFound WmaRecord(TFileBytes& Bytes, const TAsfWalk& Walk, int64_t Start, uint64_t Size) {
  TFileFound found;
  found.FileType = {"WMA", "Windows Media Audio File"};
  found.StartByte = Start;
  found.MusicInfo = Walk.Texts;
  if (Walk.Complete && AsfIndexesReachFileSize(Bytes, Walk, Size)) {
    found.FileSize = static_cast<uint32_t>(Walk.FileSize);
    found.Duration = Walk.Seconds();
    return found;
  }
  // The packets before the break play; what lies behind them is not sure.
  found.FileSize = static_cast<uint32_t>(Walk.At());
  found.Duration = Walk.PacketCount == 0 ? 0 : Walk.Seconds() * static_cast<double>(Walk.Packets) / Walk.PacketCount;
  found.Status = TFoundStatus::Partial;
  found.Note = Walk.Complete ? "index missing" : "tail missing";
  return found;
}

TTornWma::TTornWma(const TAsfWalk& Walk, std::vector<TFragment> PiecesSoFar, uint64_t LastPieceFrom, TFileBytes& Bytes)
    : FWalk(Walk), FTornPacket(Walk.PacketSize) {
  for (uint32_t i = 0; i < Walk.PacketSize; ++i) FTornPacket[i] = Bytes[Walk.At() + i];
  Pieces = std::move(PiecesSoFar);
  TFragment& last = Pieces.back();
  SplitFrom = last.StartByte + static_cast<int64_t>(Walk.At() - LastPieceFrom);
  SplitTo = SplitFrom + Walk.PacketSize;
  last.Length = static_cast<uint64_t>(SplitTo - last.StartByte);
  if (Walk.Packets >= FewestPartialPackets) {
    Partial = WmaRecord(Bytes, Walk, Start(), Walk.At());
    if (Pieces.size() > 1) {
      Partial.Fragments = Pieces;
      Partial.Fragments.back().Length = Walk.At() - LastPieceFrom;
    }
  }
}

uint64_t TTornWma::ProbeReach(int64_t Split) const {
  const uint64_t inHead = static_cast<uint64_t>(Split - SplitFrom);
  return 2 * uint64_t{FWalk.PacketSize} - inHead;
}

bool TTornWma::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  // The torn packet as the join would have it, and the one behind it (where
  // the file has one), parsed as the walk would go on.
  const uint64_t inHead = static_cast<uint64_t>(Split - SplitFrom);
  const uint64_t packets = FWalk.Packets + 1 < FWalk.PacketCount ? 2 : 1;
  const auto tail = static_cast<uint64_t>(Tail);
  // First the bytes every packet of the file begins with, here and at the
  // next packet: most places are refused on them.
  // (Where packets carry error correction data, each begins with its flags.)
  const uint8_t lead = FWalk.PacketLead;
  if (lead & 0x80) {
    if ((inHead == 0 ? Image[tail] : FTornPacket[0]) != lead) return false;
    if (packets == 2 && Image[tail + FWalk.PacketSize - inHead] != lead) return false;
  }
  TAsfWalk walk = FWalk;
  TJoinedPacket torn{FTornPacket.data(), inHead, Image, tail};
  if (!ProbeAsfPacket(torn, walk)) return false;
  ++walk.Packets;
  TJoinedPacket next{nullptr, 0, Image, tail + FWalk.PacketSize - inHead};
  if (packets == 2 && !ProbeAsfPacket(next, walk)) return false;
  return true;
}

TJoin TTornWma::Join(TJoinContext& Context, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  TAsfWalk walk = FWalk;
  const uint64_t tailBytes = VolumeBytesFrom(Context.Buffer(), Tail);
  const uint64_t limit = std::min<uint64_t>(LongestFile, head + tailBytes);
  WalkAsfPackets(joined, walk, limit, [&] { return Context.StopRequested(); });
  if (walk.Interrupted || walk.Packets <= FWalk.Packets) return TJoin::Refuse();
  TJoin join;
  if (walk.Complete) {
    join.File = WmaRecord(joined, walk, Start(), limit);
    // Packets all there but no index behind them: not the file as it was.
    if (join.File.Status == TFoundStatus::Partial) return TJoin::Refuse();
    join.Kind = TJoin::Complete;
    join.File.Status = TFoundStatus::Rebuilt;
    join.File.Fragments = JoinedPieces(Split, Tail);
    join.File.Fragments.back().Length = join.File.FileSize - head;
    return join;
  }
  // Broken again further on: a piece more, once a whole packet behind the
  // one across the split parses too.
  if (walk.Packets < FWalk.Packets + 2) return TJoin::Refuse();
  join.Kind = TJoin::TornAgain;
  join.Next = std::make_unique<TTornWma>(walk, JoinedPieces(Split, Tail), head, joined);
  return join;
}

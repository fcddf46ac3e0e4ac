#include "WmaThorough.h"

#include "AsfFile.h"
#include "TornWma.h"

namespace {
// Packets of more than this are not kept for rejoining: a torn file keeps
// its torn packet, and thousands of torn files may be kept.
constexpr uint32_t LongestKeptPacket = 64 * 1024;
// Torn files kept for rejoining, at most (a few KB each): a card holds a
// few hundred WMA files; a crafted volume's heads beyond these are listed
// as far as their packets go.
constexpr uint32_t MostKeptTorn = 4096;
}  // namespace

// The first bytes of the ASF header object's GUID.
bool TThoroughWma::MayBeginAt(const uint8_t* Head) const {
  return Head[0] == 0x30 && Head[1] == 0x26 && Head[2] == 0xB2 && Head[3] == 0x75;
}

TVerdict TThoroughWma::Judge(int64_t Offset) {
  TVerdict verdict;
  if (!MayBeginAt(HeadAt(FBuffer, Offset).data())) return verdict;
  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold);
  const uint64_t limit = std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset));
  TAsfWalk walk = OpenAsf(bytes, limit);
  if (!walk.Opened) return verdict;
  const int64_t sector = FBuffer.SectorSize();
  WalkAsfPackets(bytes, walk, limit);
  if (walk.HasVideo) {
    // A video: passed over as far as its packets go.
    verdict.ResumeAt = (Offset + static_cast<int64_t>(walk.At()) + sector - 1) / sector * sector;
    return verdict;
  }
  if (walk.Complete) {
    verdict.File = WmaRecord(bytes, walk, Offset, limit);
    return verdict;
  }
  // Torn: kept for the second pass, the scan going on inside it from the
  // packet it broke in.
  if (walk.PacketSize <= LongestKeptPacket && walk.At() + walk.PacketSize <= limit && FKeptTorn < MostKeptTorn) {
    verdict.Torn = std::make_unique<TTornWma>(walk, std::vector<TFragment>{{Offset, UINT64_MAX}}, 0, bytes);
    ++FKeptTorn;
  } else {
    verdict.File = TTornWma(walk, {{Offset, UINT64_MAX}}, 0, bytes).Partial;
  }
  verdict.ResumeAt = (Offset + static_cast<int64_t>(walk.At()) + sector - 1) / sector * sector;
  return verdict;
}

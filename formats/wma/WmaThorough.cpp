#include "WmaThorough.h"

#include "AsfFile.h"

namespace {
// A head of fewer packets than this is not listed when the rest is missing.
constexpr uint64_t FewestPartialPackets = 16;
}  // namespace

TVerdict TThoroughWma::Judge(int64_t Offset) {
  TVerdict verdict;
  const TByteView head = FBuffer.View(4, Offset);
  if (head[0] != 0x30 || head[1] != 0x26 || head[2] != 0xB2 || head[3] != 0x75) return verdict;
  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold);
  const uint64_t limit = std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset));
  TAsfWalk walk = OpenAsf(bytes, limit);
  if (!walk.Opened) return verdict;
  const int64_t sector = FBuffer.SectorSize();
  if (walk.HasVideo) {
    // A video: passed over as far as its packets go.
    WalkAsfPackets(bytes, walk, limit);
    verdict.ResumeAt = (Offset + static_cast<int64_t>(walk.At()) + sector - 1) / sector * sector;
    return verdict;
  }
  WalkAsfPackets(bytes, walk, limit);
  TFileFound& found = verdict.File;
  found.FileType = {"WMA", "Windows Media Audio File"};
  found.StartByte = Offset;
  found.MusicInfo = walk.Texts;
  if (walk.Complete) {
    // Indexes behind the packets belong to the file, as far as its size says.
    const uint64_t size = walk.FileSize != 0 ? std::min(walk.FileSize, limit) : walk.At();
    found.FileSize = static_cast<uint32_t>(size);
    found.Duration = walk.Seconds();
    if (size < walk.FileSize) {
      found.Status = TFoundStatus::Partial;
      found.Note = "tail missing";
    }
    return verdict;
  }
  // Broken off: the packets before the break play.
  if (walk.Packets < FewestPartialPackets) return {};
  found.FileSize = static_cast<uint32_t>(walk.At());
  found.Duration = walk.PacketCount == 0 ? 0 : walk.Seconds() * static_cast<double>(walk.Packets) / walk.PacketCount;
  found.Status = TFoundStatus::Partial;
  found.Note = "tail missing";
  verdict.ResumeAt = (Offset + static_cast<int64_t>(walk.At()) + sector - 1) / sector * sector;
  return verdict;
}

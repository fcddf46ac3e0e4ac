/*
 * Finds FAT data areas once, on construction, and answers later questions by arithmetic on that
 * list, reading nothing more. A boot sector at offset 0 ends the search; otherwise the four MBR
 * entries are tried, and ReadBootSector adds an area where a sector's fields hold together.
 * Lookups at an offset go through AreaAt and count clusters from DataStart, or sectors where no
 * area holds it; NextClusterStart looks ahead through the whole list.
 */
#include "AllocationGrid.h"

#include <algorithm>
#include <array>

namespace {

using TSector = std::array<uint8_t, 512>;

uint16_t Little16(const TSector& Bytes, size_t At) { return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8); }
uint32_t Little32(const TSector& Bytes, size_t At) { return Little16(Bytes, At) | uint32_t{Little16(Bytes, At + 2)} << 16; }

// The 512 bytes at At, read aside: the scan's reading goes on undisturbed.
TSector ReadSector(TDiskBuffer& Buffer, int64_t At) {
  TSector bytes{};
  Buffer.ReadAside(At, static_cast<uint32_t>(bytes.size()), bytes.data());
  return bytes;
}

bool IsFatPartitionType(uint8_t Type) {
  // FAT12, FAT16 (small, large, LBA), FAT32 (CHS, LBA), and their hidden forms.
  for (const uint8_t fat : {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E})
    if (Type == fat) return true;
  return false;
}

}  // namespace

TAllocationGrid::TAllocationGrid(TDiskBuffer& Buffer) : FSectorSize(Buffer.SectorSize()) {
  const int64_t volumeEnd = Buffer.TotalSectors() * FSectorSize;
  ReadBootSector(Buffer, 0, volumeEnd);
  // A FAT boot sector ends in 0x55AA as an MBR does, so going on would read its boot code as
  // partition entries.
  if (!FAreas.empty()) return;
  // An MBR's primary partitions.
  const TSector mbr = ReadSector(Buffer, 0);
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return;
  for (int i = 0; i < 4; ++i) {
    const size_t entry = 446 + 16 * static_cast<size_t>(i);
    const uint8_t type = mbr[entry + 4];
    // Widened before the product: sector 8388608 of 512 bytes already lies at 4 GiB, past 32 bits.
    const int64_t first = int64_t{Little32(mbr, entry + 8)} * FSectorSize;
    const int64_t length = int64_t{Little32(mbr, entry + 12)} * FSectorSize;
    if (IsFatPartitionType(type) && length > 0 && first > 0 && first < volumeEnd)
      ReadBootSector(Buffer, first, std::min(volumeEnd, first + length));
  }
  std::sort(FAreas.begin(), FAreas.end(), [](const TArea& A, const TArea& B) { return A.DataStart < B.DataStart; });
}

TAllocationGrid::TAllocationGrid(uint32_t SectorSize, std::vector<std::pair<int64_t, uint32_t>> DataStartsAndClusters)
    : FSectorSize(SectorSize) {
  // These areas run on without end, so the first one given that starts at or before an offset
  // answers for it. A cluster must not be 0: the lookups divide by it.
  for (const auto& [start, cluster] : DataStartsAndClusters) FAreas.push_back({start, INT64_MAX, cluster});
}

// A FAT boot sector (BIOS parameter block) at At: bytes per sector 512 to
// 4096, sectors per cluster a power of two up to 128, at least one reserved
// sector, one or two FATs, and the 0x55AA signature.
void TAllocationGrid::ReadBootSector(TDiskBuffer& Buffer, int64_t At, int64_t Limit) {
  const TSector boot = ReadSector(Buffer, At);
  if (boot[510] != 0x55 || boot[511] != 0xAA) return;
  const uint32_t bytesPerSector = Little16(boot, 11);
  const uint32_t perCluster = boot[13];
  const uint32_t reserved = Little16(boot, 14);
  const uint32_t fats = boot[16];
  const uint32_t rootEntries = Little16(boot, 17);
  // FAT32 leaves the 16-bit FAT size at 0 and keeps a 32-bit one at offset 36.
  const uint32_t fatSize = Little16(boot, 22) != 0 ? Little16(boot, 22) : Little32(boot, 36);
  const bool sectorSizeOk = bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 ||
                            bytesPerSector == 4096;
  const bool clusterOk = perCluster != 0 && perCluster <= 128 && (perCluster & (perCluster - 1)) == 0;
  // Passing here also keeps two divisors from being 0: bytesPerSector just below, and the cluster
  // in the lookups.
  if (!sectorSizeOk || !clusterOk || reserved == 0 || (fats != 1 && fats != 2) || fatSize == 0) return;
  // Rounded up to whole sectors. With 1 reserved sector, 2 FATs of 200 sectors and 512 root
  // entries in 512-byte sectors, the root takes 32 sectors and the data starts at 433 * 512 =
  // 221696.
  const uint64_t rootSectors = (uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
  const uint64_t dataStart = (uint64_t{reserved} + uint64_t{fats} * fatSize + rootSectors) * bytesPerSector;
  if (static_cast<int64_t>(dataStart) >= Limit - At) return;
  FAreas.push_back({At + static_cast<int64_t>(dataStart), Limit, bytesPerSector * perCluster});
}

const TAllocationGrid::TArea* TAllocationGrid::AreaAt(int64_t At) const {
  for (const TArea& area : FAreas)
    if (At >= area.DataStart && At < area.End) return &area;
  return nullptr;
}

uint32_t TAllocationGrid::UnitAt(int64_t At) const {
  const TArea* area = AreaAt(At);
  return area != nullptr ? area->Cluster : FSectorSize;
}

bool TAllocationGrid::OnGrid(int64_t At) const {
  const TArea* area = AreaAt(At);
  if (area == nullptr) return At % FSectorSize == 0;
  // DataStart need not be a multiple of the cluster: with data from 221696 and clusters of 32768,
  // 254464 is a grid point though 32768 does not divide it.
  return (At - area->DataStart) % area->Cluster == 0;
}

int64_t TAllocationGrid::NextAtOrAfter(int64_t At) const {
  const TArea* area = AreaAt(At);
  if (area == nullptr) return (At + FSectorSize - 1) / FSectorSize * FSectorSize;
  // At 40000 bytes into an area of 32768-byte clusters, into is 7232 and the answer lies 25536
  // further on, at 65536. Near the area's end it can reach End or pass it.
  const int64_t into = (At - area->DataStart) % area->Cluster;
  return into == 0 ? At : At + (area->Cluster - into);
}

int64_t TAllocationGrid::LastAtOrBefore(int64_t At) const {
  const TArea* area = AreaAt(At);
  if (area == nullptr) return At / FSectorSize * FSectorSize;
  return At - (At - area->DataStart) % area->Cluster;
}

int64_t TAllocationGrid::NextClusterStart(int64_t At) const {
  int64_t next = INT64_MAX;
  for (const TArea& area : FAreas) {
    if (area.Cluster <= FSectorSize || At >= area.End) continue;
    const int64_t from = std::max(At, area.DataStart);
    const int64_t into = (from - area.DataStart) % area.Cluster;
    const int64_t start = into == 0 ? from : from + (area.Cluster - into);
    // Here a start at or past End does not count, unlike in NextAtOrAfter.
    if (start < area.End) next = std::min(next, start);
  }
  return next;
}

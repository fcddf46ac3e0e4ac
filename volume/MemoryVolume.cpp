/*
 * Serves reads from a byte vector, with zeros behind it, and fails runs that pass the end or touch
 * a bad sector. ReadCalls includes failures; SectorsRead does not.
 */
#include "MemoryVolume.h"

#include <algorithm>
#include <cstring>

TMemoryVolume::TMemoryVolume(std::vector<uint8_t> Data, uint32_t SectorSize, uint64_t TotalBytes)
    : FData(std::move(Data)), FSectorSize(SectorSize), FTotalBytes(TotalBytes) {}

TMemoryVolume::TMemoryVolume(std::vector<uint8_t> Data, uint32_t SectorSize)
    : FData(std::move(Data)), FSectorSize(SectorSize), FTotalBytes(FData.size()) {}

TDiskGeometry TMemoryVolume::Geometry() { return {FSectorSize, FTotalBytes}; }

bool TMemoryVolume::ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) {
  ++FReadCalls;
  if (FSectorSize == 0) return false;
  const uint64_t totalSectors = FTotalBytes / FSectorSize;
  // Subtracting instead of adding First and Count avoids overflow.
  const bool pastEnd = First > totalSectors || Count > totalSectors - First;
  // Both searches agree when no bad sector lies in the run: with 5 bad, sectors 3-4 pass and 3-5
  // fail.
  const bool hitsBad = First + Count > FFailFrom ||
                       FBadSectors.lower_bound(First) != FBadSectors.lower_bound(First + Count);
  if (pastEnd || hitsBad) {
    // A failed read leaves rubbish behind, never the bytes that were asked for.
    std::memset(Dest, 0xEE, static_cast<size_t>(std::min<uint64_t>(Count, totalSectors) * FSectorSize));
    return false;
  }
  FSectorsRead += Count;
  const uint64_t begin = First * FSectorSize;
  const uint64_t length = Count * FSectorSize;
  // With 700 bytes held, sector 1 of 512 gets 188 bytes and 324 zeros.
  const uint64_t held = begin < FData.size() ? std::min<uint64_t>(length, FData.size() - begin) : 0;
  if (held > 0) std::memcpy(Dest, FData.data() + begin, static_cast<size_t>(held));
  std::memset(Dest + held, 0, static_cast<size_t>(length - held));
  return true;
}

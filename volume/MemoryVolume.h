// A volume held in memory, for tests, fuzzing and benchmarks. It counts its
// reads and fails chosen sectors the way a real device does: any read whose
// run contains a bad sector fails as a whole.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Volume.h"

class TMemoryVolume : public TVolume {
 public:
  // Bytes behind the end of Data, up to TotalBytes, read as zeros, so a large
  // sparse volume costs only the bytes it holds.
  TMemoryVolume(std::vector<uint8_t> Data, uint32_t SectorSize, uint64_t TotalBytes);
  TMemoryVolume(std::vector<uint8_t> Data, uint32_t SectorSize);

  TDiskGeometry Geometry() override;
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override;
  std::string Name() const override { return "memory volume"; }

  void FailSector(uint64_t Sector) { FBadSectors.insert(Sector); }
  // From this sector on every read fails, as when a card is pulled out.
  void FailFrom(uint64_t Sector) { FFailFrom = Sector; }

  uint64_t ReadCalls() const { return FReadCalls; }
  uint64_t SectorsRead() const { return FSectorsRead; }
  const std::vector<uint8_t>& Data() const { return FData; }

 private:
  std::vector<uint8_t> FData;
  uint32_t FSectorSize;
  uint64_t FTotalBytes;
  std::set<uint64_t> FBadSectors;
  uint64_t FFailFrom = UINT64_MAX;
  uint64_t FReadCalls = 0;
  uint64_t FSectorsRead = 0;
};

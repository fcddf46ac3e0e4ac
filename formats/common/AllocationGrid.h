// Where a file system may begin a file's piece (R13): on a cluster boundary
// of a FAT12, FAT16 or FAT32 file system, found from its boot sector at the
// start of the volume or of an MBR primary partition (a reformatted card
// keeps one); elsewhere on any sector start.
#pragma once

#include <cstdint>
#include <vector>

#include "DiskBuffer.h"

class TAllocationGrid {
 public:
  // Reads the boot sectors of Buffer's volume.
  explicit TAllocationGrid(TDiskBuffer& Buffer);
  // A grid of SectorSize alone, with file systems given (tests).
  TAllocationGrid(uint32_t SectorSize, std::vector<std::pair<int64_t, uint32_t>> DataStartsAndClusters);

  // The unit of the grid at image offset At: a cluster in a file system's
  // data area, else a sector.
  uint32_t UnitAt(int64_t At) const;
  // Whether At is a grid point.
  bool OnGrid(int64_t At) const;
  // The first grid point at or after At.
  int64_t NextAtOrAfter(int64_t At) const;
  // The last grid point at or before At.
  int64_t LastAtOrBefore(int64_t At) const;
  // The first start of a file system's cluster at or after At, of clusters
  // larger than a sector (INT64_MAX where none lies ahead).
  int64_t NextClusterStart(int64_t At) const;

  struct TArea {
    int64_t DataStart = 0;  // the first cluster's image offset
    int64_t End = 0;        // where the file system ends
    uint32_t Cluster = 0;   // bytes
  };
  const std::vector<TArea>& Areas() const { return FAreas; }

 private:
  void ReadBootSector(TDiskBuffer& Buffer, int64_t At, int64_t Limit);
  const TArea* AreaAt(int64_t At) const;

  uint32_t FSectorSize;
  std::vector<TArea> FAreas;
};

// A Windows drive letter read through RawDiskAccess: the geometry from the
// free-space queries, the sectors from the device path or VWIN32.
#pragma once

#include <string>

#include "Volume.h"

class TWindowsDriveVolume : public TVolume {
 public:
  explicit TWindowsDriveVolume(const std::string& Root) : FRoot(Root) {}

  TDiskGeometry Geometry() override;
  // Sector numbers and counts are narrowed to the 32 bits the reader takes.
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override;
  std::string Name() const override { return FRoot; }

 private:
  std::string FRoot;
};

// True for a drive letter alone, "E:" or a text beginning "E:\".
bool IsDriveLetterRoot(const std::string& Root);

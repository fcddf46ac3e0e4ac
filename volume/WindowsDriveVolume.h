// A Windows drive letter read through RawDiskAccess: the geometry from the
// free-space queries, the sectors from the device path or VWIN32.
#pragma once

#include <string>

#include "Volume.h"

class TWindowsDriveVolume : public TVolume {
 public:
  explicit TWindowsDriveVolume(const std::string& Root) : FRoot(Root) {}

  TDiskGeometry Geometry() override;
  // Sector numbers are 64-bit; a run of more than 2^32 sectors fails.
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override;
  std::string Name() const override { return FRoot; }

 private:
  std::string FRoot;
};

// True when Root stands for a drive: a drive letter alone, "E:", or a text
// beginning "E:\" (a folder on the drive) that is not the path of a file, since
// a disk image is a file wherever it lies (E:\card.img).
bool NamesWindowsDrive(const std::string& Root);

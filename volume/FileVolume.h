// A block device or a disk image file, opened read-only. On Linux a block
// device reports its own sector size and size; an image file is measured by
// its length and read with the sector size the caller chose (512 unless
// 1024, 2048 or 4096 is asked for). Windows accepts image files the same way.
#pragma once

#include <cstdint>
#include <string>

#include "PlainFile.h"
#include "Volume.h"

class TFileVolume : public TVolume {
 public:
  // SectorSize 0 takes the default: the device's own, or 512 for an image.
  // Throws TVolumeError naming the path and the system's reason.
  TFileVolume(const std::string& Path, uint32_t SectorSize);
  // Reads a file opened elsewhere (a drive the desktop's disk service opened
  // for the user), called Name in messages.
  TFileVolume(plainfile::TFile File, const std::string& Name, uint32_t SectorSize);

  TDiskGeometry Geometry() override { return FGeometry; }
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override;
  std::string Name() const override { return FPath; }

  bool IsBlockDevice() const { return FBlockDevice; }

 private:
  void Measure(uint32_t SectorSize);
  std::string FPath;
  plainfile::TFile FFile;
  bool FBlockDevice = false;
  TDiskGeometry FGeometry;
};

// True for the sector sizes an image may be read with.
bool IsValidSectorSize(uint32_t SectorSize);

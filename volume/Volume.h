// One small interface for every kind of volume the disk buffer can read: a
// Windows drive, a POSIX block device or image file, an in-memory test volume.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "DiskGeometry.h"

class TVolume {
 public:
  virtual ~TVolume() = default;
  TVolume() = default;
  TVolume(const TVolume&) = delete;
  TVolume& operator=(const TVolume&) = delete;

  // The sector size and capacity as the system reports them.
  virtual TDiskGeometry Geometry() = 0;

  // Reads Count whole sectors from sector First on into Dest, which has room
  // for Count × BytesPerSector bytes. True only when the whole run arrived;
  // after a failure Dest holds whatever the system put there.
  virtual bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) = 0;

  // How the user named the volume, for messages.
  virtual std::string Name() const = 0;
};

// A volume that cannot be opened or measured; the text names it and says why.
class TVolumeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

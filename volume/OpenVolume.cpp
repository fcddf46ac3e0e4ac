/*
 * Picks the volume class for a path; whether it is a device or an image is left to TFileVolume.
 */
#include "OpenVolume.h"

#include "FileVolume.h"
#include "WindowsDriveVolume.h"

std::unique_ptr<TVolume> OpenVolume(const std::string& Root, uint32_t SectorSize) {
  if (Root.empty()) throw TVolumeError("no drive or image was given");
#ifdef _WIN32
  // Tested first, so drive roots never reach TFileVolume.
  if (NamesWindowsDrive(Root)) {
    if (SectorSize != 0) throw TVolumeError("a drive's sector size comes from the drive; --sector-size is for images");
    return std::make_unique<TWindowsDriveVolume>(Root);
  }
#endif
  return std::make_unique<TFileVolume>(Root, SectorSize);
}

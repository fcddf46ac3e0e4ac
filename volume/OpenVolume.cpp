#include "OpenVolume.h"

#include <filesystem>
#include <system_error>

#include "FileVolume.h"
#include "WindowsDriveVolume.h"

std::unique_ptr<TVolume> OpenVolume(const std::string& Root, uint32_t SectorSize) {
  if (Root.empty()) throw TVolumeError("no drive or image was given");
#ifdef _WIN32
  // A disk image is a file, wherever it lies (E:\card.img); anything else
  // that starts with a drive letter stands for that drive.
  std::error_code error;
  if (IsDriveLetterRoot(Root) && !std::filesystem::is_regular_file(Root, error)) {
    if (SectorSize != 0) throw TVolumeError("a drive's sector size comes from the drive; --sector-size is for images");
    return std::make_unique<TWindowsDriveVolume>(Root);
  }
#endif
  return std::make_unique<TFileVolume>(Root, SectorSize);
}

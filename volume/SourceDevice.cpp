#include "SourceDevice.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

#include "WindowsDriveVolume.h"

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// The "major:minor" text of a device number, as /sys names it.
std::string DeviceName(unsigned long long Device) {
  return std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
}

std::string ReadLine(const fs::path& Path) {
  std::ifstream in(Path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The device itself and its kin: for a partition the whole disk it belongs
// to, for a whole disk its partitions, as "major:minor" texts.
std::vector<std::string> RelatedDevices(const std::string& Device, const std::string& SysRoot) {
  std::vector<std::string> related{Device};
  std::error_code error;
  const fs::path node = fs::canonical(fs::path(SysRoot) / "dev" / "block" / Device, error);
  if (error) return related;
  if (fs::exists(node / "partition")) {
    related.push_back(ReadLine(node.parent_path() / "dev"));
    return related;
  }
  for (const auto& entry : fs::directory_iterator(node, error))
    if (fs::exists(entry.path() / "partition")) related.push_back(ReadLine(entry.path() / "dev"));
  return related;
}
#endif

}  // namespace

bool IsDeviceRelated(unsigned long long FolderDevice, unsigned long long SourceDevice, const std::string& SysRoot) {
#ifdef _WIN32
  (void)SysRoot;
  return FolderDevice == SourceDevice;
#else
  const std::string folder = DeviceName(FolderDevice);
  for (const std::string& device : RelatedDevices(DeviceName(SourceDevice), SysRoot))
    if (device == folder) return true;
  return false;
#endif
}

bool IsFolderOnSourceDrive(const std::string& Folder, const std::string& Root) {
#ifdef _WIN32
  // An image file is never the folder's drive: writing beside it cannot
  // overwrite what it holds.
  if (!NamesWindowsDrive(Root) || Folder.empty()) return false;
  return std::toupper(static_cast<unsigned char>(Root[0])) == std::toupper(static_cast<unsigned char>(Folder[0]));
#else
  struct stat source {};
  struct stat folder {};
  if (stat(Root.c_str(), &source) != 0 || !S_ISBLK(source.st_mode)) return false;
  if (stat(Folder.c_str(), &folder) != 0) return false;
  return IsDeviceRelated(folder.st_dev, source.st_rdev, "/sys");
#endif
}

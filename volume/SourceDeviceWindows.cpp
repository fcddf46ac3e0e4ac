#include <cctype>

#include "SourceDevice.h"
#include "WindowsDriveVolume.h"

bool IsDeviceRelated(unsigned long long FolderDevice, unsigned long long SourceDevice, const std::string&) {
  return FolderDevice == SourceDevice;
}

std::string MountSource(unsigned long long, const std::string&, const std::string&) { return ""; }

bool IsFolderOnSourceDrive(const std::string& Folder, const std::string& Root) {
  // An image file is never the folder's drive: writing beside it cannot
  // overwrite what it holds.
  if (!NamesWindowsDrive(Root) || Folder.empty()) return false;
  return std::toupper(static_cast<unsigned char>(Root[0])) == std::toupper(static_cast<unsigned char>(Folder[0]));
}

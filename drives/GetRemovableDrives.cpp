/*
 * Lists the drives a user can choose from, by asking the Windows API for drive roots or by walking
 * the Linux block device tree. Both ways probe a drive before offering it, and add its text to the
 * box and its root or device path to a local list in the same step, so the two stay in the same
 * order. The caller's list is replaced only at the end.
 */
#include "GetRemovableDrives.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Kernel32.h"
#include "PlainFile.h"

namespace fs = std::filesystem;

#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows has no exec to guard against
#endif

namespace {

constexpr uint32_t DriveStringsLength = 129;  // 32 roots of "X:\" and a terminator each, and one more

// A file that is missing or cannot be read gives an empty string, which the callers below take as
// "no such attribute".
std::string ReadLine(const fs::path& Path) {
  std::ifstream in(Path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Devices that are never offered: optical drives, loop, RAM, compressed RAM,
// network block devices and device-mapper devices.
bool IsExcludedDevice(const std::string& Name) {
  for (const char* prefix : {"sr", "loop", "ram", "zram", "nbd", "dm-"})
    if (Name.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

bool IsDriveReady(const std::string& Root) {
  win::IKernel32& kernel = win::Kernel32();
  // With this mode set, a drive without a medium makes the call fail instead of raising a system
  // error box.
  const uint32_t previousMode = kernel.SetErrorMode(win::SEM_FAILCRITICALERRORS_);
  char remembered[261] = {};
  kernel.GetCurrentDirectoryA(sizeof remembered, remembered);
  // Entering the root is the probe itself. It changes the directory of the whole process, so the
  // old one is entered again at once, and the error mode is put back before a failure can throw.
  const bool ready = kernel.SetCurrentDirectoryA(Root.c_str());
  const bool restored = kernel.SetCurrentDirectoryA(remembered);
  kernel.SetErrorMode(previousMode);
  if (!restored) throw std::runtime_error("I/O error: cannot enter " + std::string(remembered) + " again");
  return ready;
}

void FillDriveBoxWindows(IDriveBox& Box, TDriveArray& Drives) {
  win::IKernel32& kernel = win::Kernel32();
  char roots[DriveStringsLength] = {};
  const uint32_t length = kernel.GetLogicalDriveStringsA(DriveStringsLength, roots);
  if (length == 0) return;
  // A result above the buffer's length is the size that would have been needed, not a count of
  // characters written.
  if (length > DriveStringsLength) throw std::runtime_error(kernel.SystemErrorText(win::ERROR_OUTOFMEMORY_));
  TDriveArray drives;
  // Each root takes four bytes with its terminator, so roots start at 0, 4, 8; an empty string
  // ends the list.
  for (size_t at = 0; at < DriveStringsLength && roots[at] != '\0'; at += 4) {
    const std::string root(roots + at, strnlen(roots + at, DriveStringsLength - at));
    if (kernel.GetDriveTypeA(root.c_str()) == win::DRIVE_REMOVABLE_ && IsDriveReady(root)) {
      drives.push_back(root);
      Box.AddEntry(root + " [Memory Card]");
    } else if (kernel.GetDriveTypeA(root.c_str()) == win::DRIVE_FIXED_ && IsDriveReady(root)) {
      drives.push_back(root);
      Box.AddEntry(root + " [Hard Disk]");
    }
  }
  Drives = drives;
}

void FillDriveBoxLinux(IDriveBox& Box, TDriveArray& Drives, const std::string& SysRoot, const std::string& DevRoot,
                       TDriveListReport* Report) {
  std::error_code error;
  std::vector<fs::path> disks;
  // With the error code passed, a directory that cannot be opened gives an empty walk rather than
  // an exception.
  for (const auto& entry : fs::directory_iterator(fs::path(SysRoot) / "block", error))
    if (!IsExcludedDevice(entry.path().filename().string())) disks.push_back(entry.path());
  std::sort(disks.begin(), disks.end());

  TDriveArray drives;
  auto offer = [&](const fs::path& node, bool removable) {
    const std::string name = node.filename().string();
    const std::string size = ReadLine(node / "size");
    // A missing size or one of only zeros, as a card reader without a card reports, means there is
    // nothing to offer.
    if (size.empty() || size.find_first_not_of('0') == std::string::npos) return;
    const std::string device = (fs::path(DevRoot) / name).string();
    const int file = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
      // Only a user without rights can do something about a refusal; root is
      // refused by the system itself (in a container, say).
      if ((errno == EACCES || errno == EPERM) && !plainfile::ProcessIsRoot() && Report != nullptr) {
        ++Report->NeedRights;
        Report->Refused.push_back(device);
      }
      return;
    }
    close(file);
    drives.push_back(device);
    Box.AddEntry(device + (removable ? " [Memory Card]" : " [Hard Disk]"));
  };
  for (const fs::path& disk : disks) {
    // The flag is read from the whole disk and handed on to its partitions.
    const bool removable = ReadLine(disk / "removable") == "1";
    offer(disk, removable);
    std::vector<std::pair<int, fs::path>> partitions;
    for (const auto& entry : fs::directory_iterator(disk, error)) {
      const std::string number = ReadLine(entry.path() / "partition");
      if (!number.empty()) partitions.emplace_back(std::atoi(number.c_str()), entry.path());
    }
    // Sorted by number, so partition 2 comes before 10, which sorting by name would reverse.
    std::sort(partitions.begin(), partitions.end());
    for (const auto& [number, partition] : partitions) offer(partition, removable);
  }
  Drives = drives;
}

void FillDriveBox(IDriveBox& Box, TDriveArray& Drives, TDriveListReport* Report) {
#ifdef _WIN32
  (void)Report;
  FillDriveBoxWindows(Box, Drives);
#else
  FillDriveBoxLinux(Box, Drives, "/sys", "/dev", Report);
#endif
}

/*
 * Decides on Linux whether a folder's storage and a recovery source are the same.
 * IsFolderOnSourceDrive first asks FilesBehindFolder for image files under the folder's file
 * system and compares them with the source. For a block device it then compares device numbers
 * through IsDeviceRelated, first the folder's own and then that of the mount source found by
 * MountSource. Devices are matched as "major:minor" texts, the form in which both /sys and the
 * mount table name them.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SourceDevice.h"

namespace fs = std::filesystem;

namespace {

// The "major:minor" text of a device number, as /sys and the mount table name it.
std::string DeviceName(unsigned long long Device) {
  return std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
}

// A file that cannot be opened gives an empty line, which FilesBehindFolder relies on for devices
// that are not loop devices.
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
  // The entry under dev/block is a symbolic link. Resolving it leads into the device tree, where a
  // partition's directory lies inside that of its disk, so parent_path finds the disk.
  const fs::path node = fs::canonical(fs::path(SysRoot) / "dev" / "block" / Device, error);
  if (error) return related;
  // Partition 8:1 yields 8:1 and its disk 8:0, but not its sibling 8:2; disk 8:0 yields itself and
  // its partitions.
  if (fs::exists(node / "partition")) {
    related.push_back(ReadLine(node.parent_path() / "dev"));
    return related;
  }
  for (const auto& entry : fs::directory_iterator(node, error))
    if (fs::exists(entry.path() / "partition")) related.push_back(ReadLine(entry.path() / "dev"));
  return related;
}

// The mount table writes spaces, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& Field) {
  std::string text;
  for (size_t i = 0; i < Field.size(); ++i) {
    // For example \040 is octal for 32, a space. A backslash without three octal digits after it
    // is kept as it stands.
    if (Field[i] == '\\' && i + 3 < Field.size()) {
      const std::string digits = Field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        text += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    text += Field[i];
  }
  return text;
}

bool Holds(const std::string& MountPoint, const std::string& Folder) {
  if (MountPoint == "/") return true;
  // The character after the prefix must be a slash or the end, so /mnt/a holds /mnt/a/b but not
  // /mnt/ab.
  return Folder.compare(0, MountPoint.size(), MountPoint) == 0 &&
         (Folder.size() == MountPoint.size() || Folder[MountPoint.size()] == '/');
}

}  // namespace

std::string MountSource(unsigned long long Device, const std::string& Folder, const std::string& MountInfo) {
  std::ifstream table(MountInfo);
  const std::string device = DeviceName(Device);
  std::string line, byDevice, byPath, longest;
  bool havePath = false;
  while (std::getline(table, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, number, root, mountPoint, word;
    if (!(fields >> id >> parent >> number >> root >> mountPoint)) continue;
    // The number of optional fields varies, so words are skipped up to the lone dash. A line
    // without one then fails to give a type and is passed over.
    while (fields >> word && word != "-") {
    }
    std::string type, source;
    if (!(fields >> type >> source)) continue;
    source = Unescape(source);
    if (number == device && byDevice.empty()) byDevice = source;
    mountPoint = Unescape(mountPoint);
    // On equal length the later line wins, because a later mount on the same point covers the
    // earlier one.
    if (Holds(mountPoint, Folder) && (!havePath || mountPoint.size() >= longest.size())) {
      longest = mountPoint;
      byPath = source;
      havePath = true;
    }
  }
  // A match by device number is preferred; the path serves file systems whose files report a
  // number the table does not list.
  return !byDevice.empty() ? byDevice : byPath;
}

bool IsDeviceRelated(unsigned long long FolderDevice, unsigned long long SourceDevice, const std::string& SysRoot) {
  const std::string folder = DeviceName(FolderDevice);
  for (const std::string& device : RelatedDevices(DeviceName(SourceDevice), SysRoot))
    if (device == folder) return true;
  return false;
}

std::vector<std::string> FilesBehindFolder(unsigned long long FolderDevice, const std::string& Folder,
                                           const std::string& SysRoot, const std::string& MountInfo) {
  std::vector<std::string> files;
  std::vector<std::string> devices{DeviceName(FolderDevice)};
  const std::string mounted = MountSource(FolderDevice, Folder, MountInfo);
  struct stat behind {};
  if (!mounted.empty() && stat(mounted.c_str(), &behind) == 0) {
    if (S_ISREG(behind.st_mode)) files.push_back(mounted);  // mounted straight from a file
    // The mount source is added only when it differs from the folder's own device, so the same
    // backing file is not listed twice.
    if (S_ISBLK(behind.st_mode) && DeviceName(behind.st_rdev) != devices.front())
      devices.push_back(DeviceName(behind.st_rdev));
  }
  for (const std::string& device : devices) {
    std::error_code error;
    fs::path node = fs::canonical(fs::path(SysRoot) / "dev" / "block" / device, error);
    if (error) continue;
    // The loop directory belongs to the whole loop device, so for a partition of one the search
    // moves up to its parent.
    if (fs::exists(node / "partition")) node = node.parent_path();
    std::string backing = ReadLine(node / "loop" / "backing_file");
    // A backing file deleted since is no file to compare.
    if (!backing.empty() && !backing.ends_with(" (deleted)")) files.push_back(backing);
  }
  return files;
}

bool IsFolderOnSourceDrive(const std::string& Folder, const std::string& Root) {
  struct stat source {};
  struct stat folder {};
  // An image file is accepted here as well as a block device; any other kind of source, or one
  // that stat cannot reach, gives false.
  if (stat(Root.c_str(), &source) != 0 || (!S_ISBLK(source.st_mode) && !S_ISREG(source.st_mode))) return false;
  if (stat(Folder.c_str(), &folder) != 0) return false;
  std::error_code error;
  const std::string canonical = fs::canonical(Folder, error).string();
  // Mount points in the table are absolute, so the resolved path is matched against them; the
  // given text is used only if resolving fails.
  const std::string where = error ? Folder : canonical;
  const std::string mountInfo = "/proc/self/mountinfo";
  for (const std::string& file : FilesBehindFolder(folder.st_dev, where, "/sys", mountInfo)) {
    struct stat behind {};
    if (stat(file.c_str(), &behind) != 0) continue;
    // Device and inode together identify a file, so an image is recognised under another path or
    // through a hard link.
    if (S_ISREG(source.st_mode) && behind.st_dev == source.st_dev && behind.st_ino == source.st_ino) return true;
    // Here the folder's image file itself lies on the source device, so writing to the folder ends
    // up on that device.
    if (S_ISBLK(source.st_mode) && IsDeviceRelated(behind.st_dev, source.st_rdev, "/sys")) return true;
  }
  // An image file can match only through the loop above; what follows compares block devices.
  if (!S_ISBLK(source.st_mode)) return false;
  if (IsDeviceRelated(folder.st_dev, source.st_rdev, "/sys")) return true;
  const std::string mounted = MountSource(folder.st_dev, where, mountInfo);
  struct stat behind {};
  // This catches file systems such as btrfs, whose st_dev is not the number of the block device
  // they are mounted from.
  return !mounted.empty() && stat(mounted.c_str(), &behind) == 0 && S_ISBLK(behind.st_mode) &&
         IsDeviceRelated(behind.st_rdev, source.st_rdev, "/sys");
}

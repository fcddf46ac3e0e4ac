// The drives a user may scan: every removable drive (a memory card in its
// reader) and every fixed disk that can be entered right now. Optical,
// network and RAM drives are never offered.
#pragma once

#include <string>
#include <vector>

// The roots of the drive box's entries, in the same order.
using TDriveArray = std::vector<std::string>;

// What FillDriveBox writes into: the window's combo box, or a plain list.
class IDriveBox {
 public:
  virtual ~IDriveBox() = default;
  virtual void AddEntry(const std::string& Text) = 0;
};

// What a fill saw besides the drives it offered.
struct TDriveListReport {
  int NeedRights = 0;  // drives left out only because opening them was refused
  std::vector<std::string> Refused;  // their devices, "/dev/sdb"
};

// Appends one entry per usable drive ("E:\ [Memory Card]", "C:\ [Hard Disk]";
// on Linux "/dev/sdb1 [Memory Card]") and returns their roots in Drives. Does
// not empty Box. Throws std::runtime_error when Windows' list of drive roots
// does not fit its buffer.
void FillDriveBox(IDriveBox& Box, TDriveArray& Drives, TDriveListReport* Report = nullptr);

// Windows: whether the current directory can be set to Root (it is set back).
bool IsDriveReady(const std::string& Root);

// The two systems' ways, callable anywhere for their tests: Windows through
// the kernel binding, Linux from a /sys tree and a /dev folder.
void FillDriveBoxWindows(IDriveBox& Box, TDriveArray& Drives);
void FillDriveBoxLinux(IDriveBox& Box, TDriveArray& Drives, const std::string& SysRoot, const std::string& DevRoot,
                       TDriveListReport* Report);

// A drive box that keeps its entries in a list (the command line's).
class TDriveList : public IDriveBox {
 public:
  void AddEntry(const std::string& Text) override { Entries.push_back(Text); }
  std::vector<std::string> Entries;
};

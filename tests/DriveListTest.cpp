// The drive list: Windows' algorithm on the scripted kernel, Linux's on a fake
// /sys tree and fake /dev nodes; and the test for an output folder on the
// drive being scanned.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

#include <filesystem>
#include <fstream>

#include "FakeKernel32.h"
#include "GetRemovableDrives.h"
#include "SourceDevice.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

std::string Roots(std::initializer_list<const char*> Letters) {
  std::string roots;
  for (const char* root : Letters) roots += std::string(root) + '\0';
  return roots + '\0';
}

class WindowsDriveList : public ::testing::Test {
 protected:
  TFakeKernel32 kernel;
  TFakeKernelScope scope{kernel};
  TDriveList box;
  TDriveArray drives;

  void Drive(const char* Root, uint32_t Type, bool Ready) {
    kernel.DriveTypes[Root] = Type;
    if (Ready) kernel.EnterableRoots.insert(Root);
  }
  void List(std::initializer_list<const char*> Letters) {
    kernel.DriveStrings = Roots(Letters);
    kernel.DriveStringsResult = static_cast<uint32_t>(kernel.DriveStrings.size() - 1);
  }
};

TEST_F(WindowsDriveList, OffersReadyRemovableAndFixedDrivesInLetterOrder) {
  Drive("A:\\", 2, false);  // an empty card reader
  Drive("C:\\", 3, true);
  Drive("D:\\", 2, true);
  Drive("E:\\", 3, true);
  Drive("F:\\", 2, true);
  Drive("G:\\", 5, true);  // optical
  Drive("H:\\", 4, true);  // network
  List({"A:\\", "C:\\", "D:\\", "E:\\", "F:\\", "G:\\", "H:\\"});
  box.AddEntry("kept");
  FillDriveBoxWindows(box, drives);
  EXPECT_EQ(box.Entries, (std::vector<std::string>{"kept", "C:\\ [Hard Disk]", "D:\\ [Memory Card]",
                                                   "E:\\ [Hard Disk]", "F:\\ [Memory Card]"}));
  EXPECT_EQ(drives, (TDriveArray{"C:\\", "D:\\", "E:\\", "F:\\"}));
  EXPECT_EQ(kernel.CurrentDirectory, "C:\\Work");
  EXPECT_EQ(kernel.ErrorMode, 0u);
  EXPECT_EQ(kernel.Count("GetDriveTypeA A:\\"), 2);  // asked again whether it is fixed
}

TEST_F(WindowsDriveList, NoRootsAndTooManyRoots) {
  drives = {"left alone"};
  FillDriveBoxWindows(box, drives);
  EXPECT_EQ(drives, TDriveArray{"left alone"});
  EXPECT_TRUE(box.Entries.empty());

  kernel.DriveStringsResult = 133;  // more than the 129 characters of the buffer
  try {
    FillDriveBoxWindows(box, drives);
    FAIL() << "a list too long for the buffer was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), kernel.SystemErrorText(14));
  }
  EXPECT_TRUE(box.Entries.empty());
}

#ifndef _WIN32
// A fake /sys/block and /dev: SysBlock/<disk>/{removable,size,dev} and
// partitions below their disk.
class LinuxDriveList : public ::testing::Test {
 protected:
  std::string root = TestFolder();
  std::string sys = root + "/sys", dev = root + "/dev";
  TDriveList box;
  TDriveArray drives;
  TDriveListReport report;

  void SetUp() override { fs::create_directories(dev); }

  static void Write(const fs::path& Path, const std::string& Text) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path) << Text << "\n";
  }
  void Disk(const std::string& Name, bool Removable, uint64_t Size, std::vector<std::string> Partitions = {},
            bool Node = true) {
    const fs::path disk = fs::path(sys) / "block" / Name;
    Write(disk / "removable", Removable ? "1" : "0");
    Write(disk / "size", std::to_string(Size));
    int number = 1;
    for (const std::string& part : Partitions) {
      Write(disk / part / "partition", std::to_string(number++));
      Write(disk / part / "size", std::to_string(Size / 2));
      WriteFileBytes(dev + "/" + part, {});
    }
    if (Node) WriteFileBytes(dev + "/" + Name, {});
  }
};

TEST_F(LinuxDriveList, OffersRealDisksAndPartitionsOnly) {
  Disk("sda", false, 1000000, {"sda1", "sda2"});
  Disk("sdb", true, 62500000, {"sdb1"});
  Disk("sdc", true, 0);  // a card reader without a card
  Disk("sr0", true, 100);
  Disk("loop0", false, 100);
  Disk("zram0", false, 100);
  Disk("dm-0", false, 100);
  Disk("nbd0", false, 100);
  Disk("ram0", false, 100);
  Disk("sdd", false, 100, {}, false);  // no device node to open
  FillDriveBoxLinux(box, drives, sys, dev, &report);
  EXPECT_EQ(box.Entries,
            (std::vector<std::string>{dev + "/sda [Hard Disk]", dev + "/sda1 [Hard Disk]", dev + "/sda2 [Hard Disk]",
                                      dev + "/sdb [Memory Card]", dev + "/sdb1 [Memory Card]"}));
  EXPECT_EQ(drives, (TDriveArray{dev + "/sda", dev + "/sda1", dev + "/sda2", dev + "/sdb", dev + "/sdb1"}));
  EXPECT_EQ(report.NeedRights, 0);
}

TEST_F(LinuxDriveList, CountsDrivesThatNeedRights) {
  if (geteuid() == 0) GTEST_SKIP() << "root may open anything";
  Disk("sda", false, 1000);
  fs::permissions(dev + "/sda", fs::perms::none);
  FillDriveBoxLinux(box, drives, sys, dev, &report);
  EXPECT_TRUE(drives.empty());
  EXPECT_EQ(report.NeedRights, 1);
  EXPECT_EQ(report.Refused, std::vector<std::string>{dev + "/sda"});  // named in the window's note
}

// /sys/dev/block/<major:minor> links to the device's folder under its disk.
TEST_F(LinuxDriveList, AFolderIsOnTheSourceWhenItsDeviceIsTheSourceOrKin) {
  const fs::path disk = fs::path(sys) / "devices/virtual/block/sdb";
  Write(disk / "dev", "8:16");
  Write(disk / "sdb1/dev", "8:17");
  Write(disk / "sdb1/partition", "1");
  Write(disk / "sdb2/dev", "8:18");
  Write(disk / "sdb2/partition", "2");
  Write(fs::path(sys) / "devices/virtual/block/sdc/dev", "8:32");
  fs::create_directories(fs::path(sys) / "dev/block");
  fs::create_directory_symlink(disk, fs::path(sys) / "dev/block/8:16");
  fs::create_directory_symlink(disk / "sdb1", fs::path(sys) / "dev/block/8:17");
  fs::create_directory_symlink(disk / "sdb2", fs::path(sys) / "dev/block/8:18");

  struct TCase {
    unsigned Folder, Source;
    bool Same;
  };
  const std::vector<TCase> cases{
      {17, 17, true},   // the partition itself
      {17, 16, true},   // a partition of the whole disk being scanned
      {16, 17, true},   // the whole disk that the scanned partition belongs to
      {18, 17, false},  // another partition of the same disk
      {32, 17, false},  // another disk
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDeviceRelated(makedev(8, c.Folder), makedev(8, c.Source), sys), c.Same) << c.Folder << " " << c.Source;
}
// The mount table names the device behind a file system whose files carry
// device numbers of its own (btrfs subvolumes, FUSE): found by the number
// where it matches, else by the longest mount point that holds the folder.
TEST_F(LinuxDriveList, TheMountTableNamesTheDeviceBehindAFolder) {
  const std::string table = root + "/mountinfo";
  std::ofstream(table) << "22 1 0:21 / / rw - overlay overlay rw\n"
                          "30 22 8:17 / /media/card rw,relatime shared:1 - vfat /dev/sdb1 rw\n"
                          "31 22 0:45 / /media/my\\040stick rw - fuseblk /dev/sdc1 rw,user_id=0\n"
                          "32 22 0:40 / /srv/data rw - btrfs /dev/sdd rw,subvol=/\n"
                          "33 32 0:40 /photos /srv/data/photos rw - btrfs /dev/sdd rw,subvol=/photos\n"
                          "34 22 0:50 / /srv/data-old rw - ext4 /dev/sde1 rw\n"
                          "garbage line\n";
  struct TCase {
    unsigned Major, Minor;
    std::string Folder, Source;
  };
  const std::vector<TCase> cases{
      {8, 17, "/media/card/Music", "/dev/sdb1"},
      {0, 45, "/media/my stick", "/dev/sdc1"},   // matched by number; the space unescaped
      {0, 41, "/srv/data/x/out", "/dev/sdd"},    // a subvolume's own number: by the mount point
      {0, 99, "/srv/data-old/out", "/dev/sde1"},  // not taken for /srv/data
      {0, 99, "/home/user", "overlay"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MountSource(makedev(c.Major, c.Minor), c.Folder, table), c.Source) << c.Folder;
  EXPECT_EQ(MountSource(makedev(0, 99), "/x", root + "/no-such-table"), "");
}

// The files a folder's file system is read from: the loop device's backing
// file (for the device, a partition of it, or a bind mount, which keeps the
// device number), and a file mounted by FUSE straight from its path.
TEST_F(LinuxDriveList, TheFilesBehindAFolderAreItsLoopsAndFuseSources) {
  const fs::path loop = fs::path(sys) / "devices/virtual/block/loop0";
  Write(loop / "dev", "7:0");
  Write(loop / "loop/backing_file", root + "/card.img");
  Write(loop / "loop0p1/dev", "259:0");
  Write(loop / "loop0p1/partition", "1");
  Write(fs::path(sys) / "devices/virtual/block/loop1/dev", "7:1");
  Write(fs::path(sys) / "devices/virtual/block/loop1/loop/backing_file", root + "/gone.img (deleted)");
  fs::create_directories(fs::path(sys) / "dev/block");
  fs::create_directory_symlink(loop, fs::path(sys) / "dev/block/7:0");
  fs::create_directory_symlink(loop / "loop0p1", fs::path(sys) / "dev/block/259:0");
  fs::create_directory_symlink(fs::path(sys) / "devices/virtual/block/loop1", fs::path(sys) / "dev/block/7:1");
  WriteFileBytes(root + "/ntfs.img", std::vector<uint8_t>(512));
  const std::string table = root + "/mountinfo";
  std::ofstream(table) << "22 1 0:21 / / rw - overlay overlay rw\n"
                          "40 22 7:0 / /mnt/a rw - ext4 /dev/loop0 rw\n"
                          "41 22 259:0 / /mnt/b rw - vfat /dev/loop0p1 rw\n"
                          "42 22 7:0 /out /mnt/bound rw - ext4 /dev/loop0 rw\n"
                          "43 22 0:40 / /mnt/ntfs rw - fuse " + root + "/ntfs.img rw\n"
                          "44 22 7:1 / /mnt/gone rw - ext4 /dev/loop1 rw\n";
  struct TCase {
    unsigned Major, Minor;
    std::string Folder;
    std::vector<std::string> Files;
  };
  const std::vector<TCase> cases{
      {7, 0, "/mnt/a/out", {root + "/card.img"}},
      {259, 0, "/mnt/b", {root + "/card.img"}},       // a partition of the loop device
      {7, 0, "/mnt/bound", {root + "/card.img"}},     // a bind mount: the same device
      {0, 40, "/mnt/ntfs/x", {root + "/ntfs.img"}},   // FUSE from the file
      {7, 1, "/mnt/gone", {}},                        // its file deleted since
      {0, 21, "/home", {}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FilesBehindFolder(makedev(c.Major, c.Minor), c.Folder, sys, table), c.Files) << c.Folder;
}
#endif  // the Linux drive list

TEST(SourceDrive, AnImageFileIsNotTheDriveOfAFolderBesideIt) {
  const std::string folder = TemporaryFolder("image-source");
  WriteFileBytes(folder + "/card.img", std::vector<uint8_t>(4096));
  EXPECT_FALSE(IsFolderOnSourceDrive(folder, folder + "/card.img"));
}

}  // namespace

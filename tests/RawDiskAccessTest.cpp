// Windows volume access, run here against the scripted kernel.
#include <gtest/gtest.h>

#include <vector>

#include "FakeKernel32.h"
#include "RawDiskAccess.h"

namespace {

class RawDiskAccess : public ::testing::Test {
 protected:
  // The kernel must be declared before the scope, which is built from it: members are constructed
  // in this order and destroyed in reverse, so the scope ends while the kernel still exists. Tests
  // that set no platform get the NT path.
  TFakeKernel32 kernel;
  TFakeKernelScope scope{kernel};

  // Switches to the 9x family; the minor version and the service pack text then decide which
  // Windows it is and which read services are tried.
  void Use9x(uint32_t Minor, const std::string& ServicePack) {
    kernel.PlatformId = 1;
    kernel.MinorVersion = Minor;
    kernel.ServicePack = ServicePack;
  }
};

TEST_F(RawDiskAccess, PlatformFamilyFromPlatformId) {
  const std::vector<std::pair<uint32_t, std::string>> cases{{0, "Win32S"}, {1, "9x"}, {2, "NT"}, {3, ""}};
  for (const auto& [id, family] : cases) {
    kernel.PlatformId = id;
    EXPECT_EQ(GetWinPlatform(), family) << "platform id " << id;
  }
  kernel.VersionOk = false;
  EXPECT_EQ(GetWinPlatform(), "");
}

TEST_F(RawDiskAccess, GeometryQueriesTheDriveRootOfAnyPath) {
  // The cluster figures give 8 * 512 * 1000 = 4,096,000 bytes, deliberately different from the
  // last field, so the expected 64,000,000,000 can only come from the extended query.
  kernel.Drives["E:\\"] = {8, 512, 0, 1000, 64'000'000'000};
  // Roots are told apart by case here; a total of 1 would expose a lookup that went to the wrong
  // entry.
  kernel.Drives["e:\\"] = {8, 512, 0, 1000, 1};
  for (const std::string path : {"E", "E:\\", "E:\\Music\\"}) {
    kernel.FreeSpaceRoots.clear();
    TDiskGeometry geometry;
    GetDiskGeometry(path, geometry);
    // Two entries per call: the basic query supplies the sector size and the extended one the
    // total, both asked with the root and not with the folder.
    EXPECT_EQ(kernel.FreeSpaceRoots, (std::vector<std::string>{"E:\\", "E:\\"})) << path;
    EXPECT_EQ(geometry.BytesPerSector, 512u);
    EXPECT_EQ(geometry.TotalBytes, 64'000'000'000u);
  }
  kernel.FreeSpaceRoots.clear();
  TDiskGeometry lower;
  GetDiskGeometry("e", lower);
  EXPECT_EQ(kernel.FreeSpaceRoots.front(), "e:\\");
  // The extended query is looked up by name on every call.
  EXPECT_EQ(kernel.Count("GetProcAddress GetDiskFreeSpaceExA"), 4);
}

TEST_F(RawDiskAccess, GeometryOnTheBasicPathMultipliesIn64Bits) {
  kernel.HasFreeSpaceEx = false;
  kernel.Drives["E:\\"] = {8, 512, 0, 1000, 0};
  // 64 * 512 * 1,048,576 is 2^35, whose low 32 bits are all zero, so a 32-bit product would report
  // an empty drive.
  kernel.Drives["F:\\"] = {64, 512, 0, 1'048'576, 0};
  TDiskGeometry small, large;
  GetDiskGeometry("E:\\", small);
  GetDiskGeometry("F:\\", large);
  EXPECT_EQ(small.BytesPerSector, 512u);
  EXPECT_EQ(small.TotalBytes, 4'096'000u);
  EXPECT_EQ(large.TotalBytes, 34'359'738'368u);
  EXPECT_EQ(kernel.Count("GetDiskFreeSpaceExA"), 0);
}

TEST_F(RawDiskAccess, GeometryOfADriveWithoutMediumIsZeroAndAnEmptyPathWritesNothing) {
  // The sevens tell the two outcomes apart: a failed query overwrites them with zeros, while an
  // empty path leaves the caller's values alone.
  TDiskGeometry none{7, 7};
  GetDiskGeometry("G:\\", none);
  EXPECT_EQ(none.BytesPerSector, 0u);
  EXPECT_EQ(none.TotalBytes, 0u);
  TDiskGeometry untouched{7, 7};
  GetDiskGeometry("", untouched);
  EXPECT_EQ(untouched.BytesPerSector, 7u);
  EXPECT_EQ(untouched.TotalBytes, 7u);
  EXPECT_TRUE(kernel.Calls.size() > 0);
}

TEST_F(RawDiskAccess, NtReadOpensPositionsReadsAndCloses) {
  kernel.Drives["E:\\"] = {8, 512, 0, 1000, 4'096'000};
  std::vector<uint8_t> buffer(2048);
  // Drives count from 1 for A, so 5 is E. Sector 1 of 512 bytes gives the seek to 512, and four
  // sectors give the read of 2048 bytes.
  EXPECT_TRUE(ReadSectors(5, 1, buffer.data(), 4));
  ASSERT_EQ(kernel.Opens.size(), 1u);
  // There is no trailing backslash: the name has to mean the volume itself, not its root
  // directory.
  EXPECT_EQ(kernel.Opens[0].Name, "\\\\.\\E:");
  // In CreateFileA's terms: GENERIC_READ, sharing for both reading and writing, and OPEN_EXISTING.
  // Sharing for writing is needed when other programs have the volume open.
  EXPECT_EQ(kernel.Opens[0].Access, 0x80000000u);
  EXPECT_EQ(kernel.Opens[0].Share, 3u);
  EXPECT_EQ(kernel.Opens[0].Disposition, 3u);
  EXPECT_EQ(kernel.Seeks, (std::vector<std::pair<int32_t, int32_t>>{{512, 0}}));
  EXPECT_EQ(kernel.ReadCounts, std::vector<uint32_t>{2048});
  EXPECT_EQ(kernel.Closes, 1);
  // The buffer started as zeros, so a filled last byte shows that the read reached the end of the
  // request.
  EXPECT_EQ(buffer[2047], 0x5A);
}

TEST_F(RawDiskAccess, NtReadHandsOverA64BitOffsetAsTwoHalves) {
  kernel.Drives["E:\\"] = {1, 4096, 0, 1, 1};
  std::vector<uint8_t> buffer(4096);
  EXPECT_TRUE(ReadSectors(5, 4'294'967'295u, buffer.data(), 1));
  const uint64_t offset = 17'592'186'040'320u;
  ASSERT_EQ(kernel.Seeks.size(), 1u);
  // The offset is 0xFFF'FFFFF000. Its low half is negative as a signed 32-bit value, so both sides
  // are compared as unsigned bits.
  EXPECT_EQ(static_cast<uint32_t>(kernel.Seeks[0].first), static_cast<uint32_t>(offset));
  EXPECT_EQ(static_cast<uint32_t>(kernel.Seeks[0].second), static_cast<uint32_t>(offset >> 32));
}

// A drive of 2^32 sectors or more: the NT read is positioned at the 64-bit
// offset, never at the sector number's low 32 bits.
TEST_F(RawDiskAccess, NtReadBeyondTwoToTheThirtyTwoSectorsIsPositionedExactly) {
  kernel.Drives["E:\\"] = {1, 512, 0, 1, 1};
  std::vector<uint8_t> buffer(1024);
  // Sector 2^32 + 5 lies at byte 2^41 + 2560: low half 2560, high half 512. With the sector cut to
  // 32 bits the high half would be 0, and the read would return sector 5 instead.
  for (const uint64_t sector : {uint64_t{1} << 32, (uint64_t{1} << 32) + 5, uint64_t{3} << 33}) {
    kernel.Seeks.clear();
    EXPECT_TRUE(ReadSectors(5, sector, buffer.data(), 2));
    const uint64_t offset = sector * 512;
    ASSERT_EQ(kernel.Seeks.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(kernel.Seeks[0].first), static_cast<uint32_t>(offset)) << sector;
    EXPECT_EQ(static_cast<uint32_t>(kernel.Seeks[0].second), static_cast<uint32_t>(offset >> 32)) << sector;
  }
}

// The 9x services take 32-bit sector numbers and 16-bit counts: a run they
// cannot name fails, unasked, instead of reading other sectors.
TEST_F(RawDiskAccess, A9xReadItsServicesCannotNameFails) {
  Use9x(10, "");
  // Large enough for the biggest request below, so a refusal has to come from the limits of the
  // services.
  std::vector<uint8_t> buffer(70'000 * 512);
  EXPECT_FALSE(ReadSectors(3, uint64_t{1} << 32, buffer.data(), 1));
  // The first sector can still be named, but the second would be 2^32: the end of the run is
  // checked as well as its start.
  EXPECT_FALSE(ReadSectors(3, (uint64_t{1} << 32) - 1, buffer.data(), 2));
  // 70,000 is above 65,535, the most a 16-bit count can hold; cut to 16 bits it would ask for
  // 4,464 sectors.
  EXPECT_FALSE(ReadSectors(3, 0, buffer.data(), 70'000));
  EXPECT_EQ(kernel.Count("DeviceIoControl"), 0);
  EXPECT_TRUE(ReadSectors(3, (uint64_t{1} << 32) - 1, buffer.data(), 1));
  ASSERT_FALSE(kernel.IoControls.empty());
  EXPECT_EQ(kernel.IoControls.back().Packet.dwStartSector, 0xFFFFFFFFu);
}

TEST_F(RawDiskAccess, NtReadFailuresGiveFalseWithoutTrying9x) {
  kernel.Drives["E:\\"] = {8, 512, 0, 1000, 4'096'000};
  std::vector<uint8_t> buffer(2048);
  kernel.ReadLimit = 1024;  // a run past the end of the volume comes back short
  // A short read counts as a failure even though 1024 bytes arrived, and the handle is closed on
  // that path too.
  EXPECT_FALSE(ReadSectors(5, 1, buffer.data(), 4));
  EXPECT_EQ(kernel.Closes, 1);
  kernel.ReadLimit = UINT64_MAX;
  kernel.ReadOk = false;
  EXPECT_FALSE(ReadSectors(5, 1, buffer.data(), 4));
  kernel.Unopenable.insert("\\\\.\\E:");
  kernel.ReadOk = true;
  EXPECT_FALSE(ReadSectors(5, 1, buffer.data(), 4));
  // The counts cover all three failures: a short read, a failed read and a volume that does not
  // open.
  EXPECT_EQ(kernel.Count("DeviceIoControl"), 0);
  EXPECT_EQ(kernel.Count("CreateFileA \\\\.\\VWIN32"), 0);
}

TEST_F(RawDiskAccess, NtReadOfADriveWithoutGeometryOpensNothing) {
  std::vector<uint8_t> buffer(512);
  // Without geometry the sector size is 0 and no byte offset can be worked out, so the call gives
  // up before opening the volume.
  EXPECT_FALSE(ReadSectors(7, 0, buffer.data(), 1));
  EXPECT_TRUE(kernel.Opens.empty());
}

TEST_F(RawDiskAccess, WinVersionNames) {
  struct TCase {
    uint32_t Minor;
    std::string ServicePack, Name;
  };
  // Spaces around the letter and its case do not matter, and "BC" is judged by its first letter.
  const std::vector<TCase> cases{
      {0, "", "Windows 95 Original"},
      {0, " C", "Windows 95 OSR2"},
      {0, "c", "Windows 95 OSR2"},
      {0, " B", "Windows 95 with Service Pack 1"},
      {0, "BC", "Windows 95 with Service Pack 1"},
      {10, "", "Windows 98"},
      {10, " A ", "Windows 98 Second Edition"},
      {90, "", "Windows ME"},
      {20, "", ""},
  };
  for (const auto& c : cases) {
    Use9x(c.Minor, c.ServicePack);
    TWinVersion version;
    // An unknown minor version still returns true; only the name stays empty.
    EXPECT_TRUE(GetWinVersion(version));
    EXPECT_EQ(version.VersionName, c.Name) << c.Minor << " '" << c.ServicePack << "'";
  }
}

TEST_F(RawDiskAccess, Windows98TriesTheFat32FormThenInt25) {
  Use9x(10, "");
  // The answers are used up in order: a set carry flag fails the first service call, a clear one
  // lets the second succeed.
  kernel.CarryAnswers = {true, false};
  std::vector<uint8_t> buffer(8 * 512);
  EXPECT_TRUE(ReadSectors(5, 100, buffer.data(), 8));
  ASSERT_EQ(kernel.IoControls.size(), 2u);
  const auto& fat32 = kernel.IoControls[0];
  EXPECT_EQ(fat32.Code, 6u);
  EXPECT_EQ(fat32.Registers.reg_EAX, 0x7305u);
  // The two forms number drives differently: the FAT32 form counts A as 1, so E is 5, while Int
  // 25h counts A as 0 and gets 4 in EAX below.
  EXPECT_EQ(fat32.Registers.reg_EDX, 5u);
  // This value in ECX says that the start, count and buffer are in the packet rather than in
  // registers.
  EXPECT_EQ(fat32.Registers.reg_ECX, 0xFFFFFFFFu);
  EXPECT_EQ(fat32.Registers.reg_ESI, 0u);
  EXPECT_EQ(fat32.Packet.dwStartSector, 100u);
  EXPECT_EQ(fat32.Packet.wSectors, 8u);
  EXPECT_EQ(fat32.Buffer, buffer.data());
  const auto& int25 = kernel.IoControls[1];
  EXPECT_EQ(int25.Code, 2u);
  EXPECT_EQ(int25.Registers.reg_EAX, 4u);
  EXPECT_EQ(int25.Registers.reg_ECX, 0xFFFFFFFFu);
  EXPECT_EQ(int25.Packet.dwStartSector, 100u);
  EXPECT_EQ(int25.Buffer, buffer.data());
  EXPECT_EQ(kernel.Opens.at(0).Name, "\\\\.\\VWIN32");
  EXPECT_EQ(kernel.Opens.at(0).Flags, 0x04000000u);
}

TEST_F(RawDiskAccess, WhichFormsEach9xVersionTries) {
  struct TCase {
    uint32_t Minor;
    std::string ServicePack;
    std::vector<uint32_t> Codes;
  };
  // No carry is scripted, so the first form tried succeeds and each list holds that form alone: 6
  // is the FAT32 form, 2 is Int 25h.
  const std::vector<TCase> cases{
      {0, "", {2}}, {0, "B", {2}}, {0, "c", {6}}, {90, "", {6}}, {10, "A", {6}},
  };
  for (const auto& c : cases) {
    Use9x(c.Minor, c.ServicePack);
    kernel.IoControls.clear();
    std::vector<uint8_t> buffer(512);
    EXPECT_TRUE(ReadSectors(3, 0, buffer.data(), 1));
    std::vector<uint32_t> codes;
    for (const auto& call : kernel.IoControls) codes.push_back(call.Code);
    EXPECT_EQ(codes, c.Codes) << c.Minor << " '" << c.ServicePack << "'";
  }
}

TEST_F(RawDiskAccess, ManyReadsOpenVWin32Once) {
  Use9x(10, "");
  std::vector<uint8_t> buffer(512);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ReadSectors(3, static_cast<uint32_t>(i), buffer.data(), 1));
  // The device handle is kept between reads, unlike the NT volume handle, which is closed after
  // each one. A count of one also requires that no handle from an earlier test is still held.
  EXPECT_EQ(kernel.Count("CreateFileA \\\\.\\VWIN32"), 1);
}

TEST_F(RawDiskAccess, AFailedVWin32OpenIsTriedAgainAndACarryIsAFailure) {
  Use9x(0, "");
  kernel.Unopenable.insert("\\\\.\\VWIN32");
  std::vector<uint8_t> buffer(512);
  EXPECT_FALSE(ReadSectors(3, 0, buffer.data(), 1));
  EXPECT_FALSE(ReadSectors(3, 0, buffer.data(), 1));
  // A failed open is not remembered: the second read tries again, so the device can still be used
  // once it becomes available.
  EXPECT_EQ(kernel.Count("CreateFileA \\\\.\\VWIN32"), 2);
  kernel.Unopenable.clear();
  // The original Windows 95 has only the Int 25h form, so one set carry flag leaves nothing to
  // fall back on.
  kernel.CarryAnswers = {true};
  EXPECT_FALSE(ReadSectors(3, 0, buffer.data(), 1));
}

TEST_F(RawDiskAccess, Win32sReadsNothing) {
  kernel.PlatformId = 0;
  std::vector<uint8_t> buffer(512);
  EXPECT_FALSE(ReadSectors(3, 0, buffer.data(), 1));
  EXPECT_TRUE(kernel.Opens.empty());
  // The platform is checked here as well, so a direct call cannot get round the refusal in
  // ReadSectors.
  EXPECT_FALSE(OpenVWin32Device());
}

}  // namespace

// The POSIX volume over a real image file, read through the disk buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "DiskBuffer.h"
#include "FileVolume.h"
#include "Globals.h"
#include "OpenVolume.h"
#include "SourceDevice.h"
#include "TestVolumes.h"

namespace {

TEST(FileVolume, AnImageReadsBackExactlyThroughTheBuffer) {
  const std::string image = TemporaryFolder("file-volume") + "/image.img";
  std::vector<uint8_t> bytes = Pattern(30 * 1024 * 1024 + 300);  // a partial last sector too
  std::mt19937_64 random(7);
  for (size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<uint8_t>(random());
  WriteFileBytes(image, bytes);

  for (uint32_t sectorSize : {512u, 4096u}) {
    TDiskBuffer buffer(image, ScanWindowSize, sectorSize);
    const uint64_t whole = bytes.size() / sectorSize * sectorSize;
    EXPECT_EQ(buffer.TotalSectors(), static_cast<int64_t>(bytes.size() / sectorSize));
    for (int i = 0; i < 200; ++i) {
      const uint64_t offset = random() % (bytes.size() + 1000);
      const uint32_t count = i % 10 == 0 ? 25'000'000 : static_cast<uint32_t>(random() % 70000);
      const TBuffData got = buffer.GetBytes(count, static_cast<int64_t>(offset));
      ASSERT_EQ(got.size(), count);
      for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = offset + k;
        ASSERT_EQ(got[k], at < whole ? bytes[at] : 0) << "byte " << at << ", sectors of " << sectorSize;
      }
    }
  }
}

TEST(FileVolume, OpensReadOnlyAndNamesWhatFails) {
  const std::string folder = TemporaryFolder("file-volume-errors");
  WriteFileBytes(folder + "/image.img", std::vector<uint8_t>(8192, 1));
  TFileVolume volume(folder + "/image.img", 0);
  EXPECT_EQ(volume.Geometry().BytesPerSector, 512u);
  EXPECT_EQ(volume.Geometry().TotalBytes, 8192u);
  std::vector<uint8_t> sectors(3 * 512);
  EXPECT_TRUE(volume.ReadSectors(13, 3, sectors.data()));
  EXPECT_FALSE(volume.ReadSectors(14, 3, sectors.data()));  // runs past the end

  const std::vector<std::pair<std::string, uint32_t>> failing{
      {folder + "/missing.img", 0}, {folder, 0}, {folder + "/image.img", 1000}};
  for (const auto& [path, sectorSize] : failing) {
    try {
      TFileVolume bad(path, sectorSize);
      ADD_FAILURE() << path << " opened";
    } catch (const TVolumeError& error) {
      const std::string text = error.what();
      EXPECT_TRUE(text.find(path) != std::string::npos || text.find("1000") != std::string::npos) << text;
    }
  }
}

// An image named by its absolute path (on Windows one that starts with a
// drive letter, Z:\... under Wine) is read as the file, not as the drive, and
// a folder beside it is not taken for the drive being scanned.
TEST(FileVolume, AnImageByItsAbsolutePathIsTheFile) {
  const std::string folder = TemporaryFolder("file-volume-absolute");
  WriteFileBytes(folder + "/image.img", std::vector<uint8_t>(16384, 2));
  const std::string absolute = std::filesystem::absolute(folder + "/image.img").string();
  const std::unique_ptr<TVolume> volume = OpenVolume(absolute, 0);
  EXPECT_EQ(volume->Geometry().TotalBytes, 16384u) << absolute;
  EXPECT_FALSE(IsFolderOnSourceDrive(std::filesystem::absolute(folder).string(), absolute)) << absolute;
}

}  // namespace

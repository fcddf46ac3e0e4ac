// A volume of more than 2^32 sectors scans to its end. Reading 2 TiB takes
// minutes even from memory, so this runs only when MELODRIFT_LONG_TESTS=1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CardImage.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

TEST(LargeVolume, AnImageOverTwoTebibytesScansToItsEnd) {
  const char* wanted = std::getenv("MELODRIFT_LONG_TESTS");
  if (wanted == nullptr || std::string(wanted) != "1") GTEST_SKIP() << "set MELODRIFT_LONG_TESTS=1 to run";
  // A sparse file; on tmpfs its holes read fast, elsewhere they may not.
  const std::string folder = fs::is_directory("/dev/shm") ? "/dev/shm" : TemporaryFolder("large");
  const std::string image = folder + "/melodrift-large-" + std::to_string(getpid()) + ".img";
  const uint64_t twoTiB = uint64_t{1} << 41;
  const uint64_t songAt = twoTiB + (uint64_t{1} << 20);  // sector 2^32 + 2048
  const std::vector<uint8_t> song = Song("mpeg1-128k-id3v1.mp3");
  {
    std::ofstream out(image, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(songAt));
    out.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  }
  fs::resize_file(image, twoTiB + (uint64_t{8} << 20));

  std::string out, err;
  const int status = RunCli("scan " + image + " --json", &out, &err);
  fs::remove(image);
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(out.find("\"total_sectors\": " + std::to_string((twoTiB + (uint64_t{8} << 20)) / 512)), std::string::npos)
      << out;
  EXPECT_NE(out.find("\"start_byte\": " + std::to_string(songAt)), std::string::npos) << out;
  EXPECT_NE(out.find("\"size\": " + std::to_string(song.size())), std::string::npos) << out;
}

}  // namespace

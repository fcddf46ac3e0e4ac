// New files that take a name only when complete and never one that is
// taken, however many writers race for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "PlainFile.h"
#include "RecoveredFileWriter.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class NewFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { plainfile::AllowUnnamedFiles(GetParam()); }
  void TearDown() override { plainfile::AllowUnnamedFiles(true); }
};

// Eight recoveries into one folder at once, all of a file named alike: each
// gets a name of its own and keeps its own bytes; an earlier file stays.
TEST_P(NewFiles, WritersRacingForOneNameEachGetTheirOwn) {
  const std::string folder = TestFolder();
  const std::string path = (fs::path(folder) / "RECOVEREDFILE0.MP3").string();
  WriteFileBytes(path, {9, 9, 9});
  constexpr int Writers = 8;
  std::vector<TSaveResult> results(Writers);
  std::vector<std::thread> threads;
  for (int w = 0; w < Writers; ++w) {
    threads.emplace_back([&, w] {
      std::vector<uint8_t> card(4 << 20, static_cast<uint8_t>(w + 1));
      TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::move(card), 512), ScanWindowSize);
      TFileFound found;
      found.FileType = {"MP3", "MP3 Music File"};
      found.StartByte = 512;
      found.FileSize = 1'500'000;
      results[w] = WriteRecoveredFile(buffer, found, path);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> names;
  for (int w = 0; w < Writers; ++w) {
    ASSERT_TRUE(results[w].Written) << results[w].Error;
    names.insert(fs::path(results[w].Path).filename().string());
    EXPECT_EQ(ReadFileBytes(results[w].Path), std::vector<uint8_t>(1'500'000, static_cast<uint8_t>(w + 1)));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(Writers));
  std::vector<std::string> expected{"RECOVEREDFILE0.MP3"};
  for (int copy = 2; copy <= Writers + 1; ++copy) expected.push_back("RECOVEREDFILE0 (" + std::to_string(copy) + ").MP3");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(folder), expected);
  EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{9, 9, 9}));
}

// A new file that is never published leaves nothing behind, named or not.
TEST_P(NewFiles, AnUnpublishedFileLeavesNothing) {
  const std::string folder = TestFolder();
  {
    plainfile::TNewFile file(folder, "RECOVEREDFILE0.MP3");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Unnamed(), GetParam() && Entries(folder).empty());
    const std::vector<uint8_t> bytes(100'000, 7);
    ASSERT_TRUE(plainfile::WriteAll(file.File(), bytes.data(), bytes.size()));
  }
  EXPECT_TRUE(Entries(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(, NewFiles, ::testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "UnnamedWhereAllowed" : "HiddenNames"; });

}  // namespace

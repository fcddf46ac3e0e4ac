// The recovery unit both front ends call: the folder check, the names, the
// writes in the order chosen, and a result for every chosen file.
#include <gtest/gtest.h>

#include <filesystem>

#include "RecordingView.h"
#include "Recovery.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

// Runs a batch recovery from an 8 MiB patterned image held in memory and compares the files on
// disk with the image bytes they came from. The fixture makes up its own list of found files, so
// no scan is run; a file's number is its index in that list. The tests check what is returned,
// what the callback hears and what the folder holds afterwards. The scanner is given the bar and
// the list, so they stand before it and outlive it. The folder check is also tested alone, without
// the fixture.
class Recovery : public ::testing::Test {
 protected:
  std::string folder = TestFolder();
  std::vector<uint8_t> image = Pattern(8 << 20);
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner{std::make_unique<TMemoryVolume>(image, 512), bar, list};
  // Every range has to end inside the image, since Expected copies without a bounds check: the
  // last one ends at 6,291,456 + 2,000,000 = 8,291,456 of 8,388,608 bytes.
  TRecoveredFiles files{Found("MP3", 512, 1'100'000), Found("M4A", 3 << 20, 1'300'000),
                        Found("MP3", 5 << 20, 1'050'000), Found("M4A", 6 << 20, 2'000'000)};

  static TFileFound Found(const std::string& Extension, int64_t Start, uint32_t Size) {
    TFileFound found;
    found.FileType = {Extension, Extension == "MP3" ? "MP3 Music File" : "Ipod / ITunes AAC M4A File"};
    found.StartByte = Start;
    found.FileSize = Size;
    return found;
  }
  std::vector<uint8_t> Expected(const TFileFound& Found) const {
    return {image.begin() + Found.StartByte, image.begin() + Found.StartByte + Found.FileSize};
  }
  std::vector<std::string> Names(const std::string& Folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before a test compares them.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Recovery, WritesTheChosenFilesUnderTheirNumbersInTheOrderGiven) {
  std::vector<uint64_t> heard;
  // Choosing 3 before 1 tells the given order from a sorted one, both in the returned items and in
  // the calls to the callback.
  const auto items = RecoverFiles(scanner, files, {3, 1}, TRecoveryOptions{folder},
                                  [&](const TRecoveredItem& Item) { heard.push_back(Item.Number); });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(heard, (std::vector<uint64_t>{3, 1}));
  EXPECT_EQ(items[0].Path, (fs::path(folder) / "RECOVEREDFILE3.M4A").string());
  EXPECT_EQ(items[1].Path, (fs::path(folder) / "RECOVEREDFILE1.M4A").string());
  for (const TRecoveredItem& item : items) {
    EXPECT_TRUE(item.Result.Written) << item.Result.Error;
    EXPECT_EQ(ReadFileBytes(item.Path), Expected(files[item.Number])) << item.Path;
  }
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"RECOVEREDFILE1.M4A", "RECOVEREDFILE3.M4A"}));
  EXPECT_EQ(RecoveredFileName(0, files[0]), "RECOVEREDFILE0.MP3");
}

TEST_F(Recovery, AFolderThatFailsItsCheckGetsNoFileAndEachSaysWhy) {
  WriteFileBytes(folder + "/plain-file", {1});
  // A path that does not exist, a path that is an ordinary file, and an empty path.
  for (const std::string& bad : {folder + "/missing", folder + "/plain-file", std::string()}) {
    size_t heard = 0;
    const auto items = RecoverFiles(scanner, files, {0, 2}, TRecoveryOptions{bad},
                                    [&](const TRecoveredItem&) { ++heard; });
    // A refused folder still yields one item and one callback call per chosen file, so a front end
    // can account for each of them.
    ASSERT_EQ(items.size(), 2u) << bad;
    EXPECT_EQ(heard, 2u);
    for (const TRecoveredItem& item : items) {
      EXPECT_FALSE(item.Result.Written) << bad;
      EXPECT_NE(item.Result.Error.find("cannot write to the folder"), std::string::npos) << item.Result.Error;
    }
  }
  // The file put there by the test is still alone: the refused batches left nothing in the parent
  // folder, and did not create "missing" either.
  EXPECT_EQ(Names(folder), std::vector<std::string>{"plain-file"});
}

TEST(OutputFolderCheck, SaysWhatIsWrongFirst) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  WriteFileBytes(image, std::vector<uint8_t>(4096, 0));
  EXPECT_EQ(CheckOutputFolder("", image).Problem, TFolderProblem::NotWritable);
  const TFolderCheck missing = CheckOutputFolder(folder + "/missing", image);
  EXPECT_EQ(missing.Problem, TFolderProblem::NotWritable);
  EXPECT_EQ(missing.Reason, "not a folder");
  // An image file is never the folder's drive, and no source is no drive.
  EXPECT_TRUE(CheckOutputFolder(folder, image).Ok());
  EXPECT_TRUE(CheckOutputFolder(folder, "").Ok());
}

}  // namespace

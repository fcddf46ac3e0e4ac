/*
 * Runs whole scans over images in memory, and saves files from such images to a real folder. The
 * scan tests place streams at chosen sectors, let the scan finish, then read what the recording
 * bar, the list and the trace took down; the expected values follow from sector arithmetic. The
 * save tests skip scanning: they describe a found file by start and size and compare the written
 * bytes with the image. A last test looks at the progress range alone, on a volume too large to
 * hold in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Mp3Frames.h"
#include "RecoveredFileWriter.h"
#include "RecordingView.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

// One complete scan: the constructor does not return until RunScan has, so a test reads only final
// results. The scanner uses the bar, the list and the trace, and its callback holds this object's
// address, so a TScan must stay where it was built. Scanner is declared after those three and is
// therefore destroyed before them.
struct TScan {
  TRecordingBar Bar;
  TRecordingList List;
  std::ostringstream Trace;
  std::unique_ptr<TScanHardDisk> Scanner;
  int Finished = 0;

  TScan(std::vector<uint8_t> Image, uint32_t SectorSize = 512) {
    // Cuts the image down to whole sectors: 1000 bytes become one sector of 512.
    Image.resize(Image.size() / SectorSize * SectorSize);
    Scanner = std::make_unique<TScanHardDisk>(std::make_unique<TMemoryVolume>(std::move(Image), SectorSize), Bar, List);
    Scanner->SetTraceOutput(&Trace);
    Scanner->OnScanFinished = [this](TScanHardDisk&) { ++Finished; };
    Scanner->RunScan();
  }
  const TRecoveredFiles& Files() const { return Scanner->GetRecoveredFiles(); }
};

std::vector<uint8_t> Image(size_t Bytes) { return std::vector<uint8_t>(Bytes, 0); }

// The sizes give volumes of 0, 1 and 1 sectors. Passes begin at sector 1, so there is nothing to
// visit, yet the bar still goes to its start and its end and the finish is announced once.
TEST(Scanner, TinyVolumesRunNoPass) {
  for (size_t bytes : {0, 512, 1000}) {
    TScan scan(Image(bytes));
    EXPECT_EQ(scan.Finished, 1);
    EXPECT_TRUE(scan.Files().empty());
    EXPECT_EQ(scan.Bar.Min, 1);
    EXPECT_EQ(scan.Bar.Positions, (std::vector<int64_t>{1, scan.Bar.MaxValue}));
    EXPECT_EQ(scan.Trace.str(), "");
  }
}

TEST(Scanner, ProgressMovesEveryThousandPasses) {
  TScan short_(Image(1001 * 512));  // sectors 1..1000: 1,000 passes
  // The position moves at passes 1001, 2001 and so on, which 1,000 passes do not reach; the 1001
  // here is the closing move to the sector count. The trace shows just the moves in between, so it
  // stays empty.
  EXPECT_EQ(short_.Bar.Positions, (std::vector<int64_t>{1, 1001}));
  EXPECT_EQ(short_.Trace.str(), "");

  TScan long_(Image(3002 * 512));  // 3,001 passes
  EXPECT_EQ(long_.Bar.Positions, (std::vector<int64_t>{1, 1001, 2001, 3001, 3002}));
  EXPECT_EQ(long_.Trace.str(), "1001\n2001\n3001\n");
}

// A 3,000,000-byte stream at sector 2048: row 1, 2929 kb, start byte 1048576,
// and the scan goes on at sector 7,908, which the 3,001st pass shows: passes
// 1..2048 are sectors 1..2048, pass 2049 is sector 7908.
TEST(Scanner, AFoundFileIsListedAndSkippedWhole) {
  std::vector<uint8_t> image = Image(20000 * 512);
  Place(image, 2048 * 512, Mp3Stream(3'000'000));
  TScan scan(image);
  ASSERT_EQ(scan.List.Rows.size(), 1u);
  EXPECT_EQ(scan.List.Rows[0], (std::array<std::string, 4>{"1", "MP3 Music File", "2929", "1048576"}));
  // The list is scrolled by row index, which counts from 0, while the row's caption counts from 1.
  EXPECT_EQ(scan.List.Scrolled, std::vector<int64_t>{0});
  std::string expected = "1001\n2001\n";
  // 3,000,000 bytes touch 5,860 sectors, and 2048 + 5860 = 7908. Pass 3001 is 952 passes after
  // 2049 and so shows sector 8860; the last line of the trace is 19860.
  for (uint64_t pass = 3001; 7908 + pass - 2049 < 20000; pass += 1000)
    expected += std::to_string(7908 + pass - 2049) + "\n";
  EXPECT_EQ(scan.Trace.str(), expected);
}

TEST(Scanner, FilesAreNumberedInTheOrderFoundAndJumpsAreExact) {
  std::vector<uint8_t> image = Image(40000 * 512);
  // 4,096 whole sectors: frames and an ID3v1 tag, which ends the stream.
  std::vector<uint8_t> tagged = Mp3Stream(2'097'152 - 128);
  tagged.resize(2'097'152, 0);
  // An ID3v1 tag is the last 128 bytes and starts with "TAG". With it the first file fills exactly
  // 4,096 sectors, so a jump one sector too long would step over the start of the next stream.
  std::copy_n("TAG", 3, tagged.end() - 128);
  Place(image, 100 * 512, tagged);
  Place(image, (100 + 4096) * 512, Mp3Stream(1'500'000));  // right behind it
  Place(image, 30000 * 512, Mp3Stream(1'200'000));
  TScan scan(image);
  ASSERT_EQ(scan.Files().size(), 3u);
  EXPECT_EQ(scan.Files()[0].StartByte, 100 * 512);
  EXPECT_EQ(scan.Files()[1].StartByte, (100 + 4096) * 512);
  EXPECT_EQ(scan.Files()[2].StartByte, 30000 * 512);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scan.List.Rows[i][0], std::to_string(i + 1));
}

TEST(Scanner, AJumpPastTheEndEndsTheScan) {
  std::vector<uint8_t> image = Image(5000 * 512);
  Place(image, 2000 * 512, Mp3Stream(3'000'000));
  // Brings the volume back to 5,000 sectors, leaving 1,536,000 bytes of the stream on it.
  image.resize(5000 * 512);  // the stream runs past the volume's end
  TScan scan(image);
  ASSERT_EQ(scan.Files().size(), 1u);
  // 102 frames of 418 bytes, then frames of 417: the last one whose header
  // lies on the volume starts at 1,535,913.
  EXPECT_EQ(scan.Files()[0].FileSize, 1'535'913u + 417);
  // The last frame is counted whole although only 87 of its bytes are on the volume. The file
  // therefore spans 3,001 sectors and the jump leads to sector 5001, but the bar must still close
  // at 5000.
  EXPECT_EQ(scan.Bar.Positions.back(), 5000);
  EXPECT_EQ(scan.Finished, 1);
}

// Fixture for saving single files out of a 60 MiB pattern. Each scanner gets its volume built from
// the image, which stays here for comparison.
class SaveFile : public ::testing::Test {
 protected:
  std::string folder = TestFolder();
  std::vector<uint8_t> image = Pattern(60 * 1024 * 1024);
  TRecordingBar bar;
  TRecordingList list;

  std::unique_ptr<TScanHardDisk> Scanner() {
    return std::make_unique<TScanHardDisk>(std::make_unique<TMemoryVolume>(image, 512), bar, list);
  }
  static TFileFound Found(int64_t Start, uint32_t Size) {
    TFileFound found;
    found.FileType = {"MP3", "MP3 Music File"};
    found.StartByte = Start;
    found.FileSize = Size;
    return found;
  }
  // Bytes past the end of the image are expected as zeros, so a saved file has its full stated
  // size even where the volume has run out.
  std::vector<uint8_t> Expected(int64_t Start, uint32_t Size) const {
    std::vector<uint8_t> bytes(Size, 0);
    for (uint32_t i = 0; i < Size && Start + i < static_cast<int64_t>(image.size()); ++i) bytes[i] = image[Start + i];
    return bytes;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// An earlier recovery (from another card, say) keeps its files: a new file
// takes the next free numbered name, and says which.
TEST_F(SaveFile, WritesTheVolumesBytesAndNeverReplacesAnExistingFile) {
  auto scanner = Scanner();
  const std::string path = folder + "/RECOVEREDFILE0.MP3";
  const std::vector<uint8_t> earlier(3'000'000, 0x77);
  WriteFileBytes(path, earlier);
  fs::create_directory(folder + "/RECOVEREDFILE0 (2).MP3");  // a folder stands at the next name
  // 1,234,567 is no multiple of 512: the last sector gives only 135 bytes, and the rest of it must
  // not reach the file. The name (2) counts as taken although a folder, not a file, holds it.
  const TSaveResult result = scanner->SaveFile(Found(3 * 512, 1'234'567), path);
  EXPECT_TRUE(result.Written) << result.Error;
  EXPECT_EQ(result.Path, (fs::path(folder) / "RECOVEREDFILE0 (3).MP3").string());
  EXPECT_EQ(result.DamagedSectors, 0u);
  EXPECT_EQ(ReadFileBytes(result.Path), Expected(3 * 512, 1'234'567));
  EXPECT_EQ(ReadFileBytes(path), earlier);
  EXPECT_EQ(Names(), (std::vector<std::string>{"RECOVEREDFILE0 (2).MP3", "RECOVEREDFILE0 (3).MP3", "RECOVEREDFILE0.MP3"}));
  // The number goes before the last extension only, so the dot inside "b.c" stays part of the
  // name.
  EXPECT_EQ(NumberedPath((fs::path("a") / "b.c.MP3").string(), 12), (fs::path("a") / "b.c (12).MP3").string());
}

TEST_F(SaveFile, AFileLongerThanAWindowAndOnePastTheEnd) {
  auto scanner = Scanner();
  const uint32_t long_ = 45'000'000;  // two windows and more
  EXPECT_TRUE(scanner->SaveFile(Found(512, long_), folder + "/long.M4A").Written);
  EXPECT_EQ(ReadFileBytes(folder + "/long.M4A"), Expected(512, long_));
  // Ten sectors, 5,120 bytes, are real here; the other 1,994,880 bytes of the file must be zeros.
  const int64_t nearEnd = static_cast<int64_t>(image.size()) - 10 * 512;
  EXPECT_TRUE(scanner->SaveFile(Found(nearEnd, 2'000'000), folder + "/end.MP3").Written);
  const std::vector<uint8_t> end = ReadFileBytes(folder + "/end.MP3");
  ASSERT_EQ(end.size(), 2'000'000u);
  EXPECT_EQ(end, Expected(nearEnd, 2'000'000));
}

TEST_F(SaveFile, AFailureIsReportedAndLeavesNothingBehind) {
  auto scanner = Scanner();
  // The parent folder does not exist. Saving reports the system's error and does not create the
  // folder, as the empty listing below shows.
  const TSaveResult gone = scanner->SaveFile(Found(512, 2'000'000), folder + "/missing/RECOVEREDFILE1.MP3");
  EXPECT_FALSE(gone.Written);
  EXPECT_NE(gone.Error.find("No such file"), std::string::npos) << gone.Error;
  EXPECT_TRUE(Names().empty());
}

// A link planted at the name, by someone who hopes the program (which may run
// as root) writes through it, is left as it is: the file takes the next name.
TEST_F(SaveFile, ALinkPlantedAtTheNameIsPassedByNotFollowed) {
  auto scanner = Scanner();
  const std::string victim = folder + "/victim";
  WriteFileBytes(victim, {1, 2, 3});
  std::error_code noLinks;
  fs::create_symlink(victim, folder + "/RECOVEREDFILE3.MP3", noLinks);
  // Some systems or accounts cannot create symbolic links; the test is then skipped, not failed.
  if (noLinks) GTEST_SKIP() << "no symbolic links here: " << noLinks.message();
  // This link's target does not exist. A check that follows links would take the name for free,
  // and writing through it would create "dangling", so the link itself has to count as occupying
  // the name.
  fs::create_symlink(folder + "/dangling", folder + "/RECOVEREDFILE3 (2).MP3");
  const TSaveResult result = scanner->SaveFile(Found(512, 1'100'000), folder + "/RECOVEREDFILE3.MP3");
  EXPECT_TRUE(result.Written);
  EXPECT_EQ(result.Path, (fs::path(folder) / "RECOVEREDFILE3 (3).MP3").string());
  EXPECT_EQ(ReadFileBytes(victim), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists(folder + "/dangling"));
  EXPECT_TRUE(fs::is_symlink(folder + "/RECOVEREDFILE3.MP3"));
  EXPECT_EQ(ReadFileBytes(result.Path), Expected(512, 1'100'000));
}

TEST(Scanner, VolumesOfTwoToTheThirtyTwoSectorsAndMoreCountInFull) {
  TRecordingBar bar;
  TRecordingList list;
  // 4,294,967,301 sectors: kept in 32 bits, the count would come out as 5. The volume is given its
  // length separately from its empty data, and no scan is run, since the bar's range is already
  // set once the scanner is constructed.
  const int64_t sectors = (int64_t{1} << 32) + 5;
  TScanHardDisk scanner(std::make_unique<TMemoryVolume>(std::vector<uint8_t>(), 512, sectors * 512), bar, list);
  EXPECT_EQ(bar.MaxValue, sectors);
  EXPECT_EQ(bar.Min, 1);
}

}  // namespace

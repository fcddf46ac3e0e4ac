// Recoveries interrupted by real signals: Ctrl-C (SIGINT), SIGTERM and a
// closed terminal's SIGHUP end the program promptly with the conventional
// status, say what was finished, and leave no partial file under any name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "CardImage.h"
#include "Interrupt.h"
#include "PlainFile.h"
#include "RecordingView.h"
#include "Recovery.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t LongFileSize = 600'000'000;

// A sparse image holding a song at sector 2048 and, behind it, an M4A whose
// mdat makes it 600 MB long: long enough to be interrupted while written.
std::string ImageWithALongFile(const std::string& Folder) {
  const std::string path = Folder + "/card.img";
  std::vector<uint8_t> head(2048 * 512);
  const std::vector<uint8_t> song = Song("mpeg1-128k-id3v1.mp3");
  head.insert(head.end(), song.begin(), song.end());
  head.resize((head.size() / 512 + 8) * 512, 0);
  const uint32_t mdat = static_cast<uint32_t>(LongFileSize - 24);
  for (const uint8_t b : std::vector<uint8_t>{0, 0, 0, 24, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0, 'M',
                                               '4', 'A', ' ', 'i', 's', 'o', 'm', uint8_t(mdat >> 24),
                                               uint8_t(mdat >> 16), uint8_t(mdat >> 8), uint8_t(mdat), 'm', 'd', 'a',
                                               't'})
    head.push_back(b);
  WriteFileBytes(path, head);
  fs::resize_file(path, head.size() + LongFileSize + (1 << 20));
  return path;
}

// Whether process Pid is writing the long file into Folder: it has a file
// open there (named or not yet named) that has grown past any song.
bool WritesTheLongFileInto(pid_t Pid, const std::string& Folder) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (error || target.rfind(Folder + "/", 0) != 0) continue;
    const auto size = fs::file_size(fd.path(), error);  // follows the link to the open file
    if (!error && size > 20'000'000) return true;
  }
  return false;
}

struct TInterrupted {
  int Status = 0;
  std::string Out, Err;
};

// Starts melodrift-cli recover, waits until it writes the long file, signals it,
// and waits for its end.
TInterrupted RecoverAndInterrupt(const std::string& Image, const std::string& Out, int Signal) {
  const std::string folder = fs::path(Out).parent_path().string();
  const std::string command = "exec " + MELODRIFT_SETTING(MELODRIFT_CLI) + " recover '" + Image + "' --output '" +
                              Out + "' --files 0,1 >'" + folder + "/stdout' 2>'" + folder + "/stderr'";
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!WritesTheLongFileInto(child, Out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(child, Signal);
  const auto sent = std::chrono::steady_clock::now();
  TInterrupted result;
  waitpid(child, &result.Status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3)) << "not promptly";
  const auto text = [](const std::string& Path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(Path);
    return std::string(bytes.begin(), bytes.end());
  };
  result.Out = text(folder + "/stdout");
  result.Err = text(folder + "/stderr");
  return result;
}

std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectInterruptedCleanly(const std::string& Image, const std::string& Out) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const auto& entry : fs::directory_iterator(Out)) fs::remove_all(entry.path());
    const TInterrupted run = RecoverAndInterrupt(Image, Out, signal);
    ASSERT_TRUE(WIFSIGNALED(run.Status)) << strsignal(signal) << ": " << run.Err;
    EXPECT_EQ(WTERMSIG(run.Status), signal);
    EXPECT_NE(run.Err.find("interrupted; 1 of 2 chosen files written, nothing partial left"), std::string::npos)
        << strsignal(signal) << ": " << run.Err;
    EXPECT_NE(run.Out.find("written: " + Out + "/RECOVEREDFILE0.MP3"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("NOT written: " + Out + "/RECOVEREDFILE1.M4A: stopped before it was complete"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(Entries(Out), std::vector<std::string>{"RECOVEREDFILE0.MP3"}) << strsignal(signal);
    EXPECT_EQ(ReadFileBytes(Out + "/RECOVEREDFILE0.MP3"), Song("mpeg1-128k-id3v1.mp3"));
  }
}

TEST(Interrupt, ARecoveryInterruptedBySignalsLeavesNoPartialFile) {
  const std::string folder = TestFolder();
  const std::string image = ImageWithALongFile(folder);
  fs::create_directory(folder + "/out");
  ExpectInterruptedCleanly(image, folder + "/out");
}

// FAT, what cards and sticks a user recovers onto mostly use, has no unnamed
// files: there the file being written has a hidden name, removed when the
// run is interrupted. Needs a loop mount (root); skipped elsewhere.
TEST(Interrupt, OnAFatFolderTheHiddenFileIsRemovedToo) {
  const std::string folder = TestFolder();
  const std::string image = ImageWithALongFile(folder);
  const std::string fat = folder + "/fat.img", out = folder + "/out";
  fs::create_directory(out);
  if (RunCommand("mkfs.vfat -C '" + fat + "' 800000 >/dev/null 2>&1 && mount -o loop '" + fat + "' '" + out +
                 "' 2>/dev/null") != 0)
    GTEST_SKIP() << "no FAT file system can be mounted here";
  ExpectInterruptedCleanly(image, out);
  RunCommand("umount '" + out + "'");
}

// In this process, with new files given hidden names as on FAT: a signal that
// arrives while a file is written stops it at once; its hidden file goes.
TEST(Interrupt, TheFileBeingWrittenIsGivenUpAndItsHiddenNameRemoved) {
  const std::string folder = TestFolder();
  plainfile::AllowUnnamedFiles(false);
  // A volume that raises SIGTERM once the file has been read a little way.
  class TSignallingVolume : public TMemoryVolume {
   public:
    using TMemoryVolume::TMemoryVolume;
    bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override {
      if (First > 200'000 && !FRaised) {
        FRaised = true;
        std::raise(SIGTERM);
      }
      return TMemoryVolume::ReadSectors(First, Count, Dest);
    }

   private:
    bool FRaised = false;
  };
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::make_unique<TSignallingVolume>(std::vector<uint8_t>(), 512, uint64_t{400} << 20),
                        bar, list, TBufferOptions{false, false});
  TStopRequest stop;
  scanner.SetStopRequest(&stop);
  TFileFound found;
  found.FileType = {"M4A", "Ipod / ITunes AAC M4A File"};
  found.StartByte = 512;
  found.FileSize = 300'000'000;
  {
    const TInterruptGuard interrupts(stop);
    const auto items = RecoverFiles(scanner, {found, found}, {0, 1}, TRecoveryOptions{folder});
    EXPECT_EQ(interrupts.Signal(), SIGTERM);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].Result.Written);
    EXPECT_EQ(items[0].Result.Error, "stopped before it was complete");
  }
  plainfile::AllowUnnamedFiles(true);
  EXPECT_EQ(stop.Level(), TStopLevel::Now);
  EXPECT_TRUE(Entries(folder).empty());
}

// Ctrl-C while the thorough search rejoins split songs (its second pass,
// which reads here and there): heard at once, the pass ends, and what the
// first pass found is kept.
TEST(Interrupt, CtrlCDuringTheRejoiningPassEndsItAtOnce) {
  // Two copies of a song in pieces whose rest lies before their heads, so
  // the second pass has volume-wide sweeps to make.
  std::vector<uint8_t> image(64 * 512, 0);
  const std::vector<uint8_t> song = Song("long-320k.mp3");
  for (int copy = 0; copy < 2; ++copy) {
    const size_t half = song.size() / 2 / 4096 * 4096;
    image.insert(image.end(), song.begin() + static_cast<std::ptrdiff_t>(half), song.end());
    image.resize((image.size() / 512 + 64) * 512, 0);
    image.insert(image.end(), song.begin(), song.begin() + static_cast<std::ptrdiff_t>(half));
    image.resize((image.size() / 512 + 64) * 512, 0);
  }
  image.resize(image.size() + (32 << 20), 0);
  // Raises SIGINT at the first read of the second pass.
  class TSignallingVolume : public TMemoryVolume {
   public:
    using TMemoryVolume::TMemoryVolume;
    bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override {
      if (Raised) ++ReadsAfter;
      if (!Raised && SecondPass) {
        Raised = true;
        std::raise(SIGINT);
      }
      return TMemoryVolume::ReadSectors(First, Count, Dest);
    }
    std::atomic<bool> SecondPass{false};
    bool Raised = false;
    uint64_t ReadsAfter = 0;
  };
  auto volume = std::make_unique<TSignallingVolume>(std::move(image), 512);
  TSignallingVolume* reads = volume.get();
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::move(volume), bar, list);
  scanner.SetTraceOutput(nullptr);
  scanner.SetMode(TScanMode::Thorough);
  TStopRequest stop;
  scanner.SetStopRequest(&stop);
  scanner.OnFirstPassDone = [reads] { reads->SecondPass = true; };
  {
    const TInterruptGuard interrupts(stop);
    scanner.RunScan();
    EXPECT_EQ(interrupts.Signal(), SIGINT);
  }
  ASSERT_TRUE(reads->Raised);
  EXPECT_TRUE(scanner.StoppedRejoining());
  // The join under way walks on to its next look at the stop request (a
  // few thousand frames, some dozens of reads); the whole pass makes over
  // two thousand reads here.
  EXPECT_LT(reads->ReadsAfter, 200u);
  EXPECT_EQ(scanner.RejoinFigures().Rebuilt, 0u);
}

}  // namespace

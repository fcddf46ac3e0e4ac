// Links planted in the output folder, by someone who hopes the program (which
// may run as root) writes through them: the probe file and the temporary file
// are created new, never through a link, and the targets stay untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "OutputFolder.h"
#include "RecordingView.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

TEST(UnsafeFolder, AProbeNameTakenByALinkIsPassedBy) {
  const std::string folder = TemporaryFolder("probe-link");
  WriteFileBytes(folder + "/victim", {1, 2, 3});
  fs::create_symlink(folder + "/victim", folder + "/check.DAT");
  const TFolderProbe result = ProbeFolderWritable(folder);
  EXPECT_TRUE(result.Writable) << result.Reason;
  EXPECT_EQ(ReadFileBytes(folder + "/victim"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(fs::is_symlink(folder + "/check.DAT"));

  // A dangling link: following it would create a file where it points.
  fs::remove(folder + "/check.DAT");
  fs::create_symlink(folder + "/created-through-link", folder + "/check.DAT");
  EXPECT_TRUE(ProbeFolderWritable(folder).Writable);
  EXPECT_FALSE(fs::exists(folder + "/created-through-link"));
}

TEST(UnsafeFolder, TemporaryNamesTakenByLinksArePassedBy) {
  const std::string folder = TemporaryFolder("temporary-link");
  // The names the writer tries first, each a dangling link.
  for (int n = 0; n < 10; ++n)
    fs::create_symlink(folder + "/through-" + std::to_string(n),
                       folder + "/.RECOVEREDFILE0.MP3.partial-" + std::to_string(getpid()) + "-" + std::to_string(n));
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::make_unique<TMemoryVolume>(Pattern(4 << 20), 512), bar, list);
  TFileFound found;
  found.FileType = {"MP3", "MP3 Music File"};
  found.StartByte = 512;
  found.FileSize = 1'500'000;
  const TSaveResult result = scanner.SaveFile(found, folder + "/RECOVEREDFILE0.MP3");
  EXPECT_TRUE(result.Written) << result.Error;
  for (int n = 0; n < 10; ++n) EXPECT_FALSE(fs::exists(folder + "/through-" + std::to_string(n))) << n;
  const std::vector<uint8_t> written = ReadFileBytes(folder + "/RECOVEREDFILE0.MP3");
  const std::vector<uint8_t> volume = Pattern(4 << 20);
  EXPECT_EQ(written, std::vector<uint8_t>(volume.begin() + 512, volume.begin() + 512 + 1'500'000));
}

}  // namespace

// The rejoining pass as a whole: songs split in two around bytes nothing
// recognises are rebuilt byte for byte, the pass tells how far it has come,
// and a stop request ends it at once, keeping what was found.
#include <gtest/gtest.h>

#include <random>

#include "TestVolumes.h"
#include "ThoroughScan.h"

namespace {

constexpr uint32_t Sector = 512;

std::vector<uint8_t> Noise(size_t Length, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::vector<uint8_t> bytes(Length);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Songs each cut in two at a sector boundary, the second piece a little
// further on behind random bytes, one after another.
struct TSplitSongs {
  std::vector<uint8_t> Image;
  std::vector<int64_t> Starts;
  TSplitSongs(const std::string& Name, int Count) {
    const std::vector<uint8_t> song = Song(Name);
    Image = Noise(64 * Sector, 1);
    for (int i = 0; i < Count; ++i) {
      const size_t cut = (song.size() / 3 / Sector + static_cast<size_t>(i)) * Sector;
      Starts.push_back(static_cast<int64_t>(Image.size()));
      Image.insert(Image.end(), song.begin(), song.begin() + static_cast<std::ptrdiff_t>(cut));
      const std::vector<uint8_t> gap = Noise((20 + static_cast<size_t>(i)) * Sector, 100 + static_cast<uint32_t>(i));
      Image.insert(Image.end(), gap.begin(), gap.end());
      Image.insert(Image.end(), song.begin() + static_cast<std::ptrdiff_t>(cut), song.end());
      Image.resize((Image.size() / Sector + 3) * Sector, 0);
    }
    Image.resize(Image.size() + 64 * Sector, 0);
  }
};

TEST(Rejoin, SplitSongsAreRebuiltAndTheProgressCountsThem) {
  const TSplitSongs split("vbr.mp3", 6);
  TThoroughScan scan(split.Image);
  scan.Scanner->RunScan();
  const TRecoveredFiles& files = scan.Scanner->GetRecoveredFiles();
  ASSERT_EQ(files.size(), 6u);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].StartByte, split.Starts[i]);
    EXPECT_EQ(files[i].Status, TFoundStatus::Rebuilt);
    EXPECT_EQ(scan.Scanner->ReadFoundFile(files[i], UINT32_MAX), Song("vbr.mp3"));
  }
  // Progress in torn files (the six heads and the tails found on their
  // own), rising to all of them.
  ASSERT_FALSE(scan.Bar.Rejoined.empty());
  for (size_t i = 1; i < scan.Bar.Rejoined.size(); ++i)
    EXPECT_GE(scan.Bar.Rejoined[i].first, scan.Bar.Rejoined[i - 1].first);
  EXPECT_GE(scan.Bar.Rejoined.back().second, 6u);
  EXPECT_EQ(scan.Bar.Rejoined.back().first, scan.Bar.Rejoined.back().second);
  EXPECT_FALSE(scan.Scanner->Stopped());
}

TEST(Rejoin, AStopEndsThePassAtOnceKeepingWhatWasFound) {
  const TSplitSongs split("vbr.mp3", 12);
  std::vector<uint8_t> image = split.Image;
  // A whole song before the split ones: found by the first pass.
  std::vector<uint8_t> whole = Song("mpeg2-64k-22k.mp3");
  whole.resize((whole.size() / Sector + 1) * Sector, 0);
  image.insert(image.begin(), whole.begin(), whole.end());
  image.insert(image.begin(), Sector, 0);
  TThoroughScan scan(std::move(image));
  uint64_t joinsAtStop = 0;
  scan.Bar.OnRejoining = [&](uint64_t, uint64_t) {
    if (scan.Stop.Requested()) return;
    scan.Stop.Request(TStopLevel::AfterCurrentFile);
    joinsAtStop = scan.Scanner->RejoinFigures().Joins;
  };
  scan.Scanner->RunScan();
  EXPECT_TRUE(scan.Scanner->Stopped());
  EXPECT_TRUE(scan.Scanner->StoppedRejoining());
  // Nothing was tried after the stop, and the first pass's find is kept.
  EXPECT_EQ(scan.Scanner->RejoinFigures().Joins, joinsAtStop);
  const TRecoveredFiles& files = scan.Scanner->GetRecoveredFiles();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0].StartByte, Sector);
  EXPECT_EQ(files[0].FileSize, Song("mpeg2-64k-22k.mp3").size());
  EXPECT_LT(scan.Bar.Rejoined.size(), 4u);
}

}  // namespace

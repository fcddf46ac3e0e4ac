// The rejoining pass as a whole: songs split in two around bytes nothing
// recognises are rebuilt byte for byte, the pass tells how far it has come,
// and a stop request ends it at once, keeping what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Mp3Frames.h"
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

// A song with a music CRC in three pieces. First its second cut where a
// frame ends, so that the head torn again may break at either of two grid
// points (the tails as far apart): the tail a grid point early is tried
// first, its chain runs through the right one and fails, and the right one,
// from the other split, must still be tried. Then with runs of frames of the
// same settings between its first two pieces (its own frames from further
// on, behind random bytes): inside each run lie grid points where the
// head's next frame would begin, and the frames chain on from there to the
// run's end, where they break off as a song in pieces does. Four short runs
// each looked like a way on, more ways than the pass follows, so it followed
// none; with the first cut inside a frame's side information (a tag in
// front puts it there), whose room for the next frame then tells nothing,
// four long runs passed the probes at so many grid points that the head's
// candidates were used up before its tail. A grid point the stream's frames
// run into from before is no piece's start.
TEST(Rejoin, ASongInThreePiecesIsRebuiltPastWrongSplitsAndRunsOfItsStream) {
  const std::vector<uint8_t> plain = Song("mpeg1-320k-48k.mp3");  // frames of 960 bytes, no tag in front
  constexpr size_t Frame = 960;
  constexpr size_t FirstCut = 301 * Sector;
  struct TCase {
    size_t Tag;          // bytes of an ID3v2 tag put in front
    size_t SecondCut;
    uint32_t Runs;
    size_t RunFrames;
    size_t RunShift;     // the runs begin this many bytes before a frame
  };
  // A tag that puts the first cut 20 bytes into a frame, inside its side information.
  constexpr size_t CutInSideInfo = (FirstCut - 20) % Frame;
  for (const TCase& c : {TCase{0, 1500 * Sector, 0, 0, 0}, TCase{0, 1500 * Sector, 4, 60, 0},
                         TCase{CutInSideInfo, 1700 * Sector, 4, 600, 44}}) {
    SCOPED_TRACE(testing::Message() << c.Runs << " runs of " << c.RunFrames << " frames, tag " << c.Tag);
    std::vector<uint8_t> song(c.Tag, 0);
    if (c.Tag > 0) {
      const std::vector<uint8_t> header = Id3v2Header(4, static_cast<uint32_t>(c.Tag - 10));
      std::copy(header.begin(), header.end(), song.begin());
    }
    song.insert(song.end(), plain.begin(), plain.end());
    ASSERT_GT(song.size(), c.SecondCut + 100 * Sector);
    std::vector<uint8_t> image = Noise(16 * Sector, 1);
    auto lay = [&](const std::vector<uint8_t>& From, size_t Begin, size_t End, uint32_t NoiseSeed) {
      image.insert(image.end(), From.begin() + static_cast<std::ptrdiff_t>(Begin),
                   From.begin() + static_cast<std::ptrdiff_t>(End));
      image.resize((image.size() + Sector - 1) / Sector * Sector, 0);
      const std::vector<uint8_t> gap = Noise(24 * Sector, NoiseSeed);
      image.insert(image.end(), gap.begin(), gap.end());
    };
    lay(song, 0, FirstCut, 2);
    for (uint32_t run = 0; run < c.Runs; ++run) {
      const size_t from = (300 + 100 * run) * Frame - c.RunShift;
      lay(plain, from, from + c.RunFrames * Frame, 10 + run);
    }
    const auto secondAt = static_cast<int64_t>(image.size());
    lay(song, FirstCut, c.SecondCut, 3);
    const auto thirdAt = static_cast<int64_t>(image.size());
    lay(song, c.SecondCut, song.size(), 4);
    image.resize(image.size() + 64 * Sector, 0);

    TThoroughScan scan(std::move(image));
    const TRecoveredFiles& files = scan.Run();
    const auto rebuilt = std::find_if(files.begin(), files.end(),
                                      [](const TFileFound& Found) { return Found.StartByte == 16 * Sector; });
    ASSERT_NE(rebuilt, files.end());
    EXPECT_EQ(rebuilt->Status, TFoundStatus::Rebuilt) << rebuilt->Note;
    const std::vector<TFragment> pieces = Pieces(*rebuilt);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].StartByte, secondAt);
    EXPECT_EQ(pieces[2].StartByte, thirdAt);
    EXPECT_EQ(scan.Bytes(*rebuilt), song);
  }
}

}  // namespace

// The ways the buffer reads (ahead on a second thread, keeping overlaps, or
// plainly a window at a time) must find exactly the same files: the same
// starts, sizes, kinds and texts.
#include <gtest/gtest.h>

#include <random>

#include "Mp3Frames.h"
#include "RecordingView.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace {

// Noise, erased stretches (zeros and 0xFF) and real songs at sector starts,
// some back to back, some across the windows' edges, some repeated.
std::vector<uint8_t> MixedImage(uint32_t SectorSize) {
  const std::vector<std::vector<uint8_t>> songs{Song("mpeg1-128k-id3v1.mp3"), Song("moov-last.m4a"),
                                                Song("faststart.m4a"), Song("mpeg1-320k-48k.mp3"),
                                                Song("copper-kettle.mp3")};
  std::mt19937_64 random(SectorSize);
  std::vector<uint8_t> image;
  while (image.size() < 72u << 20) {
    const size_t stretch = (1 + random() % 4000) * SectorSize;
    const size_t at = image.size();
    switch (random() % 6) {
      case 0:
        image.resize(at + stretch);
        for (size_t i = at; i < image.size(); ++i) image[i] = static_cast<uint8_t>(random());
        break;
      case 1: image.resize(at + stretch, 0); break;
      case 2: image.resize(at + stretch, 0xFF); break;
      default: {
        const auto& song = songs[random() % songs.size()];
        image.insert(image.end(), song.begin(), song.end());
        image.resize((image.size() + SectorSize - 1) / SectorSize * SectorSize);
      }
    }
  }
  return image;
}

TRecoveredFiles ScanWith(const std::vector<uint8_t>& Image, uint32_t SectorSize, TBufferOptions Options) {
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::make_unique<TMemoryVolume>(Image, SectorSize), bar, list, Options);
  scanner.SetTraceOutput(nullptr);
  scanner.RunScan();
  return scanner.GetRecoveredFiles();
}

void ExpectSameFiles(const TRecoveredFiles& Expected, const TRecoveredFiles& Got, const char* Mode) {
  ASSERT_EQ(Got.size(), Expected.size()) << Mode;
  for (size_t i = 0; i < Got.size(); ++i) {
    EXPECT_EQ(Got[i].StartByte, Expected[i].StartByte) << Mode << ", file " << i;
    EXPECT_EQ(Got[i].FileSize, Expected[i].FileSize) << Mode << ", file " << i;
    EXPECT_EQ(Got[i].FileType.Extension, Expected[i].FileType.Extension) << Mode << ", file " << i;
    EXPECT_EQ(Got[i].MusicInfo.Title, Expected[i].MusicInfo.Title) << Mode << ", file " << i;
    EXPECT_EQ(Got[i].MusicInfo.Artist, Expected[i].MusicInfo.Artist) << Mode << ", file " << i;
    EXPECT_EQ(Got[i].MusicInfo.Album, Expected[i].MusicInfo.Album) << Mode << ", file " << i;
  }
}

TEST(ReadModes, FindTheSameFilesOnAMixedImage) {
  for (uint32_t sectorSize : {512u, 2048u}) {
    const std::vector<uint8_t> image = MixedImage(sectorSize);
    const TRecoveredFiles plain = ScanWith(image, sectorSize, {false, false});
    EXPECT_GT(plain.size(), 10u);
    ExpectSameFiles(plain, ScanWith(image, sectorSize, {true, false}), "overlap kept");
    ExpectSameFiles(plain, ScanWith(image, sectorSize, {true, true}), "read ahead");
  }
}

// A volume that stops the scan once it has been read Most sectors' worth:
// a reading that runs away fails the test instead of hanging it.
class TBoundedVolume : public TVolume {
 public:
  TBoundedVolume(std::vector<uint8_t> Bytes, uint64_t Most, TStopRequest& Stop)
      : FInner(std::move(Bytes), 512), FMost(Most), FStop(Stop) {}
  TDiskGeometry Geometry() override { return FInner.Geometry(); }
  std::string Name() const override { return "crafted"; }
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override {
    FRead += Count;
    if (FRead > FMost) FStop.Request(TStopLevel::AfterCurrentFile);
    return FInner.ReadSectors(First, Count, Dest);
  }
  uint64_t Read() const { return FRead; }

 private:
  TMemoryVolume FInner;
  uint64_t FMost;
  TStopRequest& FStop;
  uint64_t FRead = 0;
};

// An ID3v2 header claiming a 16 MiB tag at every sector of 64 MiB: the
// thorough recognisers look where each tag would end, far ahead of the
// scan, and the reading went there and back for every sector (and read the
// volume thousands of times over); such looks are read aside now. In both
// read modes the scan ends, having read the volume tens of times at most.
TEST(ReadModes, TagsClaimingLongLengthsAtEverySectorDoNotSendTheReadingBackAndForth) {
  constexpr size_t Volume = 64u << 20, Sector = 512;
  std::vector<uint8_t> image(Volume, 0);
  const std::vector<uint8_t> header = Id3v2Header(4, 16u << 20);
  for (size_t at = 0; at < Volume; at += Sector)
    std::copy(header.begin(), header.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  constexpr uint64_t Sectors = Volume / Sector;
  for (const bool readAhead : {true, false}) {
    SCOPED_TRACE(readAhead ? "read ahead" : "plain reads");
    TStopRequest stop;
    auto volume = std::make_unique<TBoundedVolume>(image, 100 * Sectors, stop);
    TBoundedVolume& counted = *volume;
    TRecordingBar bar;
    TRecordingList list;
    TScanHardDisk scanner(std::move(volume), bar, list, {true, readAhead});
    scanner.SetTraceOutput(nullptr);
    scanner.SetMode(TScanMode::Thorough);
    scanner.SetStopRequest(&stop);
    scanner.RunScan();
    EXPECT_FALSE(scanner.Stopped()) << counted.Read() << " sectors read of " << Sectors;
  }
}

}  // namespace

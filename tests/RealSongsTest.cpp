// The recognisers on songs made by real encoders (lame, ffmpeg), placed at
// sector starts of volumes with 512- and 4096-byte sectors.
#include <gtest/gtest.h>

#include "Recognise.h"
#include "checkmp3.h"
#include "checkmp4.h"

namespace {

struct TSong {
  const char* File;
  bool Mp4;
  std::string Title, Artist, Album;  // as stored: ID3v1 fields are 30 bytes
  double Seconds;                    // as encoded (the MP3 encoder adds a frame or two)
};

std::string Id3(const std::string& Text) { return Text + std::string(30 - Text.size(), '\0'); }

const std::vector<TSong> Songs{
    {"mpeg1-128k-id3v1.mp3", false, Id3("Morning Tide"), Id3("The Driftwood Trio"), Id3("Harbour Lights"), 80},
    {"mpeg1-320k-48k.mp3", false, "", "", "", 30},
    {"vbr.mp3", false, "", "", "", 100},
    {"moov-last.m4a", true, "Lantern Walk", "Ana Quill", "Night Market", 80},
    {"faststart.m4a", true, "Salt and Cedar", "Ana Quill", "Night Market", 75},
};

std::optional<TFileFound> RecogniseSong(const std::vector<uint8_t>& Bytes, bool Mp4, uint64_t Sector,
                                        uint32_t SectorSize) {
  return Mp4 ? Recognise<TCheckmp4>(Bytes, Sector, SectorSize) : Recognise<TCheckmp3>(Bytes, Sector, SectorSize);
}

// Each song is measured to its full length, named, and reported where it starts.
TEST(RealSongs, MeasuredWholeWithTheirTags) {
  for (const TSong& song : Songs) {
    const std::vector<uint8_t> bytes = Song(song.File);
    for (uint32_t sectorSize : {512u, 4096u}) {
      for (uint64_t sector : {1u, 777u}) {
        const auto found = RecogniseSong(bytes, song.Mp4, sector, sectorSize);
        ASSERT_TRUE(found) << song.File << " at sector " << sector << " of " << sectorSize;
        EXPECT_EQ(found->FileSize, bytes.size()) << song.File;
        EXPECT_EQ(found->StartByte, static_cast<int64_t>(sector * sectorSize)) << song.File;
        EXPECT_EQ(found->FileType.Extension, song.Mp4 ? "M4A" : "MP3");
        EXPECT_EQ(found->MusicInfo.Title, song.Title) << song.File;
        EXPECT_EQ(found->MusicInfo.Artist, song.Artist) << song.File;
        EXPECT_EQ(found->MusicInfo.Album, song.Album) << song.File;
        // Within the encoder's delay and padding (a few frames) of what was encoded.
        EXPECT_NEAR(found->Duration, song.Seconds, 0.1) << song.File;
      }
    }
  }
}

// The low-rate streams are shorter than one mebibyte, so alone they are not
// reported; copies joined back to back walk as one stream to its full length.
TEST(RealSongs, LowSampleRateStreamsWalkFrameByFrame) {
  for (const char* file : {"mpeg2-64k-22k.mp3", "mpeg25-8k-8k.mp3"}) {
    const std::vector<uint8_t> one = Song(file);
    EXPECT_FALSE(Recognise<TCheckmp3>(one)) << file;
    std::vector<uint8_t> joined;
    while (joined.size() <= MinFoundSize) joined += one;
    const auto found = Recognise<TCheckmp3>(joined);
    ASSERT_TRUE(found) << file;
    EXPECT_EQ(found->FileSize, joined.size()) << file;
    // 576 samples a frame at 22,050 or 8,000 Hz: 40 or 60 seconds a copy,
    // and the encoder's delay and padding.
    const double copies = static_cast<double>(joined.size() / one.size());
    EXPECT_NEAR(found->Duration, copies * (std::string(file) == "mpeg2-64k-22k.mp3" ? 40.0 : 60.0), copies * 0.25) << file;
  }
}

// A song behind an ID3v2 tag is not found where the tag begins: the first
// test wants a frame header there.
TEST(RealSongs, AnId3v2TagInFrontHidesTheSongAtItsStart) {
  std::vector<uint8_t> tagged = Bytes(std::string("ID3\x04\x00\x00\x00\x00\x03\x76", 10));
  tagged.resize(10 + 502, 0);
  tagged += Song("mpeg1-128k-id3v1.mp3");
  EXPECT_FALSE(Recognise<TCheckmp3>(tagged));
  // With the tag exactly one sector long the stream begins at the next sector start.
  const auto behind = Recognise<TCheckmp3>(std::vector<uint8_t>(tagged.begin() + 512, tagged.end()));
  EXPECT_TRUE(behind);
}

}  // namespace

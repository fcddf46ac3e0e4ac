// The MP3 recogniser on crafted frame streams.
#include <gtest/gtest.h>

#include "Recognise.h"
#include "checkmp3.h"

namespace {

// A frame of the given header bytes, as long as the header says; the body is
// zeros (the walk looks only at frame starts).
std::vector<uint8_t> Frame(uint8_t Byte1, uint8_t Byte2) {
  // The two bytes must decode to a real length: FrameLength gives 0 for an undecodable header, and
  // the three writes below need bytes to land in.
  std::vector<uint8_t> frame(TCheckmp3::FrameLength(Byte1, Byte2), 0);
  frame[0] = 0xFF;
  frame[1] = Byte1;
  frame[2] = Byte2;
  return frame;
}

// MPEG-1 Layer III 128 kbit/s 44.1 kHz: Plain frames of 417 bytes, then
// Padded frames of 418.
std::vector<uint8_t> Stream(size_t Plain, size_t Padded = 0) {
  // 144 * 128000 / 44100 is 417.96, cut to 417; 0x92 differs from 0x90 in the padding bit, which
  // adds one byte. Tests that need an exact total mix the two kinds.
  std::vector<uint8_t> stream;
  stream.reserve(Plain * 417 + Padded * 418);
  for (size_t i = 0; i < Plain; ++i) stream += Frame(0xFB, 0x90);
  for (size_t i = 0; i < Padded; ++i) stream += Frame(0xFB, 0x92);
  return stream;
}

std::vector<uint8_t> Tag(const std::string& Title, const std::string& Artist, const std::string& Album) {
  std::vector<uint8_t> tag(128, 0);
  // Nothing is cut here: a text over 30 bytes runs into the next field, where a later put may
  // overwrite it. Shorter texts leave the zeros in place.
  auto put = [&](size_t at, const std::string& text) { std::copy(text.begin(), text.end(), tag.begin() + at); };
  put(0, "TAG");
  put(3, Title);
  put(33, Artist);
  put(63, Album);
  return tag;
}

TEST(Mp3Recogniser, FrameLengths) {
  struct TCase {
    const char* Name;
    uint8_t Byte1, Byte2;
    uint32_t Length;
  };
  const std::vector<TCase> cases{
      {"MPEG-1 Layer III 128k 44.1k", 0xFB, 0x90, 417},
      {"the same, padded", 0xFB, 0x92, 418},
      {"MPEG-1 Layer III 320k 48k", 0xFB, 0xE4, 960},
      {"MPEG-2 Layer III 64k 22.05k", 0xF3, 0x80, 208},
      {"MPEG-2.5 Layer III 8k 8k", 0xE3, 0x18, 72},
      {"MPEG-1 Layer II 192k 48k", 0xFD, 0xA4, 576},
      {"MPEG-1 Layer I 384k 44.1k", 0xFF, 0xC0, 416},
      {"free format", 0xFB, 0x00, 0},
      {"forbidden bit rate", 0xFB, 0xF0, 0},
      {"reserved sample rate", 0xFB, 0x9C, 0},
      {"reserved version", 0xEB, 0x90, 0},
      {"reserved layer", 0xF9, 0x90, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TCheckmp3::FrameLength(c.Byte1, c.Byte2), c.Length) << c.Name;
}

TEST(Mp3Recogniser, ReportsOnlyStreamsLongerThanOneMebibyte) {
  EXPECT_FALSE(Recognise<TCheckmp3>(Stream(2276, 238)));  // exactly 1,048,576 bytes
  // Trading one plain frame for a padded one adds a single byte: 2275 * 417 + 239 * 418 =
  // 1,048,577, the smallest size reported.
  const auto hit = Recognise<TCheckmp3>(Stream(2275, 239));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->FileSize, 1'048'577u);
  EXPECT_EQ(hit->StartByte, 2048 * 512);
  EXPECT_EQ(hit->FileType.Extension, "MP3");
  EXPECT_EQ(hit->FileType.Description, "MP3 Music File");
  EXPECT_EQ(hit->MusicInfo.Title, "");
}

TEST(Mp3Recogniser, FirstTestWantsALayerIIIHeader) {
  struct TCase {
    uint8_t Byte1;
    bool Found;
  };
  // MPEG-1 III, with and without CRC; MPEG-2 III; MPEG-2.5 III; Layer II; Layer I; reserved.
  const std::vector<TCase> cases{{0xFB, true}, {0xFA, true}, {0xF3, true}, {0xE3, true},
                                 {0xFD, false}, {0xFF, false}, {0xEB, false}, {0xF9, false}};
  for (const auto& c : cases) {
    // A first frame of that kind, then MPEG-1 frames.
    std::vector<uint8_t> stream = TCheckmp3::FrameLength(c.Byte1, 0x90) > 0 ? Frame(c.Byte1, 0x90) : Stream(1);
    // This matters for 0xEB and 0xF9, whose length is 0: they borrow an ordinary frame and have
    // its second byte replaced. For the others it changes nothing.
    stream[1] = c.Byte1;
    stream += Stream(3000);
    EXPECT_EQ(Recognise<TCheckmp3>(stream).has_value(), c.Found) << std::hex << int(c.Byte1);
  }
  // The frames start at byte 110, behind the ID3v2 header, so the first bytes examined are not a
  // frame header.
  std::vector<uint8_t> withId3v2 = Bytes("ID3\x04");
  withId3v2.resize(10 + 100, 0);
  withId3v2 += Stream(3000);
  EXPECT_FALSE(Recognise<TCheckmp3>(withId3v2));
}

TEST(Mp3Recogniser, AnUndecodableHeaderEndsTheWalkInFrontOfIt) {
  for (auto [byte1, byte2] : std::vector<std::pair<uint8_t, uint8_t>>{
           {0xFB, 0x00}, {0xFB, 0xF0}, {0xFB, 0x9C}, {0xEB, 0x90}, {0xF9, 0x90}}) {
    std::vector<uint8_t> stream = Stream(2600);
    // Built from a valid header and patched afterwards, because Frame cannot build one whose
    // length is 0.
    std::vector<uint8_t> bad = Frame(0xFB, 0x90);
    bad[1] = byte1;
    bad[2] = byte2;
    stream += bad;
    stream += Tag("after", "", "");
    // A walk that resynchronised behind the bad header would count these frames too and report
    // more than 2600.
    stream += Stream(100);
    const auto found = Recognise<TCheckmp3>(stream);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->FileSize, 2600u * 417);
    EXPECT_EQ(found->MusicInfo.Title, "");  // no tag is looked for
  }
}

TEST(Mp3Recogniser, AnId3v1TagRightBehindTheLastFrameNamesTheSong) {
  std::vector<uint8_t> stream = Stream(2600);
  stream += Tag("Short", "Somebody", std::string(30, 'A'));
  const auto found = Recognise<TCheckmp3>(stream);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FileSize, 2600u * 417 + 128);
  // Fields come back at their full 30 bytes, zero padding included: 5 letters and 25 zeros.
  EXPECT_EQ(found->MusicInfo.Title, std::string("Short") + std::string(25, '\0'));
  EXPECT_EQ(found->MusicInfo.Artist, std::string("Somebody") + std::string(22, '\0'));
  EXPECT_EQ(found->MusicInfo.Album, std::string(30, 'A'));

  std::vector<uint8_t> stray = Stream(2600);
  stray += {0x00, 0x01};
  stray += Tag("Short", "Somebody", "");
  const auto untagged = Recognise<TCheckmp3>(stray);
  ASSERT_TRUE(untagged);
  EXPECT_EQ(untagged->FileSize, 2600u * 417);
  EXPECT_EQ(untagged->MusicInfo.Title, "");
}

// The walk sees only ScanWindowSize bytes; frames and tag bytes past it read as zeros.
TEST(Mp3Recogniser, AStreamLongerThanTheWindow) {
  struct TCase {
    const char* Name;
    size_t Plain, Padded;
    uint32_t Walked;
  };
  // The window ends at 10,971,520, as the tag test below shows. A frame at 10,971,518 has its
  // third header byte just outside; it reads as zero, which is the free format of length 0, so the
  // walk stops.
  const std::vector<TCase> cases{
      {"a frame at 10,971,518 is not walked", 26062, 248, 10'971'518},
      {"a frame at 10,971,519 is not walked", 26061, 249, 10'971'519},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> stream = Stream(c.Plain, c.Padded);
    stream += Stream(1000);
    const auto found = Recognise<TCheckmp3>(stream);
    ASSERT_TRUE(found) << c.Name;
    EXPECT_EQ(found->FileSize, c.Walked) << c.Name;
  }
  // Frame 26,311 starts at 10,971,270, inside the window, and is counted whole although it ends
  // outside.
  const auto long_ = Recognise<TCheckmp3>(Stream(30000));
  ASSERT_TRUE(long_);
  EXPECT_EQ(long_->FileSize, 26311u * 417);  // the first frame starting at or after 10,971,519
}

TEST(Mp3Recogniser, ATagReachingPastTheWindowReadsZerosThere) {
  std::vector<uint8_t> stream = Stream(26110, 200);  // the tag starts at 10,971,470
  stream += Tag(std::string(30, 'T'), std::string(30, 'R'), std::string(30, 'L'));
  const auto found = Recognise<TCheckmp3>(stream);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FileSize, 10'971'470u + 128);
  EXPECT_EQ(found->MusicInfo.Title, std::string(30, 'T'));
  // The artist field starts at 10,971,470 + 33 = 10,971,503, which leaves 17 bytes before the
  // window's end.
  EXPECT_EQ(found->MusicInfo.Artist, std::string(17, 'R') + std::string(13, '\0'));
  EXPECT_EQ(found->MusicInfo.Album, std::string(30, '\0'));
}

TEST(Mp3Recogniser, AStreamEndingAtTheVolumesEnd) {
  const auto found = Recognise<TCheckmp3>(Stream(2600), 7, 512, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FileSize, 2600u * 417);
}

}  // namespace

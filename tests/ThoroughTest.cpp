// The thorough search on real encoder output (lame, ffmpeg): songs behind
// ID3v2 tags, with tags behind them, short and long, MPEG-4 audio of any
// brand; songs split in two by a FAT32 file system (mkfs.vfat, mtools)
// around another song or freed clusters of random bytes, rebuilt byte for
// byte; and nothing for videos, noise, or a tail whose bytes were changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "CardImage.h"
#include "FileVolume.h"
#include "RecordingView.h"
#include "RowText.h"
#include "Recovery.h"
#include "ScanHardDisk.h"
#include "DisplayText.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t Sector = 512;

std::vector<uint8_t> Noise(size_t Length, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::vector<uint8_t> bytes(Length);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Text(const std::string& Text) { return {Text.begin(), Text.end()}; }

void Append(std::vector<uint8_t>& To, const std::vector<uint8_t>& More) { To.insert(To.end(), More.begin(), More.end()); }

void Little32(std::vector<uint8_t>& To, uint32_t Value) {
  for (int i = 0; i < 4; ++i) To.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

// An APEv2 tag, laid out as the format defines it: a header when asked for, items,
// a footer; its size counts the items and the footer.
std::vector<uint8_t> ApeTag(bool WithHeader) {
  std::vector<uint8_t> items;
  for (const auto& [key, value] : {std::pair{"Title", "Moonrise"}, std::pair{"Artist", "Ana Quill"}}) {
    Little32(items, static_cast<uint32_t>(std::string(value).size()));
    Little32(items, 0);
    Append(items, Text(key));
    items.push_back(0);
    Append(items, Text(value));
  }
  auto frame = [&](bool Header) {
    std::vector<uint8_t> part = Text("APETAGEX");
    Little32(part, 2000);
    Little32(part, static_cast<uint32_t>(items.size() + 32));
    Little32(part, 2);
    Little32(part, (WithHeader ? 1u << 31 : 0) | (Header ? 1u << 29 : 0));
    part.resize(part.size() + 8, 0);
    return part;
  };
  std::vector<uint8_t> tag;
  if (WithHeader) Append(tag, frame(true));
  Append(tag, items);
  Append(tag, frame(false));
  return tag;
}

std::vector<uint8_t> Lyrics3v2() {
  const std::string fields = "IND00002" "00" "LYR00012" "[00:01]Hello";
  const std::string body = "LYRICSBEGIN" + fields;
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return Text(body + size + "LYRICS200");
}

std::vector<uint8_t> Id3v1(const std::string& Title) {
  std::vector<uint8_t> tag = Text("TAG" + Title);
  tag.resize(128, 0);
  return tag;
}

// A lame stream without its ID3 tags: its frames, Info frame first.
std::vector<uint8_t> LameFrames() {
  std::vector<uint8_t> song = Song("mpeg1-128k-id3v1.mp3");
  song.resize(song.size() - 128);  // its ID3v1 tag
  return song;
}

// An ID3v2.4 tag with a footer ("3DI"), made from ffmpeg's tag in front of
// its stream; and the stream behind it.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Id3v24WithFooter() {
  const std::vector<uint8_t> song = Song("id3v24-ffmpeg.mp3");
  const uint32_t size = uint32_t{song[6]} << 21 | uint32_t{song[7]} << 14 | uint32_t{song[8]} << 7 | song[9];
  std::vector<uint8_t> tag(song.begin(), song.begin() + 10 + size);
  tag[5] |= 0x10;
  std::vector<uint8_t> footer(tag.begin(), tag.begin() + 10);
  std::copy_n("3DI", 3, footer.begin());
  Append(tag, footer);
  return {tag, std::vector<uint8_t>(song.begin() + 10 + size, song.end())};
}

struct TScan {
  TRecordingBar Bar;
  TRecordingList List;
  std::unique_ptr<TScanHardDisk> Scanner;
  TScan(std::unique_ptr<TVolume> Volume, TScanMode Mode) {
    Scanner = std::make_unique<TScanHardDisk>(std::move(Volume), Bar, List);
    Scanner->SetTraceOutput(nullptr);
    Scanner->SetMode(Mode);
    Scanner->RunScan();
  }
  const TRecoveredFiles& Files() const { return Scanner->GetRecoveredFiles(); }
};

struct TCase {
  std::string Why;
  std::vector<uint8_t> File;
  std::string Title;  // as shown (UTF-8)
  std::string Extension;
};

// Each file at a sector start of a volume, noise and zeros around it: found
// whole, from its first byte to its last, titled.
TEST(Thorough, RealSongsAreFoundWholeWithTheirTags) {
  auto [footerTag, ffmpegStream] = Id3v24WithFooter();
  std::vector<uint8_t> withFooter = footerTag;
  Append(withFooter, ffmpegStream);
  std::vector<uint8_t> appendedV24 = LameFrames();
  Append(appendedV24, footerTag);
  std::vector<uint8_t> apeHeader = LameFrames(), apeFooter = LameFrames(), lyrics = LameFrames(), tagPlus = LameFrames();
  Append(apeHeader, ApeTag(true));
  Append(apeHeader, Id3v1("Moonrise"));
  Append(apeFooter, ApeTag(false));
  Append(apeFooter, Id3v1("Moonrise"));
  Append(lyrics, Lyrics3v2());
  Append(lyrics, Id3v1("Moonrise"));
  std::vector<uint8_t> plus = Text("TAG+");
  plus.resize(227, ' ');
  Append(tagPlus, plus);
  Append(tagPlus, Id3v1("Moonrise"));
  std::vector<uint8_t> lyrics1 = LameFrames();
  Append(lyrics1, Text("LYRICSBEGIN[00:01]Hello LYRICSEND"));
  Append(lyrics1, Id3v1("Moonrise"));

  const std::vector<TCase> cases{
      {"lame, ID3v2.3 with a cover picture", Song("id3v23-cover.mp3"), "Lighthouse Keeper", "MP3"},
      {"ffmpeg, ID3v2.4 with a cover picture", Song("id3v24-ffmpeg.mp3"), "Tidewater", "MP3"},
      {"ID3v2.4 with a footer", withFooter, "Tidewater", "MP3"},
      {"ID3v2.4 appended behind the audio", appendedV24, "", "MP3"},
      {"APEv2 with a header, then ID3v1", apeHeader, "Moonrise", "MP3"},
      {"APEv2 with a footer only, then ID3v1", apeFooter, "Moonrise", "MP3"},
      {"Lyrics3v2, then ID3v1", lyrics, "Moonrise", "MP3"},
      {"Lyrics3v1, then ID3v1", lyrics1, "Moonrise", "MP3"},
      {"TAG+, then ID3v1", tagPlus, "Moonrise", "MP3"},
      {"VBR with Xing and LAME", Song("vbr.mp3"), "", "MP3"},
      {"MPEG-2 at 22.05 kHz, under 1 MiB, its length verified", Song("mpeg2-64k-22k.mp3"), "", "MP3"},
      {"longer than the 11 MB walk window", Song("long-320k.mp3"), "Long Crossing", "MP3"},
      {"M4A, moov last", Song("moov-last.m4a"), "Lantern Walk", "M4A"},
      {"M4A, moov first", Song("faststart.m4a"), "Salt and Cedar", "M4A"},
      {"a phone's voice memo: isom, mono, a free box", Song("voice-memo.m4a"), "", "M4A"},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> image = Noise(300 * Sector, 7);
    const uint64_t at = image.size();
    Append(image, c.File);
    image.resize((image.size() / Sector + 1) * Sector, 0);
    Append(image, Noise(200 * Sector, 9));
    TScan scan(std::make_unique<TMemoryVolume>(image, Sector), TScanMode::Thorough);
    ASSERT_EQ(scan.Files().size(), 1u) << c.Why;
    const TFileFound& found = scan.Files()[0];
    EXPECT_EQ(found.StartByte, static_cast<int64_t>(at)) << c.Why;
    EXPECT_EQ(found.FileSize, c.File.size()) << c.Why;
    EXPECT_EQ(found.FileType.Extension, c.Extension) << c.Why;
    EXPECT_EQ(found.Status, TFoundStatus::Whole) << c.Why;
    if (!c.Title.empty()) {
      EXPECT_EQ(MusicTexts(found).Title, c.Title) << c.Why;
    }
    EXPECT_GT(found.Duration, 0) << c.Why;
  }
}

// The same songs behind ID3v2 tags are missed by the standard search, which
// wants a frame at the sector start; its results do not change.
TEST(Thorough, TheStandardSearchIsUnchanged) {
  std::vector<uint8_t> image(64 * Sector, 0);
  for (const char* song : {"id3v24-ffmpeg.mp3", "mpeg1-128k-id3v1.mp3", "moov-last.m4a", "voice-memo.m4a"}) {
    Append(image, Song(song));
    image.resize((image.size() / Sector + 8) * Sector, 0);
  }
  TScan standard(std::make_unique<TMemoryVolume>(image, Sector), TScanMode::Standard);
  TScan thorough(std::make_unique<TMemoryVolume>(image, Sector), TScanMode::Thorough);
  ASSERT_EQ(standard.Files().size(), 2u);  // the ID3v1 MP3 and the M4A of brand M4A
  EXPECT_EQ(standard.Files()[0].MusicInfo.Title.substr(0, 12), "Morning Tide");
  EXPECT_EQ(thorough.Files().size(), 4u);
  for (const TFileFound& found : standard.Files()) EXPECT_TRUE(found.Fragments.empty());
}

// A video with sound is not a song, and noise is nothing.
TEST(Thorough, VideosAndNoiseGiveNothing) {
  std::vector<uint8_t> image = Noise(8 << 20, 3);
  Place(image, 100 * Sector, Song("video-with-sound.mp4"));
  image.resize(image.size() + (1 << 20), 0);
  TScan scan(std::make_unique<TMemoryVolume>(image, Sector), TScanMode::Thorough);
  EXPECT_TRUE(scan.Files().empty());
}

// A FAT32 card (4 KiB clusters) on which a song was written into a hole too
// small for it, so it runs on past a file in the way: another song, or a file
// of random bytes deleted since. Both are deleted afterwards, as the user did.
// What lies between a split song's two pieces.
enum class TGap { Noise, Song, SongThenNoise };

struct TSplitCard {
  std::string Image;
  std::vector<std::pair<uint64_t, uint64_t>> Runs;  // where the split song lies
  TSplitCard(const std::string& Folder, const std::string& Song_, TGap Gap, size_t Hole = 200'000) {
    Image = Folder + "/card.img";
    TCardBuilder card(Image, 300, 8);
    card.PutSong("A.MP3", "mpeg2-64k-22k.mp3");
    card.PutBytes("HOLE", Noise(Hole, 11));
    if (Gap == TGap::Noise) card.PutBytes("GAP", Noise(300'000, 12));
    else card.PutSong("GAP.MP3", "mpeg1-320k-48k.mp3");
    if (Gap == TGap::SongThenNoise) card.PutBytes("PHOTO", Noise(300'000, 13));
    card.Delete("HOLE");
    card.PutSong("SPLIT", Song_);
    Runs = card.Runs("SPLIT", Song(Song_).size());
    card.Delete("SPLIT");
    if (Gap == TGap::Noise) card.Delete("GAP");
    if (Gap == TGap::SongThenNoise) card.Delete("PHOTO");
  }
};

TEST(Thorough, SongsSplitInTwoAreRebuiltByteForByte) {
  struct TSplit {
    std::string Song;
    TGap Gap;
    size_t Hole = 200'000;  // the first piece: 128 KiB cuts a big cover's songs inside their tag or movie
  };
  const std::vector<TSplit> splits{
      {"vbr.mp3", TGap::Noise},          {"vbr.mp3", TGap::Song},          {"vbr.mp3", TGap::SongThenNoise},
      {"id3v24-ffmpeg.mp3", TGap::Noise}, {"moov-last.m4a", TGap::Noise},   {"moov-last.m4a", TGap::Song},
      {"faststart.m4a", TGap::Noise},    {"faststart.m4a", TGap::Song},    {"faststart.m4a", TGap::SongThenNoise},
      {"voice-memo.m4a", TGap::Noise},   {"big-cover.mp3", TGap::Song, 131072},
      // Cut inside the cover, with bytes nothing recognises behind the song
      // in the gap: the tail lies clusters further on, and the cover (a JPEG)
      // decoded across the split shows its bytes are the song's.
      {"big-cover.mp3", TGap::SongThenNoise, 131072}, {"big-cover-noxing.mp3", TGap::Song, 131072},
      {"big-cover.m4a", TGap::Song, 131072},           {"big-cover.m4a", TGap::SongThenNoise, 131072},
  };
  for (size_t k = 0; k < splits.size(); ++k) {
    const TSplit& split = splits[k];
    const std::string why = split.Song + (split.Gap == TGap::Noise  ? " around random bytes"
                                          : split.Gap == TGap::Song ? " around a song"
                                                                    : " around a song and random bytes") +
                            (split.Song.starts_with("big-cover") ? ", cut inside its cover" : "");
    const std::string folder = TemporaryFolder("split-" + std::to_string(k));
    const TSplitCard card(folder, split.Song, split.Gap, split.Hole);
    ASSERT_EQ(card.Runs.size(), 2u) << why << ": the card did not split the song";
    TScan scan(std::make_unique<TFileVolume>(card.Image, 0), TScanMode::Thorough);
    const auto& files = scan.Files();
    const auto rebuilt = std::find_if(files.begin(), files.end(), [](const TFileFound& F) {
      return F.Status == TFoundStatus::Rebuilt || F.Fragments.size() == 2;
    });
    ASSERT_NE(rebuilt, files.end()) << why;
    EXPECT_EQ(rebuilt->Status, TFoundStatus::Rebuilt) << why;
    EXPECT_EQ(rebuilt->Fragments, (std::vector<TFragment>{{static_cast<int64_t>(card.Runs[0].first), card.Runs[0].second},
                                                           {static_cast<int64_t>(card.Runs[1].first), card.Runs[1].second}}))
        << why;
    // The texts come from the tag or movie, even when it lay across the split.
    if (split.Song.starts_with("big-cover")) {
      EXPECT_FALSE(rebuilt->MusicInfo.Title.empty()) << why;
    }
    // Only the song in the card's first file and, when kept, the one in the
    // gap besides.
    const TFragment& tail = rebuilt->Fragments.back();
    const auto inTail = std::count_if(files.begin(), files.end(), [&](const TFileFound& F) {
      return F.StartByte > tail.StartByte && F.StartByte < tail.StartByte + static_cast<int64_t>(tail.Length);
    });
    EXPECT_EQ(inTail, 0) << why;
    EXPECT_EQ(files.size() - static_cast<size_t>(inTail), split.Gap == TGap::Noise ? 2u : 3u) << why;
    const auto number = static_cast<uint64_t>(rebuilt - files.begin());
    const auto items = RecoverFiles(*scan.Scanner, files, {number}, TRecoveryOptions{folder});
    ASSERT_TRUE(items[0].Intact()) << why << ": " << items[0].Result.Error;
    EXPECT_EQ(ReadFileBytes(items[0].Path), Song(split.Song)) << why;
  }
}

// Songs written into holes too small for them, each with a random file kept
// behind it, so that they lie in three and four pieces: a constant bit
// rate's frames look alike all through, so the head's frames go on at many
// places in its second piece, and past it into the third; a variable one's
// may go on from the head into a later piece as well as into the next. Only
// the way that reaches the song's end with its music CRC is taken.
TEST(Thorough, SongsInThreeAndFourPiecesAreRebuiltByteForByte) {
  const std::vector<std::pair<std::string, int>> cases{
      {"copper-kettle.mp3", 2}, {"winter-orchard.mp3", 2}, {"vbr.mp3", 2}, {"vbr.mp3", 3}, {"long-320k.mp3", 3}};
  for (const auto& [song, holes] : cases) {
    const std::string why = song + " in " + std::to_string(holes + 1) + " pieces";
    const std::string folder = TemporaryFolder("pieces-" + std::to_string(holes) + "-" + song);
    const std::string image = folder + "/card.img";
    TCardBuilder card(image, 300, 8);
    for (int h = 0; h < holes; ++h) {
      card.PutBytes("HOLE" + std::to_string(h), Noise(200'000 + 50'000 * static_cast<size_t>(h), 21 + h));
      card.PutBytes("KEPT" + std::to_string(h), Noise(100'000, 31 + h));
    }
    for (int h = 0; h < holes; ++h) card.Delete("HOLE" + std::to_string(h));
    card.PutSong("SONG", song);
    const auto runs = card.Runs("SONG", Song(song).size());
    card.Delete("SONG");
    ASSERT_EQ(runs.size(), static_cast<size_t>(holes + 1)) << why << ": the card did not cut the song so";
    TScan scan(std::make_unique<TFileVolume>(image, 0), TScanMode::Thorough);
    const auto& files = scan.Files();
    ASSERT_EQ(files.size(), 1u) << why;
    EXPECT_EQ(files[0].Status, TFoundStatus::Rebuilt) << why;
    EXPECT_EQ(scan.Scanner->ReadFoundFile(files[0], UINT32_MAX), Song(song)) << why;
  }
}

// A song whose first clusters a newer file took: its rest begins at a
// cluster start in the middle of a frame. It is found from one of its first
// two frames in that cluster to its end (its last frame left out, which
// might have run on into another file), every byte of it the song's, its
// head missing, whether or not any of its frames begins at a sector start
// (in three of these none does: the rest of a 128 kb/s stream at 44.1 kHz,
// frames of 417 and 418 bytes, was not found at all before; vbr.mp3's was
// found from a sector further on).
TEST(Thorough, ASongsRestBehindAWrittenOverHeadIsFoundFromItsFirstCluster) {
  constexpr size_t Lost = 65536;
  for (const std::string song : {"winter-orchard.mp3", "id3v24-ffmpeg.mp3", "mpeg2-64k-22k.mp3", "vbr.mp3"}) {
    const std::string image = TemporaryFolder("head-lost-" + song) + "/card.img";
    const std::vector<uint8_t> bytes = Song(song);
    TCardBuilder card(image, 300, 8);
    card.PutSong("SONG", song);
    const auto runs = card.Runs("SONG", bytes.size());
    card.Delete("SONG");
    card.PutBytes("NEWER", Noise(Lost, 5));  // the first free clusters: the song's first sixteen
    ASSERT_EQ(runs.size(), 1u) << song;
    TScan scan(std::make_unique<TFileVolume>(image, 0), TScanMode::Thorough);
    const auto& files = scan.Files();
    ASSERT_EQ(files.size(), 1u) << song;
    const int64_t cluster = static_cast<int64_t>(runs[0].first + Lost);
    ASSERT_GE(files[0].StartByte, cluster) << song;
    ASSERT_LT(files[0].StartByte, cluster + 2 * 1441) << song;
    EXPECT_EQ(files[0].Status, TFoundStatus::Partial) << song;
    EXPECT_EQ(files[0].Note, "head missing") << song;
    const size_t from = Lost + static_cast<size_t>(files[0].StartByte - cluster);
    const std::vector<uint8_t> rest = scan.Scanner->ReadFoundFile(files[0], UINT32_MAX);
    ASSERT_LE(rest.size(), bytes.size() - from) << song;
    EXPECT_GE(rest.size() + 1441, bytes.size() - from) << song;
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from))) << song;
  }
}

// A song cut inside its cover picture (in its front tag, or its movie box)
// where nothing proves the join: no file in the gap gives the split, or a
// tail behind a deleted photo has no music CRC to prove it. It is not
// rebuilt, and what is found of its tail (where a frame begins at a sector
// start) is partial.
TEST(Thorough, ASongCutInsideItsCoverIsRebuiltOnlyWhereTheJoinIsProved) {
  const std::vector<std::pair<std::string, TGap>> cuts{{"big-cover.mp3", TGap::Noise},
                                                       {"big-cover-noxing.mp3", TGap::SongThenNoise},
                                                       {"big-cover.m4a", TGap::Noise}};
  for (size_t k = 0; k < cuts.size(); ++k) {
    const auto& [song, gap] = cuts[k];
    const std::string folder = TemporaryFolder("tag-cut-" + std::to_string(k));
    const TSplitCard card(folder, song, gap, 131072);
    ASSERT_EQ(card.Runs.size(), 2u) << song;
    TScan scan(std::make_unique<TFileVolume>(card.Image, 0), TScanMode::Thorough);
    const auto tail = static_cast<int64_t>(card.Runs[1].first);
    for (const TFileFound& found : scan.Files()) {
      EXPECT_NE(found.Status, TFoundStatus::Rebuilt) << song;
      if (found.StartByte >= tail && found.StartByte < tail + static_cast<int64_t>(card.Runs[1].second)) {
        EXPECT_EQ(found.Status, TFoundStatus::Partial) << song;
      }
    }
  }
}

// A changed byte in a tail: the music CRC refuses the join, and nothing of
// the song is passed off as whole; a head long enough to play is reported
// as partial, its whole frames.
// A stream that records no length, cut by the file system a few bytes
// behind a frame's header: that frame's side information is then another
// file's bytes, the walk stops at it, and the stream seems to end where the
// frames before it do. It is not passed off as whole: it stays partial, or
// is rebuilt byte for byte.
// Where the frames of an MPEG-1 Layer III stream at 44.1 kHz behind an
// ID3v2 tag begin.
std::vector<uint64_t> FrameStarts(const std::vector<uint8_t>& Song) {
  const uint32_t tag = (uint32_t{Song[6]} << 21 | uint32_t{Song[7]} << 14 | uint32_t{Song[8]} << 7 | Song[9]) + 10;
  constexpr uint32_t Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  std::vector<uint64_t> frames;
  for (uint64_t at = tag; at + 4 <= Song.size() && Song[at] == 0xFF;) {
    frames.push_back(at);
    at += 144'000 * Kbps[Song[at + 2] >> 4] / 44'100 + (Song[at + 2] >> 1 & 1);
  }
  return frames;
}

TEST(Thorough, AStreamWithoutALengthCutBehindAFrameHeaderIsNotCalledWhole) {
  const std::string name = "big-cover-noxing.mp3";
  const std::vector<uint8_t> song = Song(name);
  const std::vector<uint64_t> frames = FrameStarts(song);
  ASSERT_GT(frames.size(), 1000u);
  const uint64_t tag = frames.front();
  // One-sector clusters: with 4 KiB ones, 128 kbit/s frames fall the same
  // way at every fifth cluster, and few cuts land just behind a header.
  constexpr uint64_t Cluster = 512;
  int cards = 0;
  for (uint64_t clusters = tag / Cluster + 8; cards < 3 && clusters < tag / Cluster + 200; ++clusters) {
    const uint64_t cut = clusters * Cluster;
    const auto header = std::upper_bound(frames.begin(), frames.end(), cut) - 1;
    if (cut - *header < 8 || cut - *header > 30) continue;
    ++cards;
    const std::string why = name + " cut " + std::to_string(cut - *header) + " bytes behind a frame header";
    const std::string image = TemporaryFolder("cut-behind-header-" + std::to_string(cards)) + "/card.img";
    TCardBuilder card(image, 300, 1);
    card.PutBytes("HOLE", Noise(cut, 41));
    card.PutBytes("KEPT", Noise(100'000, 42));
    card.Delete("HOLE");
    card.PutSong("SONG", name);
    const auto runs = card.Runs("SONG", song.size());
    card.Delete("SONG");
    ASSERT_EQ(runs.size(), 2u) << why;
    ASSERT_EQ(runs[0].second, cut) << why;
    TScan scan(std::make_unique<TFileVolume>(image, 0), TScanMode::Thorough);
    const auto& files = scan.Files();
    const auto head = std::find_if(files.begin(), files.end(), [&](const TFileFound& F) {
      return F.StartByte == static_cast<int64_t>(runs[0].first);
    });
    ASSERT_NE(head, files.end()) << why;
    EXPECT_NE(head->Status, TFoundStatus::Whole) << why;
    for (const TFileFound& found : files) {
      if (found.Status == TFoundStatus::Whole || found.Status == TFoundStatus::Rebuilt) {
        EXPECT_TRUE(scan.Scanner->ReadFoundFile(found, UINT32_MAX) == song) << why << ": " << StatusText(found);
      }
    }
  }
  EXPECT_EQ(cards, 3);
}

// The same stream on an image, cut at a sector inside a frame and followed
// by zeros (sectors never written, or unreadable ones a copy filled with
// zeros: the frame's end and what follows it are zeros, as behind a song's
// end on a blank card) or by another file's bytes. It is not called whole,
// and what is listed of it is the song's: the frames before the cut one.
TEST(Thorough, AStreamWithoutALengthCutInsideAFrameIsListedUpToThatFrame) {
  const std::vector<uint8_t> song = Song("big-cover-noxing.mp3");
  const std::vector<uint64_t> frames = FrameStarts(song);
  ASSERT_GT(frames.size(), 1000u);
  for (const bool zeros : {true, false}) {
    int cuts = 0;
    for (size_t f = frames.size() / 2; f + 1 < frames.size() && cuts < 3; ++f) {
      // A sector start 100 to 300 bytes into the frame, past its side information.
      const uint64_t cut = (frames[f] + 300) / Sector * Sector;
      if (cut < frames[f] + 100 || cut >= frames[f + 1]) continue;
      ++cuts;
      const std::string why = std::string(zeros ? "zeros" : "noise") + " behind a cut at " + std::to_string(cut);
      std::vector<uint8_t> image = Noise(64 * 1024, 71);
      image.insert(image.end(), song.begin(), song.begin() + static_cast<std::ptrdiff_t>(cut));
      if (zeros)
        image.resize(image.size() + 64 * 1024, 0);
      else
        Append(image, Noise(64 * 1024, 73));
      Append(image, Noise(64 * 1024, 72));
      TScan scan(std::make_unique<TMemoryVolume>(image, Sector), TScanMode::Thorough);
      const auto head = std::find_if(scan.Files().begin(), scan.Files().end(),
                                     [](const TFileFound& F) { return F.StartByte == 64 * 1024; });
      ASSERT_NE(head, scan.Files().end()) << why;
      EXPECT_EQ(head->Status, TFoundStatus::Partial) << why;
      EXPECT_EQ(head->Note, "end not confirmed") << why;
      EXPECT_EQ(head->FileSize, frames[f]) << why;
    }
    EXPECT_EQ(cuts, 3);
  }
}

TEST(Thorough, AChangedByteInATailIsNotPassedOffAsWhole) {
  const std::string folder = TestFolder();
  const TSplitCard card(folder, "long-320k.mp3", TGap::Noise, 2'000'000);
  ASSERT_EQ(card.Runs.size(), 2u);
  {
    std::fstream image(card.Image, std::ios::binary | std::ios::in | std::ios::out);
    image.seekg(static_cast<std::streamoff>(card.Runs[1].first + 500'000));
    char byte = 0;
    image.read(&byte, 1);
    byte = static_cast<char>(byte ^ 0x10);
    image.seekp(static_cast<std::streamoff>(card.Runs[1].first + 500'000));
    image.write(&byte, 1);
  }
  TScan scan(std::make_unique<TFileVolume>(card.Image, 0), TScanMode::Thorough);
  const auto& files = scan.Files();
  const auto head = std::find_if(files.begin(), files.end(), [&](const TFileFound& F) {
    return F.StartByte == static_cast<int64_t>(card.Runs[0].first);
  });
  ASSERT_NE(head, files.end());
  EXPECT_EQ(head->Status, TFoundStatus::Partial);
  EXPECT_LE(head->FileSize, card.Runs[0].second);
  EXPECT_GT(head->FileSize, card.Runs[0].second - 1441);  // up to the last whole frame (320 kbit/s: 1,045 bytes)
  for (const TFileFound& found : files) EXPECT_NE(found.Status, TFoundStatus::Rebuilt);
  const std::vector<uint8_t> song = Song("long-320k.mp3");
  const auto items = RecoverFiles(*scan.Scanner, files, {static_cast<uint64_t>(head - files.begin())},
                                  TRecoveryOptions{folder});
  EXPECT_EQ(ReadFileBytes(items[0].Path), std::vector<uint8_t>(song.begin(), song.begin() + head->FileSize));
}

}  // namespace

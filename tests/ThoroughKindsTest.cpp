// The kinds only the thorough search knows (FLAC, Ogg, WAV, WMA), from the
// collection's files: the flac encoder at several levels, depths and rates,
// oggenc, opusenc and ffmpeg, some retagged by mutagen. Each file is found
// with its texts wherever it lies, as sure as its format lets us be (FLAC and
// Ogg proved by their checksums, WMA whole by its packets, WAV's samples
// unchecked); split into pieces lying in any order, it is rebuilt byte for
// byte; cut short or damaged, it is never called whole; a video is no song.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "ScatteredSong.h"
#include "TestVolumes.h"
#include "ThoroughScan.h"

namespace {

constexpr uint32_t Sector = 512;

struct TSong {
  const char* Name;
  const char* Extension;
  const char* Title;
  const char* Artist;
  TFoundStatus Status = TFoundStatus::Whole;
  bool Proved = true;
};

const TSong Songs[] = {
    {"flac-0.flac", "FLAC", "Stone", "Per Aske"},
    {"flac-8-seektable.flac", "FLAC", "Seeking", ""},
    {"flac-24-96k.flac", "FLAC", "High", ""},
    {"flac-picture.flac", "FLAC", "Framed", "Per Aske"},
    {"flac-mono-16k-2s.flac", "FLAC", "", ""},
    // An ID3v2 tag in front; the Vorbis comment's texts stand.
    {"flac-id3v2-front.flac", "FLAC", "Stone", "Per Aske"},
    {"vorbis-q3.ogg", "OGG", "Fjord", "Lin Mo"},
    {"vorbis-mono-5s.ogg", "OGG", "", ""},
    {"vorbis-3min.ogg", "OGG", "Long Fjord", ""},
    {"opus-64k.opus", "OPUS", "Reed", "Lin Mo"},
    {"opus-mono-3s.opus", "OPUS", "", ""},
    {"flac-in-ogg.oga", "OGA", "Ogg Lossless", ""},
    // PCM has nothing to check it by: its length is the header's word.
    {"wav-16.wav", "WAV", "Plain Wave", "Ada Voss", TFoundStatus::Unchecked, false},
    {"wav-24-extensible.wav", "WAV", "", "", TFoundStatus::Unchecked, false},
    {"wav-8k-mono-u8.wav", "WAV", "Voice Note", "", TFoundStatus::Unchecked, false},
    {"wav-rf64.wav", "WAV", "", "", TFoundStatus::Unchecked, false},
    // The id3 chunk's title before the INFO list's.
    {"wav-id3-chunk.wav", "WAV", "Chunk Title", "Ada Voss", TFoundStatus::Unchecked, false},
    // Every packet parses, but ASF carries no checksum.
    {"wma-v2.wma", "WMA", "Window Seat", "Sten Ruud", TFoundStatus::Whole, false},
    {"wma-v1-mono.wma", "WMA", "", "", TFoundStatus::Whole, false},
    {"wma-3min.wma", "WMA", "Long Seat", "", TFoundStatus::Whole, false},
};

std::vector<uint8_t> File(const std::string& Name) { return CollectionFile("songs/" + Name); }

void AddNoise(std::vector<uint8_t>& Image, size_t Sectors, uint32_t Seed) {
  std::mt19937 random(Seed);
  for (size_t i = 0; i < Sectors * Sector; ++i) Image.push_back(static_cast<uint8_t>(random()));
}

TEST(ThoroughKinds, EverySongIsFoundWholeWithItsTexts) {
  std::vector<uint8_t> image;
  std::vector<int64_t> starts;
  for (const TSong& file : Songs) {
    AddNoise(image, 5, static_cast<uint32_t>(image.size()));
    starts.push_back(static_cast<int64_t>(image.size()));
    const std::vector<uint8_t> song = File(file.Name);
    image.insert(image.end(), song.begin(), song.end());
    image.resize((image.size() + Sector - 1) / Sector * Sector, 0);
  }
  AddNoise(image, 5, 99);
  TThoroughScan scan(image);
  const TRecoveredFiles& found = scan.Run();
  ASSERT_EQ(found.size(), std::size(Songs));
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(Songs[i].Name);
    EXPECT_EQ(found[i].FileType.Extension, Songs[i].Extension);
    EXPECT_EQ(found[i].StartByte, starts[i]);
    EXPECT_EQ(found[i].Status, Songs[i].Status);
    EXPECT_EQ(found[i].Proved, Songs[i].Proved);
    EXPECT_EQ(scan.Bytes(found[i]), File(Songs[i].Name));
    EXPECT_EQ(found[i].MusicInfo.Title, Songs[i].Title);
    EXPECT_EQ(found[i].MusicInfo.Artist, Songs[i].Artist);
    EXPECT_GT(found[i].Duration, 1.5);
  }
}

// Pieces laid in the order given; the cuts at fractions of the stream.
struct TScatter {
  const char* Name;
  std::vector<double> Cuts;
  std::vector<size_t> Order;
  uint32_t Sector = 512;  // the grid's unit, and the pieces'
};

TEST(ThoroughKinds, ASongInPiecesIsRebuiltWhateverTheirOrder) {
  const TScatter cases[] = {
      {"flac-0.flac", {0.4}, {0, 1}},                  // the rest further on
      {"flac-8-seektable.flac", {0.5}, {1, 0}},        // the rest before the head
      {"flac-0.flac", {0.2, 0.55}, {0, 2, 1}},         // three pieces, the last in the middle
      {"flac-24-96k.flac", {0.3, 0.6, 0.8}, {3, 0, 1, 2}},  // four
      {"vorbis-q3.ogg", {0.5}, {0, 1}},
      {"vorbis-3min.ogg", {0.3}, {1, 0}},
      {"opus-64k.opus", {0.1, 0.4, 0.7}, {0, 2, 1, 3}},
      {"flac-in-ogg.oga", {0.3}, {0, 1}},              // pages of 60 KB
      // By its packets: rebuilt, not proved. On a card's grid of 4 KiB,
      // longer than a packet (3,200 bytes), as the next test's case is not.
      {"wma-v2.wma", {0.3, 0.6}, {0, 2, 1}, 4096},
      {"wma-3min.wma", {0.5}, {1, 0}, 4096},
      // MP3s with a music CRC in three and four pieces: the CRC, at the end,
      // proves every join made on the way. (A constant bit rate's frames fit
      // at many places of its own pieces: such a stream is not taken on.)
      {"lame-vbr0.mp3", {0.3, 0.6}, {0, 2, 1}},
      // An M4A whose movie comes first, in three and four pieces: each join
      // is checked on the samples behind it, to where one fails again. (On a
      // grid of sectors a split a sector earlier, its tail a sector earlier,
      // may check alike: AnM4aWhoseJoinTiesWithItsTwinASectorEarlierIsListedNotConfirmed.)
      {"aac-faststart.m4a", {0.3, 0.6}, {0, 2, 1}, 4096},
      {"aac-faststart.m4a", {0.3, 0.6}, {1, 0, 2}, 4096},  // the middle piece before the head
      {"aac-faststart.m4a", {0.2, 0.5, 0.7}, {0, 3, 1, 2}, 4096},
  };
  for (const TScatter& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(c.Order.size()) + " pieces");
    const std::vector<uint8_t> song = File(c.Name);
    std::vector<size_t> cuts;
    for (const double cut : c.Cuts) cuts.push_back(static_cast<size_t>(song.size() * cut) / c.Sector * c.Sector);
    const TScatteredSong scattered(song, cuts, c.Order, c.Sector);
    TThoroughScan scan(scattered.Image, c.Sector);
    const TRecoveredFiles& found = scan.Run();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].StartByte, scattered.Start);
    EXPECT_EQ(found[0].Status, TFoundStatus::Rebuilt);
    EXPECT_EQ(found[0].Proved, found[0].FileType.Extension != "WMA");
    EXPECT_EQ(found[0].Fragments.size(), c.Order.size());
    EXPECT_EQ(scan.Bytes(found[0]), song);
  }
}

// The flac encoder leaves 8 KiB of padding behind the metadata, and a
// picture makes the blocks longer still (a tagger's ID3v2 tag in front too):
// a file system's split often falls inside them, where the head holds no
// frame. Another file found in the gap
// marks the split; the blocks must then go on in the tail, the frames begin
// exactly where they end and check to the stream's end.
TEST(ThoroughKinds, AFlacCutInsideItsMetadataIsRebuiltWhereAFileInTheGapMarksTheSplit) {
  const std::vector<uint8_t> gap = File("vorbis-mono-5s.ogg");
  struct TCase {
    const char* Name;
    size_t Cut;
    size_t CutAgain;  // where the second piece ends, random bytes behind it (0: it runs to the end)
  };
  // Cut in the padding, in the picture in front of it, cut again in the
  // frames further on, and cut inside an ID3v2 tag in front of the stream
  // (which an MP3 could have behind it as well).
  for (const TCase& c : {TCase{"flac-mono-16k-2s.flac", 4096, 0}, TCase{"flac-picture.flac", 16384, 0},
                         TCase{"flac-picture.flac", 8192, 0}, TCase{"flac-0.flac", 4096, 400 * 1024},
                         TCase{"flac-id3v2-front.flac", 2048, 0}}) {
    SCOPED_TRACE(std::string(c.Name) + " cut at " + std::to_string(c.Cut));
    const std::vector<uint8_t> song = File(c.Name);
    const auto at = [&](size_t Offset) { return song.begin() + static_cast<std::ptrdiff_t>(Offset); };
    std::vector<uint8_t> image;
    AddNoise(image, 8, 71);
    const int64_t start = static_cast<int64_t>(image.size());
    image.insert(image.end(), song.begin(), at(c.Cut));
    image.insert(image.end(), gap.begin(), gap.end());
    image.resize((image.size() + Sector - 1) / Sector * Sector, 0);
    if (c.CutAgain == 0) {
      image.insert(image.end(), at(c.Cut), song.end());
    } else {
      image.insert(image.end(), at(c.Cut), at(c.CutAgain));
      AddNoise(image, 16, 73);
      image.insert(image.end(), at(c.CutAgain), song.end());
    }
    image.resize((image.size() + Sector - 1) / Sector * Sector, 0);
    AddNoise(image, 8, 72);
    TThoroughScan scan(image);
    const TRecoveredFiles& found = scan.Run();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].StartByte, start);
    EXPECT_EQ(found[0].Status, TFoundStatus::Rebuilt);
    EXPECT_TRUE(found[0].Proved);
    EXPECT_EQ(found[0].Fragments.size(), c.CutAgain == 0 ? 2u : 3u);
    EXPECT_EQ(scan.Bytes(found[0]), song);
    EXPECT_EQ(scan.Bytes(found[1]), gap);
  }
}

// An MP3 that records no length has only its frames to show a join by, and
// they chain across a split wherever the bytes skipped are whole frames
// long. A tail no music CRC proves must begin a piece: one the song's own
// frames run into from before is inside a piece (here the last of four, the
// two between lying before the head, where the head's rest is found). A
// join that does hold is listed, but not called rebuilt.
TEST(ThoroughKinds, AnMp3JoinNoChecksumProvesIsNeverCalledRebuilt) {
  const std::vector<uint8_t> song = File("lame-no-info-id3v1.mp3");
  const std::vector<uint8_t> gap = File("lame-2s-8k.mp3");
  const auto piece = [&](size_t From, size_t To) {
    std::vector<uint8_t> bytes(song.begin() + static_cast<std::ptrdiff_t>(From),
                               song.begin() + static_cast<std::ptrdiff_t>(To));
    bytes.resize((bytes.size() + Sector - 1) / Sector * Sector, 0);
    return bytes;
  };
  const size_t cut1 = 467968, cut2 = 488448, cut3 = 695296;
  ASSERT_GT(song.size(), cut3);
  std::vector<uint8_t> paddedGap = gap;
  paddedGap.resize((gap.size() + Sector - 1) / Sector * Sector, 0);
  std::vector<uint8_t> image;
  AddNoise(image, 8, 81);
  const auto piecesAt = static_cast<int64_t>(image.size());
  for (const auto& bytes : {piece(cut1, cut2), piece(cut2, cut3)}) image.insert(image.end(), bytes.begin(), bytes.end());
  AddNoise(image, 4, 82);
  const int64_t head = static_cast<int64_t>(image.size());
  for (const auto& bytes : {piece(0, cut1), paddedGap, piece(cut3, song.size())})
    image.insert(image.end(), bytes.begin(), bytes.end());
  image.resize(image.size() + 16 * Sector, 0);
  {
    TThoroughScan scan(image);
    for (const TFileFound& found : scan.Run()) {
      if (found.StartByte == head) {
        EXPECT_EQ(found.Status, TFoundStatus::Partial);
        // Joined, if at all, with the piece that follows the head's (before
        // it on the image), not inside the last: what it lists is the song's.
        if (found.Fragments.size() >= 2) {
          EXPECT_EQ(found.Fragments[1].StartByte, piecesAt) << "joined inside the last piece";
          const std::vector<uint8_t> bytes = scan.Bytes(found);
          EXPECT_TRUE(bytes.size() <= song.size() && std::equal(bytes.begin(), bytes.end(), song.begin()));
        }
      }
      if (found.Status == TFoundStatus::Whole || found.Status == TFoundStatus::Rebuilt) {
        EXPECT_EQ(scan.Bytes(found), gap) << "at " << found.StartByte;
      }
    }
  }
  // The same song in two pieces around the little one: joined byte for
  // byte, and partial all the same.
  std::vector<uint8_t> two;
  AddNoise(two, 8, 83);
  for (const auto& bytes : {piece(0, cut1), paddedGap, piece(cut1, song.size())})
    two.insert(two.end(), bytes.begin(), bytes.end());
  two.resize(two.size() + 16 * Sector, 0);
  TThoroughScan scan(two);
  const TRecoveredFiles& found = scan.Run();
  const auto joined = std::find_if(found.begin(), found.end(), [](const TFileFound& F) { return F.Fragments.size() == 2; });
  ASSERT_NE(joined, found.end());
  EXPECT_EQ(joined->Status, TFoundStatus::Partial);
  EXPECT_EQ(joined->Note, "join not confirmed");
  EXPECT_EQ(scan.Bytes(*joined), song);
}

// A WMA packet's sound has nothing to check it by: on a grid of sectors,
// shorter than a packet, a split inside the sound fits one sector later as
// well as at its place, with a sector of foreign bytes in it. Such a join is
// refused; what is listed is what is sure.
TEST(ThoroughKinds, AnAmbiguousJoinIsRefused) {
  const std::vector<uint8_t> song = File("wma-v2.wma");
  const size_t cut1 = song.size() * 3 / 10 / Sector * Sector, cut2 = song.size() * 6 / 10 / Sector * Sector;
  const TScatteredSong scattered(song, {cut1, cut2}, {0, 2, 1});
  TThoroughScan scan(scattered.Image);
  const TRecoveredFiles& found = scan.Run();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Status, TFoundStatus::Partial);
  const std::vector<uint8_t> bytes = scan.Bytes(found[0]);
  EXPECT_GE(bytes.size(), cut1);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), song.begin()));
}

// An M4A's samples check where they begin: on a grid of sectors, a split a
// sector earlier whose tail begins a sector earlier may check as well as the
// song's own (the samples beginning in that sector read from the bytes
// before the tail pass too), and so may one a sector later. Nothing of such
// a head would be listed, so the file is, joined at the first, as not
// confirmed; where the join is the only one that checks, it is rebuilt byte
// for byte.
TEST(ThoroughKinds, AnM4aWhoseJoinTiesWithItsTwinASectorEarlierIsListedNotConfirmed) {
  const std::vector<uint8_t> song = File("aac-faststart.m4a");
  const size_t cut = song.size() / 2 / Sector * Sector;
  int rebuilt = 0, unconfirmed = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TScatteredSong scattered(song, {cut}, {0, 1}, Sector, seed);
    TThoroughScan scan(scattered.Image);
    const TRecoveredFiles& found = scan.Run();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].FileSize, song.size());
    if (found[0].Status == TFoundStatus::Rebuilt) {
      ++rebuilt;
      EXPECT_EQ(scan.Bytes(found[0]), song);
    } else {
      ++unconfirmed;
      EXPECT_EQ(found[0].Status, TFoundStatus::Partial);
      EXPECT_EQ(found[0].Note, "join not confirmed");
      // The twins differ in the few sectors around the split.
      const std::vector<uint8_t> bytes = scan.Bytes(found[0]);
      ASSERT_EQ(bytes.size(), song.size());
      const auto around = static_cast<std::ptrdiff_t>(3 * Sector);
      const auto at = static_cast<std::ptrdiff_t>(cut);
      EXPECT_TRUE(std::equal(song.begin(), song.begin() + at - around, bytes.begin()));
      EXPECT_TRUE(std::equal(song.begin() + at + around, song.end(), bytes.begin() + at + around));
    }
  }
  // Both outcomes are met on these layouts.
  EXPECT_GT(rebuilt, 0);
  EXPECT_GT(unconfirmed, 0);
}

// What is left of a song is never passed off as the song: cut short, its
// whole frames, pages or packets are listed as partial; with a byte
// changed, it is not whole (where a checksum covers every byte: WMA's
// sound has none, so a byte of a packet's padding, which must be zeros).
TEST(ThoroughKinds, ASongCutShortOrDamagedIsNotWhole) {
  for (const char* name : {"flac-8-seektable.flac", "vorbis-3min.ogg", "wma-3min.wma"}) {
  SCOPED_TRACE(name);
  const std::vector<uint8_t> song = File(name);
  std::vector<uint8_t> image(16 * Sector, 0);
  image.insert(image.end(), song.begin(), song.begin() + static_cast<std::ptrdiff_t>(song.size() / 2));
  image.resize(image.size() + 64 * Sector, 0);
  {
    TThoroughScan scan(image);
    const TRecoveredFiles& found = scan.Run();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Status, TFoundStatus::Partial);
    EXPECT_EQ(found[0].Note, "tail missing");
    EXPECT_FALSE(found[0].Proved);
    EXPECT_LE(found[0].FileSize, song.size() / 2);
    EXPECT_GT(found[0].FileSize, song.size() / 2 - 20000);
    const std::vector<uint8_t> bytes = scan.Bytes(found[0]);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), song.begin()));
  }
  std::vector<uint8_t> damaged(16 * Sector, 0);
  damaged.insert(damaged.end(), song.begin(), song.end());
  size_t changed = song.size() * 2 / 3;
  if (std::string(name).ends_with(".wma")) {
    const std::array<uint8_t, 32> zeros{};
    changed = std::search(song.begin() + static_cast<std::ptrdiff_t>(changed), song.end(), zeros.begin(), zeros.end()) -
              song.begin() + 16;
    ASSERT_LT(changed, song.size());
  }
  damaged[16 * Sector + changed] ^= 0x10;
  damaged.resize(damaged.size() + 64 * Sector, 0);
  TThoroughScan scan(damaged);
  const TRecoveredFiles& found = scan.Run();
  ASSERT_FALSE(found.empty());
  for (const TFileFound& file : found) EXPECT_NE(file.Status, TFoundStatus::Whole);
  }
}

// A WAV's samples cannot be checked, but sound changes little from sample
// to sample: where random bytes or another song lie in its place, the WAV
// is cut there (what is before is its own), and the song inside is found.
TEST(ThoroughKinds, AWavRunningIntoOtherBytesIsCutWhereItStopsSoundingLikeSound) {
  for (const char* name : {"wav-16.wav", "wav-24-extensible.wav", "wav-8k-mono-u8.wav"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> wav = File(name);
    const size_t half = wav.size() / 2 / Sector * Sector;
    std::vector<uint8_t> image(16 * Sector, 0);
    image.insert(image.end(), wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(half));
    const size_t songAt = image.size() + 8 * Sector;
    AddNoise(image, 8, 3);
    const std::vector<uint8_t> song = File("lame-cbr128-id3.mp3");
    image.insert(image.end(), song.begin(), song.end());
    image.resize((image.size() + Sector - 1) / Sector * Sector + 64 * Sector, 0);
    TThoroughScan scan(image);
    const TRecoveredFiles& found = scan.Run();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Status, TFoundStatus::Partial);
    EXPECT_EQ(found[0].Note, "tail missing");
    EXPECT_EQ(found[0].FileSize, half);
    EXPECT_EQ(found[1].StartByte, static_cast<int64_t>(songAt));
    EXPECT_EQ(scan.Bytes(found[1]), song);
  }
}

// Videos, photos, archives and random bytes give no song; a video's own
// sound is not taken out of it.
TEST(ThoroughKinds, FilesThatAreNoSongGiveNone) {
  for (const char* name : {"video-theora.ogv", "video-vp8.webm", "video.wmv", "photo.jpg", "archive.zip", "random.bin"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> image(16 * Sector, 0);
    const std::vector<uint8_t> other = CollectionFile(std::string("other/") + name);
    image.insert(image.end(), other.begin(), other.end());
    image.resize(image.size() + 64 * Sector, 0);
    TThoroughScan scan(image);
    const TRecoveredFiles& found = scan.Run();
    for (const TFileFound& file : found) ADD_FAILURE() << file.FileType.Extension << " at " << file.StartByte;
  }
}

}  // namespace

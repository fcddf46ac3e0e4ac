// The whole collection (scripts/make-collection.sh: songs of every kind,
// size and shape from Debian's encoders and taggers, and files that are no
// song) on a FAT32 card made by mkfs.vfat and mtools, as a phone leaves it:
// every third song written into a hole too small for it, so that it lies in
// two pieces around a file kept there, then every song deleted. The thorough
// search gives back every song byte for byte, calls nothing whole or
// rebuilt that is not, lists as partial only a song's own bytes, and finds
// nothing in the files that are no song.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "CardImage.h"
#include "FileVolume.h"
#include "RowText.h"
#include "ThoroughScan.h"

namespace fs = std::filesystem;

namespace {

struct TPlaced {
  std::string Name;  // in the collection
  std::vector<std::pair<uint64_t, uint64_t>> Runs;
};

std::vector<std::string> Names(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + Folder))
    names.push_back(Folder + "/" + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> Noise(size_t Length, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::vector<uint8_t> bytes(Length);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// A placed song's bytes: a file of the collection by its name there, or any
// file by its full path.
std::vector<uint8_t> PlacedBytes(const std::string& Name) {
  return Name.starts_with("/") ? ReadFileBytes(Name) : CollectionFile(Name);
}

// Scans the card and checks every file found against the songs placed: whole
// and rebuilt files are songs byte for byte, partial ones hold one song's
// bytes only, and nothing begins inside a file that is no song. The songs
// given back, by name, with the status they came back with.
std::map<std::string, std::string> SongsBack(const std::string& Image, const std::vector<TPlaced>& Songs,
                                             const std::vector<TPlaced>& Others) {
  TThoroughScan scan(std::make_unique<TFileVolume>(Image, 0));
  const TRecoveredFiles& found = scan.Run();
  std::map<std::string, std::string> back;  // the song each found file is, by its bytes
  std::map<std::vector<uint8_t>, std::string> byBytes;
  for (const TPlaced& song : Songs) byBytes[PlacedBytes(song.Name)] = song.Name;
  for (const TFileFound& file : found) {
    const std::vector<uint8_t> bytes = scan.Bytes(file);
    const auto song = byBytes.find(bytes);
    if (song != byBytes.end()) back[song->second] = StatusText(file);
    // A promise kept: whole and rebuilt files are songs, byte for byte.
    if (file.Status == TFoundStatus::Whole || file.Status == TFoundStatus::Rebuilt) {
      EXPECT_NE(song, byBytes.end()) << StatusText(file) << " at " << file.StartByte << " is no song";
    }
    // What is listed as a part of a song holds only that song's bytes (a
    // join whose header is not confirmed may hold another's in the clusters
    // it skipped, one whose join is not confirmed around its split, or its
    // cover).
    const std::set<std::string> mayHoldOthers{"header not confirmed", "join not confirmed", "cover damaged",
                                              "cover not confirmed"};
    if (file.Status == TFoundStatus::Partial && song == byBytes.end() && !mayHoldOthers.count(file.Note)) {
      EXPECT_TRUE(std::any_of(byBytes.begin(), byBytes.end(), [&](const auto& Song) {
        return std::search(Song.first.begin(), Song.first.end(), bytes.begin(), bytes.end()) != Song.first.end();
      })) << "partial (" << file.Note << ") at " << file.StartByte << " holds bytes of no song";
    }
    // Nothing begins inside a file that is no song.
    for (const TPlaced& other : Others)
      for (const auto& [start, length] : other.Runs)
        EXPECT_FALSE(file.StartByte >= static_cast<int64_t>(start) && file.StartByte < static_cast<int64_t>(start + length))
            << file.FileType.Extension << " found inside " << other.Name;
  }
  return back;
}

TEST(CollectionCard, EverySongComesBackAndNothingElse) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  TCardBuilder card(image, 320, 8);
  std::vector<TPlaced> songs, others;
  const std::vector<std::string> songNames = Names("songs"), otherNames = Names("other");
  for (size_t i = 0; i < songNames.size(); ++i) {
    const std::string& name = songNames[i];
    const std::string path = MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + name;
    const uint64_t size = fs::file_size(path);
    const std::string onCard = "S" + std::to_string(i);
    if (i % 3 == 0 && size > 2 * card.ClusterBytes()) {
      // A hole of about a third of the song, a file kept behind it.
      const uint64_t hole = std::max<uint64_t>(size / 3 / card.ClusterBytes(), 1) * card.ClusterBytes();
      card.PutBytes("H" + std::to_string(i), Noise(hole, static_cast<uint32_t>(i)));
      card.PutBytes("K" + std::to_string(i), Noise(3 * card.ClusterBytes(), static_cast<uint32_t>(i + 1000)));
      card.Delete("H" + std::to_string(i));
    }
    card.PutFile(onCard, path);
    songs.push_back({name, card.Runs(onCard, size)});
    if (i < otherNames.size()) {
      const std::string other = MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + otherNames[i];
      card.PutFile("O" + std::to_string(i), other);
      others.push_back({otherNames[i], card.Runs("O" + std::to_string(i), fs::file_size(other))});
    }
  }
  for (size_t i = 0; i < songNames.size(); ++i) card.Delete("S" + std::to_string(i));

  const std::map<std::string, std::string> back = SongsBack(image, songs, others);
  // In pieces, these stay lost (docs/thorough-search.md, "What stays lost"):
  // a WAV (PCM samples cannot show where a piece ends), an MPEG-4 file whose
  // sound is not AAC or that is fragmented (its rejoining reads AAC's sample
  // tables only), an MP3 without a recorded length whose frames do not make
  // one join the only one (here the tagged one; the other is joined).
  const std::set<std::string> lostInPieces{"songs/aac-fragmented.m4a", "songs/mp3-in-mp4.m4a",
                                           "songs/mutagen-id3v24-padded.mp3"};
  int split = 0;
  for (const TPlaced& song : songs) {
    split += song.Runs.size() > 1;
    if (song.Runs.size() > 1 && (song.Name.ends_with(".wav") || lostInPieces.count(song.Name))) continue;
    EXPECT_TRUE(back.count(song.Name)) << song.Name << (song.Runs.size() > 1 ? " (in pieces)" : "") << " not back";
  }
  EXPECT_GE(split, 15) << "the card did not split the songs";
}

// Streams that record no length, written into two holes with a song kept
// behind each, so that they lie in three pieces: the songs in the gaps mark
// where each piece ends. A join of the first two pieces chains on well past
// the split and seems to end where the second piece does; without a length
// to reach, it is no rebuilt song, as the third piece is missing from it.
TEST(CollectionCard, AStreamWithoutALengthInThreePiecesIsNotCalledRebuiltFromTwo) {
  for (const std::string song : {"ffmpeg-no-xing.mp3", "mutagen-id3v24-padded.mp3", "lame-no-info-id3v1.mp3"}) {
    const std::string image = TemporaryFolder("three-pieces-no-length-" + song) + "/card.img";
    TCardBuilder card(image, 300, 8);
    const std::vector<std::string> kept{"songs/ffmpeg-48k-256k.mp3", "songs/lame-mpeg2-mono64.mp3"};
    card.PutBytes("HOLE0", Noise(25 * card.ClusterBytes(), 51));
    card.PutFile("KEPT0", MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + kept[0]);
    card.PutBytes("HOLE1", Noise(5 * card.ClusterBytes(), 52));
    card.PutFile("KEPT1", MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + kept[1]);
    card.Delete("HOLE0");
    card.Delete("HOLE1");
    const std::string name = "songs/" + song;
    card.PutFile("SONG", MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + name);
    std::vector<TPlaced> songs{{name, card.Runs("SONG", CollectionFile(name).size())}};
    card.Delete("SONG");
    ASSERT_EQ(songs[0].Runs.size(), 3u) << song << ": the card did not cut it in three";
    for (size_t k = 0; k < kept.size(); ++k)
      songs.push_back({kept[k], card.Runs("KEPT" + std::to_string(k), CollectionFile(kept[k]).size())});
    // Every whole or rebuilt file found is a song byte for byte.
    const std::map<std::string, std::string> back = SongsBack(image, songs, {});
    for (const std::string& other : kept) EXPECT_TRUE(back.count(other)) << song << ": " << other << " not back";
  }
}

// A song with a large cover, cut inside it, in three pieces: a song kept
// behind the first, random bytes behind the second. Joined to a tail a few
// clusters into its second piece, the head's tag skips as many bytes as the
// random ones after it, and the stream opens right where the tag says,
// every frame checked by the music CRC; but the cover's bytes in the join
// are not the song's. It is not called rebuilt, whether its cover is bytes
// no check reads or a JPEG, whose check fails there.
TEST(CollectionCard, ASongCutInsideItsCoverInThreePiecesIsNotCalledRebuilt) {
  const std::string kept = "songs/id3v1-then-appended-v24.mp3";
  for (const std::string& song : {std::string("songs/mutagen-id3v23-bigcover.mp3"), SongPath("big-cover.mp3")}) {
    const std::string image = TemporaryFolder("cover-in-three") + "/card.img";
    TCardBuilder card(image, 300, 8);
    card.PutBytes("HOLE0", Noise(9 * card.ClusterBytes(), 61));
    card.PutFile("KEPT", MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + kept);
    card.PutBytes("HOLE1", Noise(13 * card.ClusterBytes(), 62));
    card.PutBytes("NOISE", Noise(5 * card.ClusterBytes(), 63));
    card.Delete("HOLE0");
    card.Delete("HOLE1");
    card.PutFile("SONG", song.starts_with("/") ? song : MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + song);
    std::vector<TPlaced> songs{{song, card.Runs("SONG", PlacedBytes(song).size())},
                               {kept, card.Runs("KEPT", CollectionFile(kept).size())}};
    card.Delete("SONG");
    ASSERT_EQ(songs[0].Runs.size(), 3u) << song << ": the card did not cut the song in three";
    // Every whole or rebuilt file found is a song byte for byte.
    const std::map<std::string, std::string> back = SongsBack(image, songs, {});
    EXPECT_TRUE(back.count(kept)) << song;
  }
}

// The status of Song as it comes back from a card where it was written into
// a hole of HoleClusters with another file's random bytes behind the hole,
// so that it lies in two pieces around them ("" where nothing listed is the
// song byte for byte).
std::string StatusAroundUnknownBytes(const std::string& Song, uint32_t HoleClusters, uint32_t Seed) {
  const std::string image = TemporaryFolder("around-unknown-" + Song.substr(6)) + "/card.img";
  TCardBuilder card(image, 300, 8);
  card.PutBytes("HOLE", Noise(HoleClusters * card.ClusterBytes(), Seed));
  card.PutBytes("NOISE", Noise(24 * card.ClusterBytes(), Seed + 1));
  card.Delete("HOLE");
  card.PutFile("SONG", MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + Song);
  const std::vector<TPlaced> songs{{Song, card.Runs("SONG", CollectionFile(Song).size())}};
  card.Delete("SONG");
  EXPECT_EQ(songs[0].Runs.size(), 2u) << "the card did not cut the song in two";
  const std::map<std::string, std::string> back = SongsBack(image, songs, {});
  return back.count(Song) ? back.at(Song) : "";
}

// Across another file's bytes a song's join is proved by what it records.
// lame -p gives every frame a CRC, and writes the Info header behind the
// side information without counting the CRC's two bytes: its recorded
// length and music CRC join it, rebuilt. A song that records no length has
// its head's last frame cut, and the scan finds its rest behind the bytes
// as a part whose head is missing: where its frames run on across the split
// into that part, and no other join does, the two are listed as one file,
// byte for byte the song, but not called rebuilt (nothing recorded checks
// the whole).
TEST(CollectionCard, ASongAroundUnknownBytesIsJoinedAsFarAsWhatItRecordsProves) {
  const struct {
    const char* Song;
    uint32_t HoleClusters;
    const char* Status;
  } cases[] = {
      {"songs/lame-crc.mp3", 16, "rebuilt"},
      {"songs/ffmpeg-no-xing.mp3", 8, "partial"},
      {"songs/lame-no-info.mp3", 8, "partial"},
      {"songs/mutagen-id3v24-padded.mp3", 8, "partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Song);
    EXPECT_EQ(StatusAroundUnknownBytes(c.Song, c.HoleClusters, 91), c.Status);
  }
}

// On an image, AC-3 and ALAC songs whose samples are longer than a sector,
// cut at a sector, a sector of random bytes behind the head and then a
// song that marks where the head breaks, the tail further on. Where the
// head really ended cannot be told from the samples' starts: joined at the
// marked split it checks, but so would it at the true one. It is not
// called rebuilt unless it is the song byte for byte.
TEST(CollectionCard, AJoinTheSamplesCannotPinIsNotCalledRebuilt) {
  for (const std::string song : {"songs/ac3.m4a", "songs/alac.m4a"}) {
    const std::vector<uint8_t> bytes = CollectionFile(song);
    const std::vector<uint8_t> gap = CollectionFile("songs/vorbis-mono-5s.ogg");
    const size_t cut = bytes.size() / 4 / 512 * 512;
    std::vector<uint8_t> image = Noise(2048, 81);
    const uint64_t head = image.size();
    image.insert(image.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::vector<uint8_t> stray = Noise(512, 82);
    image.insert(image.end(), stray.begin(), stray.end());
    image.insert(image.end(), gap.begin(), gap.end());
    image.resize((image.size() / 512 + 8) * 512, 0);
    const uint64_t tail = image.size();
    image.insert(image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end());
    const std::vector<uint8_t> end = Noise(8192 + (512 - image.size() % 512), 83);
    image.insert(image.end(), end.begin(), end.end());
    const std::string path = TemporaryFolder("unpinned-" + song.substr(6)) + "/raw.img";
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const std::vector<TPlaced> songs{{song, {{head, cut}, {tail, bytes.size() - cut}}},
                                     {"songs/vorbis-mono-5s.ogg", {{head + cut + 512, gap.size()}}}};
    // Every whole or rebuilt file found is a song byte for byte.
    const std::map<std::string, std::string> back = SongsBack(path, songs, {});
    EXPECT_TRUE(back.count("songs/vorbis-mono-5s.ogg")) << song;
  }
}

// Before each song one to three small holes, each with a file kept behind
// it: the song fills them in turn and runs on behind the last, so that most
// songs lie in three pieces and more. Whatever is given back is the song's
// own bytes; most songs in pieces are rebuilt.
TEST(CollectionCard, SongsInThreePiecesAndMoreAreRebuiltOrListedAsTheirOwnBytes) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  TCardBuilder card(image, 320, 8);
  std::mt19937 random(7);
  std::vector<TPlaced> songs;
  const std::vector<std::string> songNames = Names("songs");
  int files = 0;
  for (size_t i = 0; i < songNames.size(); ++i) {
    const std::string path = MELODRIFT_SETTING(MELODRIFT_COLLECTION) + "/" + songNames[i];
    const int holes = 1 + static_cast<int>(random() % 3);
    std::vector<std::string> made;
    for (int h = 0; h < 2 * holes; ++h) {
      made.push_back("F" + std::to_string(files++));
      const size_t length = (8 + random() % 57) * 1024;
      card.PutBytes(made.back(), Noise(length, static_cast<uint32_t>(files)));
    }
    for (size_t h = 0; h < made.size(); h += 2) card.Delete(made[h]);
    const std::string onCard = "S" + std::to_string(i);
    card.PutFile(onCard, path);
    songs.push_back({songNames[i], card.Runs(onCard, fs::file_size(path))});
  }
  for (size_t i = 0; i < songNames.size(); ++i) card.Delete("S" + std::to_string(i));

  const std::map<std::string, std::string> back = SongsBack(image, songs, {});
  int inPieces = 0, threeOrMore = 0, rebuilt = 0;
  for (const TPlaced& song : songs) {
    inPieces += song.Runs.size() > 1;
    threeOrMore += song.Runs.size() > 2;
    rebuilt += song.Runs.size() > 1 && back.count(song.Name);
  }
  EXPECT_GE(threeOrMore, 15) << "the card did not cut the songs in three";
  // 25 of 57 when this was written: songs in pieces whose kind cannot be
  // rejoined (docs/thorough-search.md, "What stays lost") make the rest.
  EXPECT_GE(rebuilt, 23) << "of " << inPieces << " songs in pieces";
}

}  // namespace

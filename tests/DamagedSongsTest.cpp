// Songs on a failing card: a few sectors inside each that cannot be read
// (read errors, or a ddrescue mapfile's holes). The thorough search lists
// every kind at its full length, with its texts, as partial for the sound
// lost there and with its damaged sectors counted; it never cuts a song at
// the hole or drops it.
#include <gtest/gtest.h>

#include <random>

#include "DdrescueMap.h"
#include "RecordingView.h"
#include "Recovery.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace {

constexpr uint32_t Sector = 512;
constexpr uint64_t HoleAt = 64 * 1024;  // into each song
constexpr uint64_t HoleSectors = 4;

struct TSong {
  const char* Name;
  const char* Title;
};

// A recorded length (LAME), none (the chain's evidence), MPEG-4 with its
// movie first and last, and the kinds the thorough search adds.
const TSong Songs[] = {
    {"lame-cbr128-id3.mp3", "Harbour Walk"}, {"ffmpeg-no-xing.mp3", ""},     {"aac-faststart.m4a", "Quay"},
    {"aac-moov-last.m4a", "Rain Glass"},              {"flac-0.flac", "Stone"},       {"vorbis-q3.ogg", "Fjord"},
    {"opus-64k.opus", "Reed"},               {"wma-v2.wma", "Window Seat"}, {"wav-16.wav", "Plain Wave"},
};

struct TCard {
  std::vector<uint8_t> Bytes;
  std::vector<int64_t> Starts;
  std::set<uint64_t> Holes;  // sectors
};

TCard MakeCard() {
  TCard card;
  std::mt19937 random(5);
  auto noise = [&](size_t Sectors) {
    for (size_t i = 0; i < Sectors * Sector; ++i) card.Bytes.push_back(static_cast<uint8_t>(random()));
  };
  for (const TSong& song : Songs) {
    noise(8);
    card.Starts.push_back(static_cast<int64_t>(card.Bytes.size()));
    const std::vector<uint8_t> bytes = CollectionFile(std::string("songs/") + song.Name);
    const uint64_t first = (card.Bytes.size() + HoleAt) / Sector;
    for (uint64_t s = first; s < first + HoleSectors; ++s) card.Holes.insert(s);
    card.Bytes.insert(card.Bytes.end(), bytes.begin(), bytes.end());
    card.Bytes.resize((card.Bytes.size() + Sector - 1) / Sector * Sector, 0);
  }
  noise(8);
  return card;
}

void ExpectEverySongListedDamaged(std::unique_ptr<TVolume> Volume, const TCard& Card) {
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::move(Volume), bar, list);
  scanner.SetTraceOutput(nullptr);
  scanner.SetMode(TScanMode::Thorough);
  scanner.RunScan();
  const TRecoveredFiles& found = scanner.GetRecoveredFiles();
  ASSERT_EQ(found.size(), std::size(Songs));
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(Songs[i].Name);
    EXPECT_EQ(found[i].StartByte, Card.Starts[i]);
    EXPECT_EQ(found[i].FileSize, CollectionFile(std::string("songs/") + Songs[i].Name).size());
    EXPECT_EQ(found[i].Status, TFoundStatus::Partial);
    EXPECT_EQ(found[i].Note, "sound lost in unreadable sectors");
    EXPECT_FALSE(found[i].Proved);
    EXPECT_EQ(scanner.DamagedSectors(found[i]), HoleSectors);
    EXPECT_EQ(found[i].MusicInfo.Title, Songs[i].Title);
  }
}

TEST(DamagedSongs, ReadErrorsInsideEveryKindOfSong) {
  TCard card = MakeCard();
  auto volume = std::make_unique<TFailingVolume>(card.Bytes, Sector);
  volume->FailAlways(card.Holes);
  ExpectEverySongListedDamaged(std::move(volume), card);
}

TEST(DamagedSongs, AMapfilesHolesInsideEveryKindOfSong) {
  TCard card = MakeCard();
  std::string map = "# Mapfile\n0x0 +\n";
  uint64_t at = 0;
  char line[96];
  for (auto it = card.Holes.begin(); it != card.Holes.end();) {
    const uint64_t from = *it;
    uint64_t to = from;
    while (it != card.Holes.end() && *it == to) ++to, ++it;
    std::snprintf(line, sizeof line, "0x%llx 0x%llx +\n0x%llx 0x%llx -\n", static_cast<unsigned long long>(at),
                  static_cast<unsigned long long>(from * Sector - at), static_cast<unsigned long long>(from * Sector),
                  static_cast<unsigned long long>((to - from) * Sector));
    map += line;
    at = to * Sector;
  }
  std::snprintf(line, sizeof line, "0x%llx 0x%llx +\n", static_cast<unsigned long long>(at),
                static_cast<unsigned long long>(card.Bytes.size() - at));
  map += line;
  auto image = std::make_unique<TMemoryVolume>(card.Bytes, Sector);
  ExpectEverySongListedDamaged(std::make_unique<TMappedVolume>(std::move(image), ParseDdrescueMap(map, "card.map")),
                               card);
}

// Reads that fail all through the first pass over every song's head (a
// loose contact), and work afterwards: the sectors are read again and every
// song is found whole.
TEST(DamagedSongs, HeadsUnreadableInTheFirstPassOnlyAreFoundWhenTheyRead) {
  TCard card = MakeCard();
  std::set<uint64_t> heads;
  for (const int64_t start : card.Starts)
    for (uint64_t s = 0; s < 2; ++s) heads.insert(static_cast<uint64_t>(start) / Sector + s);
  auto volume = std::make_unique<TFailingVolume>(card.Bytes, Sector);
  volume->FailAlways(heads);
  TFailingVolume* failing = volume.get();
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::move(volume), bar, list);
  scanner.SetTraceOutput(nullptr);
  scanner.SetMode(TScanMode::Thorough);
  scanner.OnFirstPassDone = [&] { failing->Heal(); };
  scanner.RunScan();
  const TRecoveredFiles& found = scanner.GetRecoveredFiles();
  std::vector<int64_t> starts;
  for (const TFileFound& file : found) starts.push_back(file.StartByte);
  EXPECT_EQ(starts, card.Starts);
  for (const TFileFound& file : found) {
    SCOPED_TRACE(file.StartByte);
    EXPECT_EQ(scanner.DamagedSectors(file), 0u);
    EXPECT_NE(file.Status, TFoundStatus::Partial);
  }
}

}  // namespace

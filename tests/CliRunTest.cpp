// The command line, run in this process on cards that fail, which no device
// here can be made to do: a card whose sectors no longer read once read (a
// card pulled out after the scan, a card failing as it is used), and a card of
// which nothing reads at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "RunCli.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t Sector = 512;

struct TPlaced {
  std::string Name;
  uint64_t Start;
};

// Three songs at sector starts, with zeros between.
std::vector<uint8_t> Card(std::vector<TPlaced>& Songs) {
  std::vector<uint8_t> card(64 * Sector, 0);
  for (const std::string name : {"mpeg1-128k-id3v1.mp3", "faststart.m4a", "vbr.mp3"}) {
    const std::vector<uint8_t> song = Song(name);
    Songs.push_back({name, card.size()});
    card.insert(card.end(), song.begin(), song.end());
    card.resize((card.size() / Sector + 8) * Sector, 0);
  }
  card.resize(card.size() + 40 * 1024 * 1024, 0);  // the scan moves well away from the songs
  return card;
}

struct TRun {
  int Status = 0;
  std::string Out, Err;
};

TRun RunOn(const std::string& Words, std::unique_ptr<TVolume> Volume) {
  std::istringstream split(Words);
  std::vector<std::string> words{std::istream_iterator<std::string>(split), {}};
  std::ostringstream out, err;
  TRun run;
  run.Status = RunCli(words, out, err, false, [&](const std::string&, uint32_t) { return std::move(Volume); });
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

std::vector<uint64_t> Numbers(const std::string& Text, const std::string& Key) {
  std::vector<uint64_t> numbers;
  const std::regex pattern("\"" + Key + "\": (\\d+)");
  for (auto it = std::sregex_iterator(Text.begin(), Text.end(), pattern); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoull((*it)[1]));
  return numbers;
}

uint64_t Sectors(const std::string& Name) { return (Song(Name).size() + Sector - 1) / Sector; }

// Every sector of every song reads once, in the scan, and never again.
TEST(CliOnFailingCards, ACardThatFailsAfterTheScanPassesNothingOff) {
  std::vector<TPlaced> songs;
  std::vector<uint8_t> bytes = Card(songs);
  std::set<uint64_t> wearing;
  for (const TPlaced& song : songs) {
    const uint64_t first = song.Start / Sector, end = first + Sectors(song.Name);
    for (uint64_t s = first; s < end; ++s) wearing.insert(s);
  }
  const std::string folder = TestFolder();
  auto card = std::make_unique<TFailingVolume>(std::move(bytes));
  card->FailAfterFirstRead(wearing);
  const TRun run = RunOn("recover card --output " + folder + " --json", std::move(card));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Numbers(run.Out, "damaged_sectors"),
            (std::vector<uint64_t>{Sectors(songs[0].Name), Sectors(songs[1].Name), Sectors(songs[2].Name)}));
  EXPECT_EQ(run.Out.find("\"written\": true"), std::string::npos) << run.Out;
  EXPECT_NE(run.Err.find("nothing could be read: all " + std::to_string(Sectors(songs[0].Name)) + " of its sectors"),
            std::string::npos)
      << run.Err;
  EXPECT_TRUE(fs::is_empty(folder));
}

// A song over two sectors that fail on being read again: written, its two
// sectors as zeros, and called damaged in the table, the JSON and the status.
TEST(CliOnFailingCards, ASongOverUnreadableSectorsIsWrittenAndCalledDamaged) {
  std::vector<TPlaced> songs;
  std::vector<uint8_t> bytes = Card(songs);
  const uint64_t bad = songs[2].Start / Sector + 100;
  const std::string folder = TestFolder();
  auto card = std::make_unique<TFailingVolume>(bytes);
  card->FailAfterFirstRead({bad, bad + 1});
  const TRun json = RunOn("recover card --output " + folder + " --files 1,2 --json", std::move(card));
  EXPECT_EQ(json.Status, 1);
  EXPECT_EQ(Numbers(json.Out, "damaged_sectors"), (std::vector<uint64_t>{0, 0, 2}));
  EXPECT_NE(json.Err.find("is damaged: 2 of its sectors could not be read and were written as zeros"),
            std::string::npos)
      << json.Err;
  std::vector<uint8_t> expected = Song(songs[2].Name);
  std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(bad * Sector - songs[2].Start), 2 * Sector, 0);
  EXPECT_EQ(ReadFileBytes((fs::path(folder) / "RECOVEREDFILE2.MP3").string()), expected);
  EXPECT_EQ(ReadFileBytes((fs::path(folder) / "RECOVEREDFILE1.M4A").string()), Song(songs[1].Name));

  const std::string again = TemporaryFolder("damaged-song-table");
  card = std::make_unique<TFailingVolume>(bytes);
  card->FailAfterFirstRead({bad, bad + 1});
  const TRun table = RunOn("recover card --output " + again + " --files 2", std::move(card));
  EXPECT_EQ(table.Status, 1);
  EXPECT_NE(table.Out.find("Damage"), std::string::npos) << table.Out;
  EXPECT_NE(table.Out.find("DAMAGED: 2 sectors unreadable"), std::string::npos) << table.Out;
  EXPECT_NE(table.Out.find("written, DAMAGED (2 unreadable sectors written as zeros): " +
                           (fs::path(again) / "RECOVEREDFILE2.MP3").string()),
            std::string::npos)
      << table.Out;
}

// A sector the scan itself could not read marks the file over it in the
// scan's list before anything is chosen; the scan succeeds.
TEST(CliOnFailingCards, TheScanMarksAFileOverASectorItCouldNotRead) {
  std::vector<TPlaced> songs;
  std::vector<uint8_t> bytes = Card(songs);
  const uint64_t bad = songs[1].Start / Sector + 500;  // inside the M4A's media, which its walk steps over
  auto card = std::make_unique<TFailingVolume>(bytes);
  card->FailAlways({bad});
  const TRun run = RunOn("scan card --json", std::move(card));
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Numbers(run.Out, "damaged_sectors"), (std::vector<uint64_t>{0, 1, 0}));
  EXPECT_EQ(Numbers(run.Out, "unreadable_sectors"), std::vector<uint64_t>{1});
}

// A few sectors that never read, 64 KiB into each song: both searches list
// every song at its full length with its damage; the zeros read in their
// place do not end an MP3's frames.
TEST(CliOnFailingCards, SongsOverSectorsThatNeverReadAreListedWhole) {
  std::vector<TPlaced> songs;
  const std::vector<uint8_t> bytes = Card(songs);
  std::set<uint64_t> holes;
  std::vector<uint64_t> sizes;
  for (const TPlaced& song : songs) {
    for (uint64_t s = 0; s < 4; ++s) holes.insert((song.Start + 64 * 1024) / Sector + s);
    sizes.push_back(Song(song.Name).size());
  }
  for (const std::string search : {"", " --thorough"}) {
    SCOPED_TRACE("scan" + search);
    auto card = std::make_unique<TFailingVolume>(bytes);
    card->FailAlways(holes);
    const TRun run = RunOn("scan card --json" + search, std::move(card));
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(Numbers(run.Out, "size"), sizes);
    EXPECT_EQ(Numbers(run.Out, "damaged_sectors"), (std::vector<uint64_t>{4, 4, 4}));
  }
}

TEST(CliOnFailingCards, ACardOfWhichNothingReadsFailsTheRun) {
  std::vector<TPlaced> songs;
  auto card = std::make_unique<TFailingVolume>(Card(songs));
  card->FailEverything();
  const TRun run = RunOn("scan card", std::move(card));
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("nothing could be read from card: all "), std::string::npos) << run.Err;
  EXPECT_NE(run.Out.find("0 files found"), std::string::npos);
}

}  // namespace

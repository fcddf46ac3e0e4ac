// Scans of media that fail: bad sectors scattered over a card, a card pulled
// out halfway, a folder that fills up while files are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "CardImage.h"
#include "RecordingView.h"
#include "Recovery.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace fs = std::filesystem;

namespace {

struct TPlacedSong {
  std::string Name;
  uint64_t Start = 0;  // byte offset on the card
  std::vector<uint8_t> Bytes;
  bool Damaged = false;  // holds a bad sector
};

constexpr uint32_t Sector = 512;

// Twenty songs at sector starts, with stretches of zeros and noise between.
std::vector<uint8_t> CardOfSongs(std::vector<TPlacedSong>& Songs) {
  const std::vector<std::string> names{"mpeg1-128k-id3v1.mp3", "moov-last.m4a", "mpeg1-320k-48k.mp3",
                                       "faststart.m4a",        "copper-kettle.mp3", "paper-boats.mp3",
                                       "winter-orchard.mp3"};
  std::mt19937_64 random(20);
  std::vector<uint8_t> card(64 * Sector, 0);
  for (int i = 0; i < 20; ++i) {
    const size_t gap = (1 + random() % 300) * Sector;
    const size_t at = card.size();
    card.resize(at + gap, 0);
    if (i % 3 == 0)
      for (size_t k = at; k < card.size(); ++k) card[k] = static_cast<uint8_t>(random() | 0x01);
    TPlacedSong song{names[i % names.size()], card.size(), Song(names[i % names.size()])};
    card.insert(card.end(), song.Bytes.begin(), song.Bytes.end());
    card.resize((card.size() + Sector - 1) / Sector * Sector + 4 * Sector, 0);  // zeros end each song's walk
    Songs.push_back(std::move(song));
  }
  return card;
}

TEST(FailingMedia, TenBadSectorsCostOnlyTheSongsTheyHit) {
  for (const TBufferOptions options : {TBufferOptions{}, TBufferOptions{false, false}}) {
    std::vector<TPlacedSong> songs;
    std::vector<uint8_t> card = CardOfSongs(songs);
    auto volume = std::make_unique<TMemoryVolume>(card, Sector);
    // Five bad sectors inside songs 2, 6, 10, 14 and 18; five in the gaps.
    for (size_t i = 2; i < 20; i += 4) {
      volume->FailSector(songs[i].Start / Sector + songs[i].Bytes.size() / Sector / 2);
      songs[i].Damaged = true;
    }
    for (size_t i = 1; i < 20; i += 4) volume->FailSector(songs[i].Start / Sector - 1);

    TRecordingBar bar;
    TRecordingList list;
    TScanHardDisk scanner(std::move(volume), bar, list, options);
    scanner.SetTraceOutput(nullptr);
    scanner.RunScan();
    EXPECT_EQ(scanner.Buffer().UnreadableSectors(), 10u);

    const std::string folder = TestFolder();
    const TRecoveredFiles& found = scanner.GetRecoveredFiles();
    for (const TPlacedSong& song : songs) {
      if (song.Damaged) continue;
      auto it = std::find_if(found.begin(), found.end(),
                             [&](const TFileFound& f) { return f.StartByte == static_cast<int64_t>(song.Start); });
      ASSERT_NE(it, found.end()) << song.Name << " at " << song.Start;
      EXPECT_EQ(it->FileSize, song.Bytes.size()) << song.Name << " at " << song.Start;
      const std::string path = folder + "/RECOVEREDFILE" + std::to_string(it - found.begin()) + ".bin";
      ASSERT_TRUE(scanner.SaveFile(*it, path).Written);
      EXPECT_EQ(ReadFileBytes(path), song.Bytes) << song.Name << " at " << song.Start;
    }
  }
}

// A card pulled out halfway: the scan ends normally, every sector from there
// on is counted as unreadable, what lay before is found, and the dead half
// costs few reads, not one per sector.
TEST(FailingMedia, ACardPulledOutHalfwayEndsTheScanNormally) {
  for (const TBufferOptions options : {TBufferOptions{}, TBufferOptions{false, false}}) {
    std::vector<TPlacedSong> songs;
    std::vector<uint8_t> card = CardOfSongs(songs);
    const uint64_t total = card.size() / Sector;
    const uint64_t pulled = songs[10].Start / Sector;
    auto volume = std::make_unique<TMemoryVolume>(std::move(card), Sector);
    volume->FailFrom(pulled);
    TMemoryVolume* observed = volume.get();

    TRecordingBar bar;
    TRecordingList list;
    TScanHardDisk scanner(std::move(volume), bar, list, options);
    scanner.SetTraceOutput(nullptr);
    scanner.RunScan();
    EXPECT_EQ(scanner.Buffer().UnreadableSectors(), total - pulled);
    EXPECT_EQ(bar.Positions.back(), bar.MaxValue);
    ASSERT_GE(scanner.GetRecoveredFiles().size(), 10u);
    for (size_t i = 0; i < 10; ++i)
      EXPECT_EQ(scanner.GetRecoveredFiles()[i].StartByte, static_cast<int64_t>(songs[i].Start));
    EXPECT_LT(observed->ReadCalls(), 2000u) << "for " << total - pulled << " dead sectors";
  }
}

std::vector<std::string> FolderNames(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A card that fails after the scan (pulled out, or its sectors no longer
// read): no file of zeros is passed off as recovered, and none is left. What
// the buffer still holds from the scan was read well and is written whole.
TEST(FailingMedia, ACardThatFailsAfterTheScanGivesNoFileOfZeros) {
  for (const TBufferOptions options : {TBufferOptions{}, TBufferOptions{false, false}}) {
    std::vector<TPlacedSong> songs;
    auto volume = std::make_unique<TMemoryVolume>(CardOfSongs(songs), Sector);
    TMemoryVolume* card = volume.get();
    TRecordingBar bar;
    TRecordingList list;
    TScanHardDisk scanner(std::move(volume), bar, list, options);
    scanner.SetTraceOutput(nullptr);
    scanner.RunScan();
    const TRecoveredFiles files = scanner.GetRecoveredFiles();
    ASSERT_EQ(files.size(), songs.size());
    for (const TFileFound& found : files) EXPECT_EQ(scanner.DamagedSectors(found), 0u);

    card->FailFrom(0);
    const std::string folder = TestFolder();
    std::vector<uint64_t> all(files.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    const auto items = RecoverFiles(scanner, files, all, TRecoveryOptions{folder});
    size_t lost = 0;
    std::vector<std::string> kept;
    for (const TRecoveredItem& item : items) {
      if (item.Result.Written) {
        EXPECT_TRUE(item.Intact()) << item.Path;
        EXPECT_EQ(ReadFileBytes(item.Path), songs[item.Number].Bytes) << item.Path;
        kept.push_back(fs::path(item.Path).filename().string());
        continue;
      }
      ++lost;
      EXPECT_NE(item.Result.Error.find("nothing could be read"), std::string::npos) << item.Result.Error;
      EXPECT_EQ(item.Result.DamagedSectors, (files[item.Number].FileSize + Sector - 1) / Sector);
    }
    EXPECT_GE(lost, songs.size() - 2);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(FolderNames(folder), kept);
  }
}

// A song over a few sectors that no longer read is written, its sectors as
// zeros, and says how many; the scan marks a file over sectors it could not
// read before anything is chosen.
TEST(FailingMedia, AFileOverUnreadableSectorsIsMarkedDamaged) {
  std::vector<TPlacedSong> songs;
  auto volume = std::make_unique<TMemoryVolume>(CardOfSongs(songs), Sector);
  TMemoryVolume* card = volume.get();
  // Song 3 is an M4A: its walk steps over its media, so it is found whole
  // around a bad sector in it.
  ASSERT_EQ(songs[3].Name, "faststart.m4a");
  const uint64_t badInSong3 = songs[3].Start / Sector + 1000;
  card->FailSector(badInSong3);
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::move(volume), bar, list);
  scanner.SetTraceOutput(nullptr);
  scanner.RunScan();
  const TRecoveredFiles files = scanner.GetRecoveredFiles();
  ASSERT_EQ(files.size(), songs.size());
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(scanner.DamagedSectors(files[i]), i == 3 ? 1u : 0u) << i;

  // Two sectors of song 5 fail after the scan.
  const uint64_t badInSong5 = songs[5].Start / Sector + 300;
  card->FailSector(badInSong5);
  card->FailSector(badInSong5 + 1);
  const std::string folder = TestFolder();
  const auto items = RecoverFiles(scanner, files, {3, 4, 5}, TRecoveryOptions{folder});
  ASSERT_EQ(items.size(), 3u);
  const std::vector<uint64_t> damaged{1, 0, 2};
  for (size_t k = 0; k < 3; ++k) {
    const TRecoveredItem& item = items[k];
    ASSERT_TRUE(item.Result.Written) << item.Result.Error;
    EXPECT_EQ(item.Result.DamagedSectors, damaged[k]) << item.Number;
    std::vector<uint8_t> expected = songs[item.Number].Bytes;
    const uint64_t bad = item.Number == 3 ? badInSong3 : badInSong5;
    if (item.Number != 4)
      std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(bad * Sector - songs[item.Number].Start),
                  damaged[k] * Sector, 0);
    EXPECT_EQ(ReadFileBytes(item.Path), expected) << item.Number;
  }
  EXPECT_FALSE(items[0].Intact());
  EXPECT_TRUE(items[1].Intact());
}

// Writes into a folder that fills up: each file that does not fit is reported
// with the system's reason, and nothing truncated is left under a
// RECOVEREDFILE name. Needs a small tmpfs (root); skipped elsewhere.
TEST(FailingMedia, AFullFolderGivesAClearErrorAndNoTruncatedFile) {
  const std::string folder = TestFolder();
  const std::string image = folder + "/card.img";
  const std::vector<std::string> names{"mpeg1-128k-id3v1.mp3", "vbr.mp3", "faststart.m4a"};
  MakeCardImage(image, 64, names, {0, 1, 2});
  const std::string out = folder + "/small";
  fs::create_directory(out);
  if (RunCommand("mount -t tmpfs -o size=3m tmpfs " + out + " 2>/dev/null") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  std::string stdoutText, stderrText;
  const int status = RunCli("recover " + image + " --output " + out, &stdoutText, &stderrText);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
  std::map<std::string, std::vector<uint8_t>> written;
  for (const std::string& name : left) written[name] = ReadFileBytes(out + "/" + name);
  RunCommand("umount " + out);

  EXPECT_EQ(status, 1) << stdoutText << stderrText;
  EXPECT_NE(stderrText.find("No space left on device"), std::string::npos) << stderrText;
  for (const auto& [name, bytes] : written) {
    ASSERT_EQ(name.rfind("RECOVEREDFILE", 0), 0u) << "left behind: " << name;
    const size_t index = std::stoul(name.substr(13));
    EXPECT_EQ(bytes, Song(names[index])) << name << " is not the whole song";
  }
  EXPECT_LT(written.size(), names.size());
}

}  // namespace

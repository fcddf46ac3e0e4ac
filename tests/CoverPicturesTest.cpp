// Cover pictures checked by their own structure: every kind an encoder
// writes holds, and a sector of anything else inside one shows, so that a
// song whose cover lies over another file's cluster is not called whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "DiskBuffer.h"
#include "FileBytes.h"
#include "Pictures.h"
#include "ThoroughScan.h"

namespace {

constexpr uint32_t Sector = 512;

TPictureCheck Check(std::vector<uint8_t> Picture) {
  const uint64_t size = Picture.size();
  Picture.resize((size / Sector + 2) * Sector, 0);
  TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::move(Picture), Sector), ScanWindowSize);
  TFileBytes bytes(buffer, {{0, size}}, 1 << 20, TFileBytes::OwnMemory);
  return CheckPicture(bytes, 0, size);
}

std::vector<uint8_t> Noise(size_t Count, unsigned Seed) {
  std::mt19937 random(Seed);
  std::vector<uint8_t> bytes(Count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Picture(const std::string& Name) { return ReadFileBytes(SongPath("pictures/" + Name)); }

const std::vector<std::string> Kinds{"baseline.jpg", "progressive.jpg", "restarts.jpg",
                                     "progressive-restarts.jpg", "grey.jpg", "cover.png"};

// Where a picture begins in a song: the first JPEG start of image at or after From.
size_t PictureIn(const std::vector<uint8_t>& Song, size_t From) {
  static constexpr uint8_t Start[] = {0xFF, 0xD8, 0xFF};
  return static_cast<size_t>(std::search(Song.begin() + static_cast<std::ptrdiff_t>(From), Song.end(),
                                         std::begin(Start), std::end(Start)) - Song.begin());
}

}  // namespace

TEST(CoverPictures, EachKindHoldsAndBreaksWhereItsBytesAreNotItsOwn) {
  const std::vector<uint8_t> other = Picture("grey.jpg");
  for (const std::string& kind : Kinds) {
    const std::vector<uint8_t> picture = Picture(kind);
    ASSERT_GT(picture.size(), 32 * 1024u) << kind;
    EXPECT_EQ(Check(picture), TPictureCheck::Intact) << kind;
    const size_t middle = picture.size() / 2 / Sector * Sector;
    auto replaced = [&](const std::vector<uint8_t>& With) {
      std::vector<uint8_t> damaged = picture;
      std::copy(With.begin(), With.begin() + Sector, damaged.begin() + static_cast<std::ptrdiff_t>(middle));
      return damaged;
    };
    std::vector<uint8_t> skipped(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(middle));
    skipped.insert(skipped.end(), picture.begin() + static_cast<std::ptrdiff_t>(middle + 2 * Sector), picture.end());
    const std::vector<uint8_t> foreign = Noise(2 * Sector, 5);
    skipped.insert(skipped.end(), foreign.begin(), foreign.end());
    std::vector<uint8_t> longer = picture;
    longer.resize(picture.size() + Sector, 0);
    const struct {
      const char* Damage;
      std::vector<uint8_t> Bytes;
    } cases[] = {
        {"a sector of zeros", replaced(std::vector<uint8_t>(Sector, 0))},
        {"a sector of random bytes", replaced(Noise(Sector, 3))},
        {"a sector of another picture",
         replaced(std::vector<uint8_t>(other.begin() + static_cast<std::ptrdiff_t>(other.size() / 2),
                                       other.begin() + static_cast<std::ptrdiff_t>(other.size() / 2 + Sector)))},
        {"a sector of its own from further on",
         replaced(std::vector<uint8_t>(picture.begin() + static_cast<std::ptrdiff_t>(middle + 8 * Sector),
                                       picture.begin() + static_cast<std::ptrdiff_t>(middle + 9 * Sector)))},
        {"two sectors missing, the file's end foreign", skipped},
        {"cut short", std::vector<uint8_t>(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(middle))},
        {"zeros behind its end", longer},
    };
    for (const auto& c : cases) EXPECT_EQ(Check(c.Bytes), TPictureCheck::Broken) << kind << ", " << c.Damage;
  }
  // Neither kind: nothing is said of it.
  EXPECT_EQ(Check(Noise(64 * 1024, 9)), TPictureCheck::Unknown);
}

// Songs on an image between random bytes and zeros: an M4A whose movie
// comes last and ends in its cover, an MP3 with its cover in front. A
// sector in the middle of the cover overwritten (a later file took the
// deleted song's cluster) leaves every frame and sample as it was: only the
// cover shows it. A cover of bytes no check knows cannot show it, and the
// song is not called whole either.
TEST(CoverPictures, APictureMetAgainIsJudgedByItsOwnBytes) {
  // The songs of an album share one cover, and a verdict is kept for a
  // picture met again: a copy of the same size with one sector not its own,
  // met between and after the intact ones, is still broken, and the other
  // way round, however many pictures came between.
  for (const std::string& kind : Kinds) {
    const std::vector<uint8_t> picture = Picture(kind);
    std::vector<uint8_t> damaged = picture;
    const std::vector<uint8_t> foreign = Noise(Sector, 9);
    std::copy(foreign.begin(), foreign.end(), damaged.end() - 2 * Sector);
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(Check(picture), TPictureCheck::Intact) << kind << " round " << round;
      EXPECT_EQ(Check(damaged), TPictureCheck::Broken) << kind << " round " << round;
    }
    for (const std::string& between : Kinds) Check(Picture(between));
    EXPECT_EQ(Check(damaged), TPictureCheck::Broken) << kind;
    EXPECT_EQ(Check(picture), TPictureCheck::Intact) << kind;
  }
}

TEST(CoverPictures, ASongWhoseCoverHoldsAnotherFilesBytesIsNotCalledWhole) {
  for (const std::string name : {"cover-last.m4a", "big-cover.mp3"}) {
    const std::vector<uint8_t> song = Song(name);
    const size_t picture = PictureIn(song, name.ends_with(".m4a") ? song.size() / 2 : 0);
    ASSERT_LT(picture + 64 * 1024, song.size()) << name << ": no cover";
    const size_t middle = (picture + 32 * 1024) / Sector * Sector;
    const struct {
      const char* Damage;
      size_t At;
      std::vector<uint8_t> Bytes;
      const char* Note;
    } overwrites[] = {
        {"none", middle, {}, ""},
        {"zeros", middle, std::vector<uint8_t>(Sector, 0), "cover damaged"},
        {"another song's", middle, std::vector<uint8_t>(song.begin(), song.begin() + Sector), "cover damaged"},
        {"random bytes from its start (no kind checked)", picture, Noise(32 * 1024, 13), "cover not confirmed"},
    };
    for (const auto& overwrite : overwrites) {
      const std::string why = name + ", overwritten by " + overwrite.Damage;
      std::vector<uint8_t> image = Noise(64 * 1024, 11);
      const size_t start = image.size();
      image.insert(image.end(), song.begin(), song.end());
      std::copy(overwrite.Bytes.begin(), overwrite.Bytes.end(),
                image.begin() + static_cast<std::ptrdiff_t>(start + overwrite.At));
      image.resize((image.size() / Sector + 128) * Sector, 0);
      TThoroughScan scan(image);
      const TRecoveredFiles& files = scan.Run();
      const auto found = std::find_if(files.begin(), files.end(), [&](const TFileFound& F) {
        return F.StartByte == static_cast<int64_t>(start);
      });
      ASSERT_NE(found, files.end()) << why;
      EXPECT_EQ(found->FileSize, song.size()) << why;
      if (overwrite.Bytes.empty()) {
        EXPECT_EQ(found->Status, TFoundStatus::Whole) << why;
        EXPECT_EQ(scan.Bytes(*found), song) << why;
      } else {
        EXPECT_EQ(found->Status, TFoundStatus::Partial) << why;
        EXPECT_EQ(found->Note, overwrite.Note) << why;
      }
    }
  }
}

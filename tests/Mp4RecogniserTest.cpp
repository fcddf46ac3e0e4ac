// The MPEG-4 audio recogniser on crafted box layouts.
#include <gtest/gtest.h>

#include "Mp4Boxes.h"
#include "Recognise.h"
#include "checkmp4.h"

namespace {

TEST(Mp4Recogniser, BrandsOfTheM4Family) {
  // Case matters, and so does the third letter: "M4v " is accepted while "M4V " is not. The fourth
  // character is free, as "M4AX" shows.
  const std::vector<std::pair<std::string, bool>> cases{
      {"M4A ", true}, {"M4B ", true}, {"M4P ", true}, {"M4v ", true}, {"M4AX", true},
      {"M4V ", false}, {"mp42", false}, {"isom", false}, {"m4a ", false}};
  for (const auto& [brand, found] : cases) {
    const auto hit = Recognise<TCheckmp4>(File(2'000'000, {}, brand));
    EXPECT_EQ(hit.has_value(), found) << brand;
    if (hit) {
      EXPECT_EQ(hit->FileType.Extension, "M4A");
      EXPECT_EQ(hit->FileType.Description, "Ipod / ITunes AAC M4A File");
      EXPECT_EQ(hit->FileSize, 2'000'000u);
      EXPECT_EQ(hit->StartByte, 2048 * 512);
    }
  }
}

TEST(Mp4Recogniser, ReportsOnlyFilesLongerThanOneMebibyte) {
  // The limit is strict: a file of exactly 1 MiB is a miss, one byte more is a hit.
  EXPECT_FALSE(Recognise<TCheckmp4>(File(1'048'576)));
  const auto hit = Recognise<TCheckmp4>(File(1'048'577));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->FileSize, 1'048'577u);
}

TEST(Mp4Recogniser, FtypSizeOutOfRangeIsAMiss) {
  // A box cannot be smaller than its own 8-byte header, so 7 is just too small; 0x40000000 is the
  // first size too large. The mdat test below has 0x3FFFFFFF accepted.
  for (uint32_t size : {0u, 7u, 0x40000000u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> file = Ftyp("M4A ", size) + MdatHeader(2'000'000);
    EXPECT_FALSE(Recognise<TCheckmp4>(file)) << size;
  }
}

TEST(Mp4Recogniser, TheWalkEndsInFrontOfABoxItDoesNotPassOver) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Stopper;
  };
  // The last argument of Box replaces the size written in the header, so the declared size can
  // differ from the bytes present.
  const std::vector<TCase> cases{
      {"top-level meta", Box("meta", std::vector<uint8_t>(100, 0))},
      {"top-level udta", Box("udta", std::vector<uint8_t>(100, 0))},
      {"a fragment", Box("moof", std::vector<uint8_t>(100, 0))},
      {"size 0", Box("free", {}, 0)},
      {"size 1 (64-bit size)", Box("mdat", std::vector<uint8_t>(16, 0), 1)},
      {"size 0x40000000", Box("mdat", {}, 0x40000000)},
  };
  for (const auto& c : cases) {
    // The trailing free box is 72 bytes long. A walk that stepped over the 108-byte meta would go
    // on to it and report 1,500,180 instead of 1,500,000.
    const auto found = Recognise<TCheckmp4>(File(1'500'000, c.Stopper + Box("free", std::vector<uint8_t>(64, 0))));
    ASSERT_TRUE(found) << c.Name;
    EXPECT_EQ(found->FileSize, 1'500'000u) << c.Name;
  }
  // A listed box right behind the file is taken as part of it.
  const auto joined = Recognise<TCheckmp4>(File(1'500'000, Ftyp("mp42")));
  ASSERT_TRUE(joined);
  // The second ftyp is 24 bytes long and adds exactly that. The walk has no notion of a new file
  // starting there.
  EXPECT_EQ(joined->FileSize, 1'500'024u);
}

TEST(Mp4Recogniser, AnMdatRunningPastTheWindowIsCountedWholeAndHidesTheMoovBehindIt) {
  // Only the mdat header is present, so the reported size comes from the declared sizes and not
  // from bytes read.
  std::vector<uint8_t> file = Ftyp() + MdatHeader(0x3FFFFFFF);
  const auto found = Recognise<TCheckmp4>(file);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FileSize, 24u + 0x3FFFFFFF);
  EXPECT_EQ(found->MusicInfo.Title, "");

  std::vector<uint8_t> big = Ftyp() + MdatHeader(12'000'000);
  // Filling up to 24 + 12,000,000 puts the moov exactly at the mdat's end, past the window. It is
  // then neither read for a title nor added to the size.
  big.resize(12'000'024, 0);
  big += Moov(Item("nam", "Hidden"));
  const auto hidden = Recognise<TCheckmp4>(big);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->FileSize, 12'000'024u);
  EXPECT_EQ(hidden->MusicInfo.Title, "");
}

TEST(Mp4Recogniser, TitleArtistAndAlbumFromTheUserData) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Items;
    std::string Title, Artist, Album;
  };
  using std::string_literals::operator""s;
  // Item's optional third and fourth arguments override the sizes of the data box and of the item
  // itself. A bad item size still lets that item's own text be read ("first", "one"); it only
  // prevents finding the next item. A data box below 16 bytes has no room for its header, so it
  // yields no text, but the search goes on to the artist.
  const std::vector<TCase> cases{
      {"all three", Item("nam", "Lantern Walk") + Item("ART", "Ana Quill") + Item("alb", "Night Market"),
       "Lantern Walk", "Ana Quill", "Night Market"},
      {"bytes kept as they are", Item("alb", "Caf\xC3\xA9\0x"s), "", "", "Caf\xC3\xA9\0x"s},
      {"data box of 16 bytes", Item("nam", "") + Item("ART", "A"), "", "A", ""},
      {"data box below 16 bytes", Item("nam", "", 3) + Item("ART", "A"), "", "A", ""},
      {"other letter cases", Item("NAM", "x") + Item("Art", "y") + Item("alb", "z"), "", "", "z"},
      {"item size 0 ends the search", Item("nam", "first", std::nullopt, 0) + Item("ART", "never"), "first", "", ""},
      {"item larger than the udta ends it", Item("nam", "one", std::nullopt, 5000) + Item("ART", "never"), "one", "",
       ""},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t>& items = c.Items;
    const auto found = Recognise<TCheckmp4>(File(1'200'000, Moov(items)));
    ASSERT_TRUE(found) << c.Name;
    EXPECT_EQ(found->MusicInfo.Title, c.Title) << c.Name;
    EXPECT_EQ(found->MusicInfo.Artist, c.Artist) << c.Name;
    EXPECT_EQ(found->MusicInfo.Album, c.Album) << c.Name;
    // The moov lies behind the first 1,200,000 bytes, so it has to be both searched and counted.
    EXPECT_EQ(found->FileSize, 1'200'000u + Moov(items).size()) << c.Name;
  }
}

TEST(Mp4Recogniser, OnlyAUdtaDirectlyInMoovIsSearched) {
  // The nested udta is well formed, so the empty title comes from where it lies: the walk over
  // moov's children does not descend into trak.
  std::vector<uint8_t> trak = Box("trak", Box("udta", Item("nam", "in trak")));
  std::vector<uint8_t> file = File(1'200'000, Box("moov", trak));
  const auto found = Recognise<TCheckmp4>(file);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->MusicInfo.Title, "");
}

// Declared lengths far larger than anything present: the text stops at the
// window's end, and nothing the size of the declaration is allocated.
TEST(Mp4Recogniser, HugeDeclaredTextLengthsAreCutAtTheWindow) {
  // All three sizes reach past the window: the largest 32-bit value, the largest box size accepted
  // elsewhere, and one merely bigger than the window.
  for (uint32_t dataSize : {0xFFFFFFFFu, 0x3FFFFFFFu, 20'000'000u}) {
    std::vector<uint8_t> file = File(1'200'000, Moov(Item("nam", "abc", dataSize)));
    const auto found = Recognise<TCheckmp4>(file);
    ASSERT_TRUE(found);
    // This is the offset of the text's first byte, 1,200,201. The last 24 bytes are the item
    // header (8) and the data box header (16); the other terms are what Moov puts in front of the
    // item. A change to Moov's layout must be repeated here.
    const size_t textAt = 1'200'000 + 8 + 108 + 8 + 8 + 4 + 33 + 8 + 24;
    EXPECT_EQ(found->MusicInfo.Title.size(), ScanWindowSize - textAt) << dataSize;
    EXPECT_EQ(found->MusicInfo.Title.substr(0, 3), "abc");
  }
}

}  // namespace

namespace {

// Sizes at the top of their ranges: the walk and the udta search stay inside
// the window (bytes past it read as zeros), end, and find nothing made up.
TEST(Mp4Recogniser, HostileSizesEndInsideTheWindow) {
  // A moov of the largest size passed over, holding a udta almost as large:
  // the byte-by-byte search runs to the window's end and stops there.
  std::vector<uint8_t> hugeUdta = File(1'200'000) + Box("moov", Box("udta", Item("ART", "Real"), 0x3FFFFFF0), 0x3FFFFFFF);
  // The udta, 15 bytes smaller than the moov, still fits behind the moov's 8-byte header, so it is
  // searched. One that did not fit would be refused, as in the loop below.
  const auto found = Recognise<TCheckmp4>(hugeUdta);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->FileSize, 1'200'000u + 0x3FFFFFFFu);
  EXPECT_EQ(found->MusicInfo.Artist, "Real");

  // moov children larger than their moov, or of size 0, end the child walk.
  for (uint32_t childSize : {0u, 0xFFFFFFFFu, 0x40000000u}) {
    std::vector<uint8_t> file = File(1'200'000) + Box("moov", Box("udta", Item("nam", "x"), childSize));
    const auto child = Recognise<TCheckmp4>(file);
    ASSERT_TRUE(child) << childSize;
    // The udta does hold a title, so an empty one shows that its size was checked before its
    // contents were searched.
    EXPECT_EQ(child->MusicInfo.Title, "") << childSize;
  }
}

}  // namespace

namespace {

// The movie header's length, in both its versions; all ones is unknown.
TEST(Mp4Recogniser, TheMovieHeaderGivesTheLength) {
  // Version 0 has two 32-bit times after the 4 bytes of version and flags (12 in all), version 1
  // two 64-bit ones (20). Only version 1 gets the upper half of the duration.
  auto mvhd = [](uint8_t Version, uint32_t Scale, uint64_t Duration) {
    std::vector<uint8_t> payload{Version, 0, 0, 0};
    payload.resize(Version == 0 ? 12 : 20, 0);  // times
    payload += BigEndian(Scale);
    if (Version == 1) payload += BigEndian(static_cast<uint32_t>(Duration >> 32));
    payload += BigEndian(static_cast<uint32_t>(Duration));
    payload.resize(payload.size() + 80, 0);
    return Box("mvhd", payload);
  };
  struct TCase {
    std::vector<uint8_t> Header;
    double Seconds;
  };
  // Seconds are duration divided by scale: 3,600,500 / 1000 = 3600.5. The third case has a
  // duration of 9,000,000,000, which does not fit in 32 bits, so dropping the upper half would
  // show. Unusable headers give 0 seconds, yet the file is still found.
  const std::vector<TCase> cases{
      {mvhd(0, 44100, 44100 * 200), 200},
      {mvhd(1, 1000, 3'600'500), 3600.5},
      {mvhd(1, 90000, uint64_t{90000} * 100'000), 100'000},
      {mvhd(0, 600, 0xFFFFFFFFu), 0},
      {mvhd(1, 600, UINT64_MAX), 0},
      {mvhd(0, 0, 1000), 0},   // no time scale
      {mvhd(2, 600, 6000), 0}, // an unknown version
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> file = Ftyp() + Box("moov", c.Header);
    // The mdat carries the file over the 1 MiB limit. Here the moov comes first, unlike in the
    // tests above.
    file += MdatHeader(2'000'000);
    const auto found = Recognise<TCheckmp4>(file);
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->Duration, c.Seconds);
  }
}

}  // namespace

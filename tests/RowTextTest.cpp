// The texts a found file is shown with, the same in the window, the command
// line's table and its JSON.
#include <gtest/gtest.h>

#include "RowText.h"

namespace {

// Checks how a found file's number, size, start and tag texts become the strings of a list row and
// of a selection row. Found builds the record by hand, so no volume or scan is involved, and the
// kind's description follows from the extension. The extension matters again for the title,
// because it decides how the stored bytes are decoded.
TFileFound Found(const std::string& Extension, uint32_t Size, int64_t Start, Tmusicinfo Info = {}) {
  TFileFound found;
  found.FileType = {Extension, Extension == "MP3" ? "MP3 Music File" : "Ipod / ITunes AAC M4A File"};
  found.FileSize = Size;
  found.StartByte = Start;
  found.MusicInfo = std::move(Info);
  return found;
}

TEST(RowText, TheScanListsRowCountsFromOneAndShowsKilobytesTruncated) {
  const TFoundRow row = FoundRow(1, Found("MP3", 3'000'000, 1'048'576));
  EXPECT_EQ(row.Caption, "1");
  // 3,000,000 / 1024 is 2929.69, shown as 2929; one byte over 1024 kb still shows 1024 below.
  EXPECT_EQ(row.Cells, (std::array<std::string, 3>{"MP3 Music File", "2929", "1048576"}));
  EXPECT_EQ(SizeInKb(Found("M4A", 1'048'577, 512)), "1024");
}

TEST(RowText, TheSelectionRowShowsTheStoredTextsReadably) {
  struct TCase {
    const char* Why;
    std::string Extension;
    std::string Stored;    // the title's bytes as the file holds them
    std::string Expected;  // UTF-8, as shown
  };
  const std::string id3Field = std::string("Caf\xe9", 4) + std::string(26, '\0');
  const std::vector<TCase> cases{
      {"ID3v1 Latin-1, zero filled to 30 bytes", "MP3", id3Field, "Caf\xc3\xa9"},
      {"ID3v1 spaces are kept", "MP3", "Tide   ", "Tide   "},
      {"MPEG-4 UTF-8", "M4A", "\xe6\x9c\x9d\xe3\x81\xae\xe6\xbd\xae", "\xe6\x9c\x9d\xe3\x81\xae\xe6\xbd\xae"},
      {"MPEG-4 bytes that are not UTF-8 read as Latin-1", "M4A", "Caf\xe9", "Caf\xc3\xa9"},
      {"an MP3's bytes are Latin-1 even when they would pass as UTF-8", "MP3", "\xc3\xa9", "\xc3\x83\xc2\xa9"},
      {"text ends at the first zero byte", "M4A", std::string("A\0B", 3), "A"},
  };
  // Bytes E9 alone are no complete UTF-8 sequence, hence the Latin-1 reading for M4A, while C3 A9
  // in an MP3 becomes two characters. The number, size and start stay the same in each case,
  // whatever the title holds.
  for (const TCase& c : cases) {
    const TSelectionRow row = SelectionRow(7, Found(c.Extension, 2'000'000, 4096, {c.Stored, "", ""}));
    EXPECT_EQ(row[ColTitle], c.Expected) << c.Why;
    EXPECT_EQ(row[ColNumber], "7");
    EXPECT_EQ(row[ColSizeKb], "1953");
    EXPECT_EQ(row[ColStart], "4096");
  }
  EXPECT_EQ(SelectionColumns[ColStart], "Sector Start");
}

}  // namespace

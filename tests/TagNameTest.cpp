// Names made from tags, hostile ones included: each stays one safe file name
// on FAT32, exFAT, NTFS and ext4.
#include <gtest/gtest.h>

#include "DisplayText.h"
#include "TagName.h"

namespace {

TFileFound Found(const std::string& Extension, const std::string& Title, const std::string& Artist = "",
                 const std::string& Album = "") {
  TFileFound found;
  found.FileType = {Extension, Extension == "MP3" ? "MP3 Music File" : "Ipod / ITunes AAC M4A File"};
  found.MusicInfo = {Title, Artist, Album};
  found.FileSize = 2'000'000;
  found.StartByte = 4096;
  return found;
}

std::string Id3(const std::string& Text) {
  std::string field = Text;
  field.resize(30, '\0');
  return field;
}

// What every part of a name must be, whatever the tags held.
void ExpectSafe(const std::string& Part) {
  EXPECT_FALSE(Part.empty());
  EXPECT_LE(Part.size(), 255u) << Part;
  EXPECT_NE(Part, ".");
  EXPECT_NE(Part, "..");
  EXPECT_NE(Part.front(), '.') << Part;
  EXPECT_NE(Part.back(), '.') << Part;
  EXPECT_NE(Part.back(), ' ') << Part;
  EXPECT_EQ(Part.find_first_of("/\\:*?\"<>|"), std::string::npos) << Part;
  for (size_t i = 0; i < Part.size();) {
    const TCodePoint point = NextCodePoint(Part, i);
    EXPECT_TRUE(point.Valid) << Part;
    EXPECT_FALSE(IsControlLike(point.Value)) << Part;
    i += point.Length;
  }
}

TEST(TagName, ArtistAndTitleOrTitleOrThePlainName) {
  struct TCase {
    TFileFound Found;
    bool Folders;
    std::vector<std::string> Parts;
  };
  const std::vector<TCase> cases{
      {Found("MP3", Id3("Morning Tide"), Id3("The Driftwood Trio"), Id3("Harbour Lights")), false,
       {"The Driftwood Trio - Morning Tide.mp3"}},
      {Found("MP3", Id3("Morning Tide"), Id3("The Driftwood Trio"), Id3("Harbour Lights")), true,
       {"The Driftwood Trio", "Harbour Lights", "The Driftwood Trio - Morning Tide.mp3"}},
      {Found("M4A", "Lantern Walk"), false, {"Lantern Walk.m4a"}},
      {Found("M4A", "Lantern Walk"), true, {"Unknown Artist", "Unknown Album", "Lantern Walk.m4a"}},
      {Found("MP3", Id3(""), Id3("Fenwick Lane")), false, {"RECOVEREDFILE7.MP3"}},
      {Found("MP3", Id3("   ")), false, {"RECOVEREDFILE7.MP3"}},
      {Found("MP3", Id3("Caf\xe9")), false, {"Caf\xc3\xa9.mp3"}},  // Latin-1 tag, UTF-8 name
      {Found("M4A", "\xe6\x9c\x9d\xe3\x81\xae\xe6\xb8\xaf", "Mio"), false, {"Mio - \xe6\x9c\x9d\xe3\x81\xae\xe6\xb8\xaf.m4a"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(NameFromTags(7, c.Found, c.Folders), c.Parts) << c.Parts.back();
}

TEST(TagName, HostileTagsGiveOneSafeName) {
  struct TCase {
    std::string Title, Artist, Album;
    std::string Expected;  // the file's name, when it is worth stating
  };
  const std::string long300(300, 'x');
  const std::string kanji300 = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\xe6\xbd\xae";  // 300 bytes, three to a character
    return text;
  }();
  const std::vector<TCase> cases{
      {"../../etc/passwd", "", "", "_._.._etc_passwd.mp3"},
      {"..", "", "", ""},
      {"...", "..", "..", ""},
      {"a/b\\c:d*e?f\"g<h>i|j", "", "", "a_b_c_d_e_f_g_h_i_j.mp3"},
      {"CON", "", "", "_CON.mp3"},
      {"con.txt", "", "", "_con.txt.mp3"},
      {"LPT9", "", "", "_LPT9.mp3"},
      {"COM\xc2\xb3", "", "", "_COM\xc2\xb3.mp3"},  // superscript digits count as digits
      {"lpt\xc2\xb2.x", "", "", "_lpt\xc2\xb2.x.mp3"},
      {"COM\xc2\xb4", "", "", "COM\xc2\xb4.mp3"},    // an acute accent is no digit
      {"Title", "NUL", "AUX", "NUL - Title.mp3"},
      {"Ends with a dot.", "", "", "Ends with a dot.mp3"},
      {"Ends in spaces   ", "", "", "Ends in spaces.mp3"},
      {".hidden", "", "", "_hidden.mp3"},
      {"Line\nbreak\tand\x01" "controls", "", "", "Line break and controls.mp3"},
      {"\xe2\x80\xae" "evil\xe2\x81\xa6", "", "", "evil.mp3"},
      // Line and paragraph separators, a zero-width space, direction marks.
      {"Two\xe2\x80\xa8lines\xe2\x80\xa9here", "", "", "Two lines here.mp3"},
      {"In\xe2\x80\x8bvisible\xe2\x80\x8e\xe2\x80\x8f", "", "", "In visible.mp3"},
      {long300, long300, long300, ""},
      {kanji300, "", "", ""},
  };
  for (const TCase& c : cases) {
    for (const bool folders : {false, true}) {
      const std::vector<std::string> parts = NameFromTags(3, Found("M4A", c.Title, c.Artist, c.Album), folders);
      ASSERT_EQ(parts.size(), folders ? 3u : 1u);
      for (const std::string& part : parts) ExpectSafe(part);
      EXPECT_LE(parts.back().size(), MaxNameBytes) << c.Title;
      const std::string expected = c.Expected.empty() ? "" : c.Expected.substr(0, c.Expected.size() - 3) + "m4a";
      if (!expected.empty()) {
        EXPECT_EQ(parts.back(), expected) << c.Title;
      }
    }
  }
  // A cut never splits a character: a whole number of three-byte characters
  // before the extension.
  const std::string cut = NameFromTags(0, Found("M4A", kanji300), false).back();
  EXPECT_EQ((cut.size() - 4) % 3, 0u) << cut.size();
}

}  // namespace

namespace {

// What the table shows of a title: nothing that breaks its row, moves the
// cursor, turns the text around, or hides from the eye.
TEST(TagName, ShownTextsBreakNoRowAndHideNothing) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Two\xe2\x80\xa8lines\xe2\x80\xa9here", "Two lines here"},
      {"zero\xe2\x80\x8bwidth", "zero" + replacement + "width"},
      {"\xe2\x80\x8emarks\xe2\x80\x8f", replacement + "marks" + replacement},
      {"keeps\xe2\x80\x8cjoiners\xe2\x80\x8d", "keeps\xe2\x80\x8cjoiners\xe2\x80\x8d"},  // ZWNJ, ZWJ: scripts need them
      {"tab\there", "tab here"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(ShowableText(raw), shown) << raw;
}

}  // namespace

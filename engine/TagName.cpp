/*
 * Turns the texts of a file's tags into path parts fit for use on disk. NameFromTags cleans title,
 * artist and album through SafeNamePart, then uses the results to choose between a name made from
 * tags and the numbered fallback. SafeNamePart replaces unusable characters first, then trims,
 * cuts and checks for device names, because each step works on what the earlier ones leave.
 */
#include "TagName.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "DisplayText.h"
#include "RecoveredName.h"

namespace {

// Names Windows keeps for devices, with or without an extension; it counts
// the superscript digits as digits too.
constexpr std::array<std::string_view, 28> DeviceNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",
    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "COM\u00B9", "COM\u00B2", "COM\u00B3",
    "LPT\u00B9", "LPT\u00B2", "LPT\u00B3"};

bool IsDeviceName(const std::string& Name) {
  // Only the text before the first dot counts, less its trailing spaces: "nul .tar.gz" gives "NUL"
  // and matches.
  std::string stem = Name.substr(0, Name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
  return std::find(DeviceNames.begin(), DeviceNames.end(), stem) != DeviceNames.end();
}

bool IsRefusedCharacter(uint32_t CodePoint) {
  return CodePoint == '/' || CodePoint == '\\' || CodePoint == ':' || CodePoint == '*' || CodePoint == '?' ||
         CodePoint == '"' || CodePoint == '<' || CodePoint == '>' || CodePoint == '|';
}

// Cuts Text to at most MaxBytes without splitting a character.
std::string CutAt(const std::string& Text, size_t MaxBytes) {
  size_t end = 0;
  for (size_t i = 0; i < Text.size();) {
    const TCodePoint point = NextCodePoint(Text, i);
    if (i + point.Length > MaxBytes) break;
    i += point.Length;
    // The end moves only past characters that fit whole: with MaxBytes 4, "abc" and a two-byte
    // character come back as "abc".
    end = i;
  }
  return Text.substr(0, end);
}

std::string Trimmed(std::string Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '.')) Text.pop_back();
  const size_t first = Text.find_first_not_of(' ');
  return first == std::string::npos ? "" : Text.substr(first);
}

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return std::tolower(c); });
  return Text;
}

}  // namespace

std::string SafeNamePart(const std::string& Text, size_t MaxBytes) {
  std::string name;
  for (size_t i = 0; i < Text.size();) {
    const TCodePoint point = NextCodePoint(Text, i);
    if (!point.Valid) name += "_";
    else if (IsControlLike(point.Value) || point.Value == 0xFEFF) name += " ";  // controls, marks: a space
    else if (IsRefusedCharacter(point.Value)) name += "_";
    else name.append(Text, i, point.Length);
    i += point.Length;
  }
  // One space for each run of spaces, none at the ends, no trailing dot.
  std::string spaced;
  for (char c : name)
    if (c != ' ' || (!spaced.empty() && spaced.back() != ' ')) spaced += c;
  // Trimmed a second time because the cut may leave a space or dot at the end.
  name = Trimmed(CutAt(Trimmed(spaced), MaxBytes));
  if (!name.empty() && name[0] == '.') name[0] = '_';  // not hidden, never "." or ".."
  if (IsDeviceName(name)) name = "_" + name;
  // The underscore put before a device name can take it one byte past MaxBytes.
  return CutAt(name, MaxBytes);
}

std::vector<std::string> NameFromTags(uint64_t Number, const TFileFound& Found, bool ArtistAlbumFolders) {
  const TFileType& kind = Found.FileType;
  const TMusicTexts texts = MusicTexts(Found);
  const std::string& titleText = texts.Title;
  const std::string& artistText = texts.Artist;
  const std::string title = SafeNamePart(titleText, MaxNameBytes);
  const std::string artist = SafeNamePart(artistText, MaxNameBytes);
  const std::string album = SafeNamePart(texts.Album, MaxNameBytes);

  std::vector<std::string> parts;
  if (ArtistAlbumFolders) {
    // Placeholders keep the depth constant: two folders precede the file's name whatever the tags
    // lack.
    parts.push_back(artist.empty() ? "Unknown Artist" : artist);
    parts.push_back(album.empty() ? "Unknown Album" : album);
  }
  // A title of nothing but dots and spaces is empty by now and counts as missing.
  if (title.empty()) {
    parts.push_back(RecoveredFileName(Number, Found));
    return parts;
  }
  // Built by appending: GCC 12 warns falsely of an overlap in "." + text.
  std::string extension = ".";
  extension += Lower(kind.Extension);
  // Joined from the raw texts and cleaned as one, so the limit covers the whole stem: for ".mp3"
  // it is 248 - 4 = 244 bytes. The cleaned artist only decides whether the artist and " - " go in.
  const std::string stem =
      SafeNamePart(artist.empty() ? titleText : artistText + " - " + titleText, MaxNameBytes - extension.size());
  parts.push_back(stem + extension);
  return parts;
}

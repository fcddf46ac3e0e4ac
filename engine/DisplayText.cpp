/*
 * Turns text bytes stored in music files into UTF-8 and makes such text fit to show. NextCodePoint
 * is the decoder behind both the validity check and ShowableText; its length is at least 1, so
 * their loops advance even over bad bytes. MusicTexts sends each tag through DisplayText, which
 * chooses the encoding. Replacing control characters is a separate step that DisplayText does not
 * take.
 */
#include "DisplayText.h"

#include <cstdint>

namespace {

std::string Latin1ToUtf8(const std::string& Bytes) {
  std::string text;
  for (unsigned char c : Bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // A Latin-1 byte is its own code point, and those from 0x80 up need two UTF-8 bytes: 0xE9
      // becomes 0xC3 0xA9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

bool IsValidUtf8(const std::string& Bytes) {
  for (size_t i = 0; i < Bytes.size();) {
    const TCodePoint point = NextCodePoint(Bytes, i);
    if (!point.Valid) return false;
    i += point.Length;
  }
  return true;
}

}  // namespace

std::string DisplayText(const std::string& Bytes, const TFileType& Kind, bool Utf8) {
  const std::string text = Bytes.substr(0, Bytes.find('\0'));
  // MP3 bytes not marked Utf8 skip the validity test, so even a pair like 0xC3 0xA9 is read as two
  // Latin-1 characters.
  if ((Utf8 || Kind.Extension != "MP3") && IsValidUtf8(text)) return text;
  return Latin1ToUtf8(text);
}

TMusicTexts MusicTexts(const TFileFound& Found) {
  const Tmusicinfo& info = Found.MusicInfo;
  return {DisplayText(info.Title, Found.FileType, info.Utf8), DisplayText(info.Artist, Found.FileType, info.Utf8),
          DisplayText(info.Album, Found.FileType, info.Utf8)};
}

std::string HexBytes(const std::string& Bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(Bytes.size() * 2);
  for (unsigned char c : Bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  return hex;
}

bool IsControlLike(uint32_t CodePoint) {
  return CodePoint < 0x20 || (CodePoint >= 0x7F && CodePoint <= 0x9F) || CodePoint == 0x200B || CodePoint == 0x200E ||
         CodePoint == 0x200F || CodePoint == 0x2028 || CodePoint == 0x2029 || (CodePoint >= 0x202A && CodePoint <= 0x202E) ||
         (CodePoint >= 0x2066 && CodePoint <= 0x2069);
}

TCodePoint NextCodePoint(const std::string& Text, size_t At) {
  const auto c = static_cast<unsigned char>(Text[At]);
  // The answer for every failure below: the byte alone, valid only if it is ASCII.
  TCodePoint point{c, 1, c < 0x80};
  if (c < 0x80) return point;
  size_t extra = 0;
  // The smallest code point that needs this many bytes. It rejects overlong forms: 0xC0 0x80 would
  // decode to 0, which is below 0x80.
  uint32_t least = 0;
  if ((c & 0xE0) == 0xC0) extra = 1, least = 0x80;
  else if ((c & 0xF0) == 0xE0) extra = 2, least = 0x800;
  else if ((c & 0xF8) == 0xF0) extra = 3, least = 0x10000;
  else return point;
  if (At + extra >= Text.size()) return point;
  // The mask keeps the lead byte's payload bits, and each following byte adds six. For 0xE2 0x82
  // 0xAC the value goes 0x2, 0x82, 0x20AC.
  uint32_t code = c & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(Text[At + k]);
    if ((next & 0xC0) != 0x80) return point;
    code = code << 6 | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return point;
  return {code, extra + 1, true};
}

std::string ShowableText(const std::string& Utf8) {
  std::string text;
  text.reserve(Utf8.size());
  for (size_t i = 0; i < Utf8.size();) {
    const TCodePoint point = NextCodePoint(Utf8, i);
    if (!point.Valid || !IsControlLike(point.Value)) text.append(Utf8, i, point.Length);
    else if (point.Value < 0x20 || point.Value == 0x7F || point.Value == 0x2028 || point.Value == 0x2029) text += ' ';
    else text += "\xEF\xBF\xBD";  // U+FFFD
    i += point.Length;
  }
  return text;
}

#include "DisplayText.h"

#include <cstdint>

namespace {

std::string Latin1ToUtf8(const std::string& Bytes) {
  std::string text;
  for (unsigned char c : Bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

bool IsValidUtf8(const std::string& Bytes) {
  size_t i = 0;
  while (i < Bytes.size()) {
    const auto c = static_cast<unsigned char>(Bytes[i]);
    size_t extra = 0;
    uint32_t least = 0;
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0) extra = 1, least = 0x80;
    else if ((c & 0xF0) == 0xE0) extra = 2, least = 0x800;
    else if ((c & 0xF8) == 0xF0) extra = 3, least = 0x10000;
    else return false;
    if (i + extra >= Bytes.size()) return false;  // cut short
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(Bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (extra > 0 && (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string DisplayText(const std::string& Bytes, const TFileType& Kind) {
  const std::string text = Bytes.substr(0, Bytes.find('\0'));
  if (Kind.Extension != "MP3" && IsValidUtf8(text)) return text;
  return Latin1ToUtf8(text);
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

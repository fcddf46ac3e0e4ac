#include "VorbisComment.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {
// Fields looked at in one comment, and the longest text kept.
constexpr uint32_t MostFields = 1024;
constexpr uint32_t LongestText = 4096;
}  // namespace

Tmusicinfo ReadVorbisComment(TFileBytes& Bytes, uint64_t From, uint64_t To) {
  Tmusicinfo info;
  info.Utf8 = true;
  if (To < From + 8) return info;
  const uint64_t vendor = Bytes.LittleEndian32(From);
  uint64_t p = From + 4 + vendor;
  if (vendor > To - From - 8) return info;
  const uint32_t count = std::min(Bytes.LittleEndian32(p), MostFields);
  p += 4;
  for (uint32_t i = 0; i < count && p + 4 <= To; ++i) {
    const uint64_t length = Bytes.LittleEndian32(p);
    p += 4;
    if (length > To - p) break;
    // The name, up to "=", in any case.
    std::string name;
    uint64_t at = p;
    while (at < p + length && name.size() < 16 && Bytes[at] != '=')
      name += static_cast<char>(std::toupper(Bytes[at++]));
    std::string* field = name == "TITLE" ? &info.Title : name == "ARTIST" ? &info.Artist
                       : name == "ALBUM" ? &info.Album : nullptr;
    if (field != nullptr && field->empty() && at < p + length && Bytes[at] == '=') {
      const uint64_t text = std::min<uint64_t>(p + length - at - 1, LongestText);
      for (uint64_t k = 0; k < text; ++k) *field += static_cast<char>(Bytes[at + 1 + k]);
    }
    p += length;
  }
  return info;
}

/*
 * Picks title, artist and album out of a Vorbis comment. Both public readers hand one template
 * their way of reading a byte, so the same bounds hold for file and memory. A field length that
 * overruns To ends the walk, and the texts read before it are kept.
 */
#include "VorbisComment.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {
// Fields looked at in one comment, and the longest text kept.
constexpr uint32_t MostFields = 1024;
constexpr uint32_t LongestText = 4096;

// The comment in [From, To) of whatever Byte(At) reads.
template <typename TByte>
Tmusicinfo ReadComment(TByte&& Byte, uint64_t From, uint64_t To) {
  Tmusicinfo info;
  info.Utf8 = true;
  auto little32 = [&](uint64_t At) {
    return uint32_t{Byte(At)} | uint32_t{Byte(At + 1)} << 8 | uint32_t{Byte(At + 2)} << 16 | uint32_t{Byte(At + 3)} << 24;
  };
  if (To < From + 8) return info;
  const uint64_t vendor = little32(From);
  // The 8 bytes are the vendor length and the field count: in a 40-byte comment the vendor may
  // take 32 at most, so the count can still be read.
  if (vendor > To - From - 8) return info;
  uint64_t p = From + 4 + vendor;
  const uint32_t count = std::min(little32(p), MostFields);
  p += 4;
  for (uint32_t i = 0; i < count && p + 4 <= To; ++i) {
    const uint64_t length = little32(p);
    p += 4;
    if (length > To - p) break;
    // The name, up to "=", in any case.
    std::string name;
    uint64_t at = p;
    while (at < p + length && name.size() < 16 && Byte(at) != '=') name += static_cast<char>(std::toupper(Byte(at++)));
    std::string* field = name == "TITLE" ? &info.Title : name == "ARTIST" ? &info.Artist
                       : name == "ALBUM" ? &info.Album : nullptr;
    // A text that is still empty can be filled by a later field of the same name.
    if (field != nullptr && field->empty() && at < p + length && Byte(at) == '=') {
      // For "TITLE=Abc" length is 9 and at is p + 5, so 3 bytes are copied.
      const uint64_t text = std::min<uint64_t>(p + length - at - 1, LongestText);
      for (uint64_t k = 0; k < text; ++k) *field += static_cast<char>(Byte(at + 1 + k));
    }
    p += length;
  }
  return info;
}
}  // namespace

Tmusicinfo ReadVorbisComment(TFileBytes& Bytes, uint64_t From, uint64_t To) {
  return ReadComment([&](uint64_t At) { return Bytes[At]; }, From, To);
}

Tmusicinfo ReadVorbisComment(std::span<const uint8_t> Bytes) {
  return ReadComment([&](uint64_t At) { return At < Bytes.size() ? Bytes[At] : uint8_t{0}; }, 0, Bytes.size());
}

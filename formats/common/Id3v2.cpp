#include "Id3v2.h"

#include <algorithm>
#include <array>

namespace {

// A text frame longer than this is cut: titles are short.
constexpr uint32_t LongestText = 4096;
// Frames are looked for in at most this much of a tag (pictures come later).
constexpr uint64_t LongestTagSearched = uint64_t{16} << 20;
// Pictures of a tag looked at: a song shows one, taggers keep a few.
constexpr size_t MostPictures = 16;

uint32_t Syncsafe(TFileBytes& Bytes, uint64_t At) {
  return uint32_t{Bytes[At]} << 21 | uint32_t{Bytes[At + 1]} << 14 | uint32_t{Bytes[At + 2]} << 7 | Bytes[At + 3];
}

void AppendUtf8(std::string& Text, uint32_t Code) {
  if (Code < 0x80) {
    Text += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Text += static_cast<char>(0xC0 | (Code >> 6));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Text += static_cast<char>(0xE0 | (Code >> 12));
    Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Text += static_cast<char>(0xF0 | (Code >> 18));
    Text += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

std::string FromUtf16(const std::string& Bytes, bool BigEndian) {
  std::string text;
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
    auto unit = [&](size_t At) {
      const auto a = static_cast<uint8_t>(Bytes[At]), b = static_cast<uint8_t>(Bytes[At + 1]);
      return static_cast<uint32_t>(BigEndian ? a << 8 | b : b << 8 | a);
    };
    const uint32_t u = unit(i);
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < Bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(text, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return text;
}

std::string FromLatin1(const std::string& Bytes) {
  std::string text;
  for (const char c : Bytes) {
    if (c == '\0') break;
    AppendUtf8(text, static_cast<uint8_t>(c));
  }
  return text;
}

// UTF-8 as given, up to its first NUL, each byte that does not begin a valid
// sequence replaced.
std::string CleanUtf8(const std::string& Bytes) {
  std::string text;
  for (size_t i = 0; i < Bytes.size() && Bytes[i] != '\0';) {
    const auto c = static_cast<uint8_t>(Bytes[i]);
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    bool valid = extra < 4 && i + extra < Bytes.size();
    for (size_t k = 1; valid && k <= extra; ++k) valid = (static_cast<uint8_t>(Bytes[i + k]) & 0xC0) == 0x80;
    if (valid && extra > 0) {
      uint32_t code = c & (0x3F >> extra);
      for (size_t k = 1; k <= extra; ++k) code = code << 6 | (static_cast<uint8_t>(Bytes[i + k]) & 0x3F);
      const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
      valid = code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000);
    }
    if (!valid) {
      AppendUtf8(text, 0xFFFD);
      ++i;
      continue;
    }
    text.append(Bytes, i, extra + 1);
    i += extra + 1;
  }
  return text;
}

// The body of a tag whose whole body is unsynchronised (v2.2, v2.3): each
// 0xFF 0x00 stands for 0xFF.
std::string Resynchronised(const std::string& Bytes) {
  std::string plain;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    plain += Bytes[i];
    if (static_cast<uint8_t>(Bytes[i]) == 0xFF && i + 1 < Bytes.size() && Bytes[i + 1] == '\0') ++i;
  }
  return plain;
}

std::string Read(TFileBytes& Bytes, uint64_t At, uint64_t Count) {
  std::string text(static_cast<size_t>(Count), '\0');
  for (uint64_t i = 0; i < Count; ++i) text[i] = static_cast<char>(Bytes[At + i]);
  return text;
}

}  // namespace

std::optional<TId3v2Tag> ReadId3v2(TFileBytes& Bytes, uint64_t At) {
  if (!Bytes.Matches(At, "ID3")) return std::nullopt;
  TId3v2Tag tag;
  tag.Major = Bytes[At + 3];
  const uint8_t revision = Bytes[At + 4];
  tag.Flags = Bytes[At + 5];
  if (tag.Major < 2 || tag.Major > 4 || revision == 0xFF) return std::nullopt;
  const uint8_t undefined = tag.Major == 2 ? 0x3F : tag.Major == 3 ? 0x1F : 0x0F;
  if (tag.Flags & undefined) return std::nullopt;
  for (int i = 6; i < 10; ++i)
    if (Bytes[At + i] >= 0x80) return std::nullopt;
  tag.Size = Syncsafe(Bytes, At + 6);
  tag.Length = 10 + uint64_t{tag.Size} + (tag.Major == 4 && (tag.Flags & 0x10) ? 10 : 0);
  return tag;
}

std::string DecodeId3Text(const std::string& Payload) {
  if (Payload.empty()) return "";
  const std::string text = Payload.substr(1);
  switch (static_cast<uint8_t>(Payload[0])) {
    case 0: return FromLatin1(text);
    case 1: {
      if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFE && static_cast<uint8_t>(text[1]) == 0xFF)
        return FromUtf16(text.substr(2), true);
      if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF && static_cast<uint8_t>(text[1]) == 0xFE)
        return FromUtf16(text.substr(2), false);
      return FromUtf16(text, false);  // no mark: little-endian, as most writers mean
    }
    case 2: return FromUtf16(text, true);
    case 3: return CleanUtf8(text);
    default: return "";
  }
}

namespace {

// Each frame of the tag at At, in order: its id, its body's file offset and
// size, its format flags (0 in v2.2), up to the padding.
template <typename TVisit>
void ForEachFrame(TFileBytes& Bytes, uint64_t At, const TId3v2Tag& Tag, TVisit&& Visit) {
  const bool v22 = Tag.Major == 2;
  const uint64_t headerLength = v22 ? 6 : 10;
  const uint64_t end = At + 10 + std::min<uint64_t>(Tag.Size, LongestTagSearched);
  uint64_t p = At + 10;
  // An extended header (v2.3, v2.4) comes first.
  if (!v22 && (Tag.Flags & 0x40)) p += Tag.Major == 3 ? 4 + uint64_t{Bytes.BigEndian32(p)} : uint64_t{Syncsafe(Bytes, p)};
  while (p + headerLength <= end) {
    if (Bytes[p] == 0) break;  // padding
    const std::string id = Read(Bytes, p, v22 ? 3 : 4);
    const uint64_t size = v22 ? (uint64_t{Bytes[p + 3]} << 16 | uint64_t{Bytes[p + 4]} << 8 | Bytes[p + 5])
                              : Tag.Major == 4 ? Syncsafe(Bytes, p + 4) : Bytes.BigEndian32(p + 4);
    const uint8_t format = v22 ? 0 : Bytes[p + 9];
    const uint64_t body = p + headerLength;
    if (size == 0 || size > end - body) break;
    Visit(id, body, size, format);
    p = body + size;
  }
}

// Compressed or encrypted frames (v2.3 0x80/0x40 of the format byte; v2.4
// 0x08/0x04) cannot be read.
bool Unreadable(const TId3v2Tag& Tag, uint8_t Format) {
  return Tag.Major == 3 ? (Format & 0xC0) != 0 : Tag.Major == 4 && (Format & 0x0C) != 0;
}

bool Unsynchronised(const TId3v2Tag& Tag, uint8_t Format) {
  return (Tag.Major < 4 && (Tag.Flags & 0x80)) || (Tag.Major == 4 && (Format & 0x02));
}

}  // namespace

Tmusicinfo ReadId3v2Texts(TFileBytes& Bytes, uint64_t At, const TId3v2Tag& Tag) {
  Tmusicinfo info;
  info.Utf8 = true;
  const bool v22 = Tag.Major == 2;
  ForEachFrame(Bytes, At, Tag, [&](const std::string& id, uint64_t body, uint64_t size, uint8_t format) {
    std::string* field = nullptr;
    if (id == (v22 ? "TT2" : "TIT2")) field = &info.Title;
    else if (id == (v22 ? "TP1" : "TPE1")) field = &info.Artist;
    else if (id == (v22 ? "TAL" : "TALB")) field = &info.Album;
    if (field == nullptr || !field->empty() || Unreadable(Tag, format)) return;
    std::string payload = Read(Bytes, body, std::min<uint64_t>(size, LongestText));
    if (Unsynchronised(Tag, format)) payload = Resynchronised(payload);
    if (Tag.Major == 4 && (format & 0x01) && payload.size() >= 4) payload = payload.substr(4);  // data length indicator
    *field = DecodeId3Text(payload);
  });
  return info;
}

std::vector<TPictureBytes> ReadId3v2Pictures(TFileBytes& Bytes, uint64_t At, const TId3v2Tag& Tag) {
  std::vector<TPictureBytes> pictures;
  const bool v22 = Tag.Major == 2;
  ForEachFrame(Bytes, At, Tag, [&](const std::string& id, uint64_t body, uint64_t size, uint8_t format) {
    // Pictures stored as they are: unsynchronised ones are not the picture's bytes.
    if (id != (v22 ? "PIC" : "APIC") || Unreadable(Tag, format) || Unsynchronised(Tag, format) ||
        pictures.size() >= MostPictures)
      return;
    uint64_t p = body + (Tag.Major == 4 && (format & 0x01) ? 4 : 0);
    const uint64_t end = body + size;
    const uint8_t encoding = Bytes[p++];
    if (v22) {
      p += 3;  // the image format
    } else {
      while (p < end && Bytes[p] != 0) ++p;  // the MIME type
      ++p;
    }
    ++p;  // the picture type
    // The description, ended by a zero of its encoding's width.
    const bool wide = encoding == 1 || encoding == 2;
    while (p < end && (Bytes[p] != 0 || (wide && Bytes[p + 1] != 0))) p += wide ? 2 : 1;
    p += wide ? 2 : 1;
    if (p < end) pictures.push_back({p, end - p});
  });
  return pictures;
}

std::string Latin1Text(const std::string& Bytes) { return FromLatin1(Bytes); }

std::string Utf16Text(const std::string& Bytes, bool BigEndian) { return FromUtf16(Bytes, BigEndian); }

#include "TailTags.h"

#include <cstdlib>
#include <string>

#include "Id3v2.h"

namespace {

constexpr uint64_t Id3v1Length = 128, TagPlusLength = 227, ApeHeaderLength = 32;
// APEv2 flags: the tag has a header (bit 31); this is the header (bit 29).
constexpr uint32_t ApeHasHeader = 1u << 31, ApeIsHeader = 1u << 29;
// How far a footer or an end mark is looked for.
constexpr uint64_t LongestApeTag = uint64_t{16} << 20;
constexpr uint64_t LongestLyrics3v1 = 5100;
constexpr uint64_t LongestLyrics3v2 = 999999 + 15;
// Tags behind the audio, one behind the other: a few of the kinds below.
constexpr int MostTailTags = 8;

bool ApeVersion(uint32_t Version) { return Version == 1000 || Version == 2000; }

// An ID3v2.4 tag appended behind the audio, with its footer "3DI".
uint64_t AppendedId3v2(TFileBytes& Bytes, uint64_t At) {
  const auto tag = ReadId3v2(Bytes, At);
  if (!tag || tag->Major != 4 || !(tag->Flags & 0x10)) return 0;
  return Bytes.Matches(At + 10 + tag->Size, "3DI") ? tag->Length : 0;
}

// An APEv2 tag with its header: the footer lies where the header's size says.
uint64_t ApeWithHeader(TFileBytes& Bytes, uint64_t At) {
  if (!Bytes.Matches(At, "APETAGEX") || !ApeVersion(Bytes.LittleEndian32(At + 8))) return 0;
  const uint32_t size = Bytes.LittleEndian32(At + 12);  // items and footer
  const uint32_t flags = Bytes.LittleEndian32(At + 20);
  if (!(flags & ApeIsHeader) || size < ApeHeaderLength || size > LongestApeTag) return 0;
  const uint64_t footer = At + size;
  if (!Bytes.Matches(footer, "APETAGEX") || Bytes.LittleEndian32(footer + 12) != size) return 0;
  return ApeHeaderLength + size;
}

// An APEv2 tag without a header: its items are walked from At (value size,
// flags, a key of printable ASCII ended by a zero, the value) to the footer,
// which must say the items begin exactly at At.
uint64_t ApeFooterOnly(TFileBytes& Bytes, uint64_t At) {
  constexpr int MostItems = 4096;
  uint64_t p = At;
  for (int item = 0; item <= MostItems && p - At < LongestApeTag; ++item) {
    if (Bytes.Matches(p, "APETAGEX")) {
      const uint32_t size = Bytes.LittleEndian32(p + 12);
      const uint32_t flags = Bytes.LittleEndian32(p + 20);
      if (!ApeVersion(Bytes.LittleEndian32(p + 8)) || (flags & (ApeIsHeader | ApeHasHeader))) return 0;
      return item > 0 && p + ApeHeaderLength - size == At ? size : 0;
    }
    const uint32_t valueSize = Bytes.LittleEndian32(p);
    uint64_t key = p + 8, keyEnd = key;
    while (keyEnd < key + 256 && Bytes[keyEnd] >= 0x20 && Bytes[keyEnd] <= 0x7E) ++keyEnd;
    if (Bytes[keyEnd] != 0 || keyEnd - key < 2 || valueSize > LongestApeTag) return 0;
    p = keyEnd + 1 + valueSize;
  }
  return 0;
}

// Lyrics3v2: "LYRICSBEGIN", fields, then six digits giving the length so far
// and "LYRICS200"; Lyrics3v1: "LYRICSBEGIN" ... "LYRICSEND" within 5100 bytes.
uint64_t Lyrics3(TFileBytes& Bytes, uint64_t At) {
  if (!Bytes.Matches(At, "LYRICSBEGIN")) return 0;
  for (uint64_t end = At + 11; end < At + LongestLyrics3v2; ++end) {
    if (Bytes[end] != 'L') continue;
    if (Bytes.Matches(end, "LYRICS200") && end >= At + 6) {
      std::string digits;
      for (uint64_t i = end - 6; i < end; ++i) digits += static_cast<char>(Bytes[i]);
      if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
      if (std::strtoull(digits.c_str(), nullptr, 10) == end - 6 - At) return end + 9 - At;
    }
    if (Bytes.Matches(end, "LYRICSEND") && end + 9 - At <= LongestLyrics3v1) return end + 9 - At;
  }
  return 0;
}

// TAG+: 227 bytes, then an ID3v1 tag.
uint64_t TagPlus(TFileBytes& Bytes, uint64_t At) {
  return Bytes.Matches(At, "TAG+") && Bytes.Matches(At + TagPlusLength, "TAG") ? TagPlusLength : 0;
}

std::string Field(TFileBytes& Bytes, uint64_t At) {
  std::string text(30, '\0');
  for (size_t i = 0; i < 30; ++i) text[i] = static_cast<char>(Bytes[At + i]);
  return text;
}

}  // namespace

TTailTags ReadTailTags(TFileBytes& Bytes, uint64_t At) {
  TTailTags tags;
  uint64_t p = At;
  // Each tag is taken only when it checks, in whatever order taggers left
  // them (an ID3v1 tag, then an ID3v2.4 one appended behind it).
  for (int tag = 0; tag < MostTailTags; ++tag) {
    uint64_t length = AppendedId3v2(Bytes, p);
    if (length > 0 && tags.Id3v2.Title.empty()) tags.Id3v2 = ReadId3v2Texts(Bytes, p, *ReadId3v2(Bytes, p));
    if (length == 0) length = ApeWithHeader(Bytes, p);
    if (length == 0) length = ApeFooterOnly(Bytes, p);
    if (length == 0) length = Lyrics3(Bytes, p);
    if (length == 0) length = TagPlus(Bytes, p);
    if (length == 0 && Bytes.Matches(p, "TAG") && !tags.HasId3v1) {
      tags.HasId3v1 = true;
      tags.Id3v1.Title = Field(Bytes, p + 3);
      tags.Id3v1.Artist = Field(Bytes, p + 33);
      tags.Id3v1.Album = Field(Bytes, p + 63);
      length = Id3v1Length;
    }
    if (length == 0) break;
    p += length;
  }
  tags.Length = p - At;
  return tags;
}

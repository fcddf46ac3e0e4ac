#include "MpegAudio.h"

#include <array>
#include <cstring>
#include <vector>

#include "Crc16.h"
#include "checkmp3.h"

namespace {

// The LAME extension (the "Mp3 Info Tag rev 1") is 36 bytes: the music
// length at 28, the music CRC at 32 and the tag's own CRC at 34, which
// covers the frame up to that field.
constexpr uint32_t LameLength = 36, LameMusicLengthAt = 28, LameMusicCrcAt = 32, LameCrcAt = 34;
// VBRI sits 32 bytes behind the header, its byte count 10 bytes in.
constexpr uint32_t VbriOffset = 36, VbriBytesAt = 10;

// LAME writes a first frame's Xing or Info header (and reads it) behind the
// side information without counting a CRC the frame carries; a reader that
// counts it looks two bytes further, so both places are asked in a frame
// with a CRC.
struct TStreamTagPlaces {
  uint32_t At[2] = {};
  uint32_t Count = 0;
};

TStreamTagPlaces StreamTagPlaces(const TMpegHeader& Header) {
  TStreamTagPlaces places;
  const uint32_t behind = SideInfoEnd(Header);
  if (Header.Protected) places.At[places.Count++] = behind - 2;
  places.At[places.Count++] = behind;
  return places;
}

bool IsXingOrInfo(const uint8_t* Tag) { return std::memcmp(Tag, "Xing", 4) == 0 || std::memcmp(Tag, "Info", 4) == 0; }

}  // namespace

uint32_t SideInfoEnd(const TMpegHeader& Header) {
  const uint32_t side = Header.Version == 3 ? (Header.Mono ? 17 : 32) : (Header.Mono ? 9 : 17);
  return 4 + (Header.Protected ? 2 : 0) + side;
}

uint32_t FrameLengthOf(const TMpegHeader& First, uint8_t BitrateIndex, uint8_t Padding) {
  const auto byte1 = static_cast<uint8_t>(0xE0 | First.Version << 3 | First.Layer << 1 | (First.Protected ? 0 : 1));
  const auto byte2 = static_cast<uint8_t>(BitrateIndex << 4 | First.RateIndex << 2 | Padding << 1);
  return TCheckmp3::FrameLength(byte1, byte2);
}

bool StreamFrameEndsAt(TFileBytes& Bytes, uint64_t End, const TMpegHeader& First, uint32_t Shortest) {
  for (uint8_t bitrate = 1; bitrate < 15; ++bitrate) {
    for (uint8_t padding = 0; padding < 2; ++padding) {
      const uint32_t length = FrameLengthOf(First, bitrate, padding);
      if (length == 0 || length > End || length < Shortest) continue;
      const auto header = ReadMpegHeader(Bytes, End - length);
      if (header && SameStream(First, *header) && header->Length == length) return true;
    }
  }
  return false;
}

std::optional<TMpegHeader> ReadMpegHeader(TFileBytes& Bytes, uint64_t At) {
  if (const uint8_t* held = Bytes.Held(At, 4)) return ReadMpegHeader(std::span<const uint8_t, 4>(held, 4));
  const std::array<uint8_t, 4> bytes{Bytes[At], Bytes[At + 1], Bytes[At + 2], Bytes[At + 3]};
  return ReadMpegHeader(bytes);
}

std::optional<TMpegHeader> ReadMpegHeader(std::span<const uint8_t, 4> Bytes) {
  const uint8_t b0 = Bytes[0], b1 = Bytes[1], b2 = Bytes[2], b3 = Bytes[3];
  if (b0 != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
  TMpegHeader header;
  header.Version = (b1 >> 3) & 3;
  header.Layer = (b1 >> 1) & 3;
  header.Protected = (b1 & 1) == 0;
  header.BitrateIndex = b2 >> 4;
  header.RateIndex = (b2 >> 2) & 3;
  header.Mono = (b3 >> 6) == 3;
  if (header.Version == 1 || header.Layer == 0 || header.BitrateIndex == 0 || header.BitrateIndex == 15 ||
      header.RateIndex == 3 || (b3 & 3) == 2)
    return std::nullopt;
  header.Length = TCheckmp3::FrameLength(b1, b2);
  header.Samples = TCheckmp3::SamplesPerFrame(b1);
  header.SampleRate = TCheckmp3::SampleRate(b1, b2);
  if (header.Length == 0 || header.SampleRate == 0) return std::nullopt;
  return header;
}

std::optional<uint32_t> XingHeaderOffset(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header) {
  const TStreamTagPlaces places = StreamTagPlaces(Header);
  // Both places end within the longest side information and four bytes.
  if (const uint8_t* held = Bytes.Held(FrameStart, MostSideInfoEnd + 4)) {
    for (uint32_t i = 0; i < places.Count; ++i)
      if (IsXingOrInfo(held + places.At[i])) return places.At[i];
    return std::nullopt;
  }
  for (uint32_t i = 0; i < places.Count; ++i) {
    const uint64_t at = FrameStart + places.At[i];
    if (Bytes.Matches(at, "Xing") || Bytes.Matches(at, "Info")) return places.At[i];
  }
  return std::nullopt;
}

bool CarriesStreamTag(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header) {
  if (XingHeaderOffset(Bytes, FrameStart, Header)) return true;
  // VBRI lies within the longest side information and four bytes.
  static_assert(VbriOffset + 4 <= MostSideInfoEnd + 4);
  if (const uint8_t* held = Bytes.Held(FrameStart, MostSideInfoEnd + 4))
    return std::memcmp(held + VbriOffset, "VBRI", 4) == 0;
  return Bytes.Matches(FrameStart + VbriOffset, "VBRI");
}

TRecordedLength ReadRecordedLength(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header) {
  TRecordedLength recorded;
  const uint64_t frameEnd = FrameStart + Header.Length;
  // The header's flags must lie in the frame; the first place is the nearer,
  // so where it is too far the second is too.
  const std::optional<uint32_t> offset = XingHeaderOffset(Bytes, FrameStart, Header);
  if (offset && FrameStart + *offset + 8 <= frameEnd) {
    const uint64_t xing = FrameStart + *offset;
    const uint32_t flags = Bytes.BigEndian32(xing + 4);
    uint64_t at = xing + 8;
    uint64_t bytes = 0;
    if (flags & 1) at += 4;  // frames
    if (flags & 2) {
      if (at + 4 <= frameEnd) bytes = Bytes.BigEndian32(at);
      at += 4;
    }
    if (flags & 4) at += 100;  // the table of contents
    if (flags & 8) at += 4;    // quality
    recorded.MusicLength = bytes;
    if (at + LameLength <= frameEnd) {
      // The extension's own CRC, LAME's way or ffmpeg's.
      std::array<uint8_t, 192> frame{};
      const uint64_t covered = std::min<uint64_t>(frame.size(), Header.Length);
      for (uint64_t i = 0; i < covered; ++i) frame[i] = Bytes[FrameStart + i];
      const uint64_t field = at + LameCrcAt - FrameStart;
      const uint16_t stored = Bytes.BigEndian16(at + LameCrcAt);
      bool verified = field <= covered && Crc16Update(0, {frame.data(), static_cast<size_t>(field)}) == stored;
      if (!verified && covered >= 190 && field + 2 <= 190) {
        frame[field] = frame[field + 1] = 0;
        verified = Crc16Update(0, {frame.data(), 190}) == stored;
      }
      const uint64_t musicLength = Bytes.BigEndian32(at + LameMusicLengthAt);
      // An extension that verifies, or whose length is the Xing header's
      // own, is the encoder's: its music CRC is the stream's.
      if (verified || (musicLength == bytes && bytes > 0)) {
        recorded.TagVerified = verified;
        recorded.HasMusicCrc = true;
        recorded.MusicLength = musicLength;
        recorded.MusicCrc = Bytes.BigEndian16(at + LameMusicCrcAt);
      }
    }
  } else if (Bytes.Matches(FrameStart + VbriOffset, "VBRI")) {
    recorded.MusicLength = Bytes.BigEndian32(FrameStart + VbriOffset + VbriBytesAt);
  }
  // A length shorter than the first frame records nothing.
  if (recorded.MusicLength < Header.Length) recorded = {};
  return recorded;
}

TMainData ReadMainData(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header) {
  if (const uint8_t* held = Bytes.Held(FrameStart, MostSideInfoEnd))
    return ReadMainData(std::span<const uint8_t, MostSideInfoEnd>(held, MostSideInfoEnd), Header);
  std::array<uint8_t, MostSideInfoEnd> frame{};
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = Bytes[FrameStart + i];
  return ReadMainData(frame, Header);
}

TMainData ReadMainData(std::span<const uint8_t, MostSideInfoEnd> Frame, const TMpegHeader& Header) {
  // The side information's fields at their fixed bit places: main_data_begin
  // first, then, behind the private bits and (MPEG-1) scfsi, one block per
  // granule and channel whose first 12 bits are part2_3_length (MPEG-1
  // blocks are 59 bits, MPEG-2 and 2.5 ones 63).
  const bool mpeg1 = Header.Version == 3;
  const size_t side = 4 + (Header.Protected ? 2 : 0);
  auto bits = [&](size_t At, unsigned Count) {
    uint32_t value = 0;
    for (size_t byte = At / 8; byte <= (At + Count - 1) / 8; ++byte) value = value << 8 | Frame[side + byte];
    const size_t read = ((At + Count - 1) / 8 - At / 8 + 1) * 8;
    return (value >> (read - (At % 8) - Count)) & ((1u << Count) - 1);
  };
  const uint32_t channels = Header.Mono ? 1 : 2;
  TMainData data;
  data.Begin = bits(0, mpeg1 ? 9 : 8);
  const size_t blocks = mpeg1 ? (Header.Mono ? 18 : 20) : (Header.Mono ? 9 : 10);
  const size_t block = mpeg1 ? 59 : 63;
  uint32_t total = 0;
  for (uint32_t i = 0; i < (mpeg1 ? 2 : 1) * channels; ++i) total += bits(blocks + i * block, 12);
  data.Bytes = (total + 7) / 8;
  const uint32_t overhead = SideInfoEnd(Header);  // header, CRC and side information
  data.Room = Header.Length > overhead ? Header.Length - overhead : 0;
  return data;
}

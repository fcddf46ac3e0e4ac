#include "MpegAudio.h"

#include <array>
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

std::optional<TMpegHeader> ReadMpegHeader(TFileBytes& Bytes, uint64_t At) {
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

bool CarriesStreamTag(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header) {
  const uint64_t xing = FrameStart + SideInfoEnd(Header);
  return Bytes.Matches(xing, "Xing") || Bytes.Matches(xing, "Info") || Bytes.Matches(FrameStart + VbriOffset, "VBRI");
}

TRecordedLength ReadRecordedLength(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header) {
  TRecordedLength recorded;
  const uint64_t xing = FrameStart + SideInfoEnd(Header);
  if (Bytes.Matches(xing, "Xing") || Bytes.Matches(xing, "Info")) {
    const uint32_t flags = Bytes.BigEndian32(xing + 4);
    uint64_t at = xing + 8;
    if (flags & 1) at += 4;  // frames
    if (flags & 2) {
      recorded.MusicLength = Bytes.BigEndian32(at);
      at += 4;
    }
    if (flags & 4) at += 100;  // the table of contents
    if (flags & 8) at += 4;    // quality
    // The LAME extension, trusted only when its own CRC verifies.
    if (at + LameLength <= FrameStart + Header.Length) {
      uint16_t crc = 0;
      for (uint64_t i = FrameStart; i < at + LameCrcAt; ++i) {
        const uint8_t byte = Bytes[i];
        crc = Crc16Update(crc, {&byte, 1});
      }
      if (crc == Bytes.BigEndian16(at + LameCrcAt)) {
        recorded.Lame = true;
        recorded.MusicLength = Bytes.BigEndian32(at + LameMusicLengthAt);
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
  std::array<uint8_t, MostSideInfoEnd> frame{};
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = Bytes[FrameStart + i];
  return ReadMainData(frame, Header);
}

TMainData ReadMainData(std::span<const uint8_t, MostSideInfoEnd> Frame, const TMpegHeader& Header) {
  const bool mpeg1 = Header.Version == 3;
  const size_t side = 4 + (Header.Protected ? 2 : 0);
  size_t bit = 0;
  auto read = [&](uint32_t Count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < Count; ++i, ++bit)
      value = value << 1 | ((Frame[side + bit / 8] >> (7 - bit % 8)) & 1);
    return value;
  };
  const uint32_t channels = Header.Mono ? 1 : 2;
  TMainData data;
  // MPEG-1: 9 bits of main_data_begin, private bits, scfsi, two granules;
  // MPEG-2 and 2.5: 8 bits, private bits, one granule.
  data.Begin = read(mpeg1 ? 9 : 8);
  read(mpeg1 ? (Header.Mono ? 5 : 3) + 4 * channels : (Header.Mono ? 1 : 2));
  const uint32_t granules = mpeg1 ? 2 : 1;
  uint32_t bits = 0;
  for (uint32_t g = 0; g < granules; ++g) {
    for (uint32_t c = 0; c < channels; ++c) {
      bits += read(12);  // part2_3_length
      // big_values, global_gain, scalefac_compress, window switching and its
      // 22 bits, then preflag (MPEG-1), scalefac_scale, count1table_select.
      read(9 + 8 + (mpeg1 ? 4 : 9) + 1 + 22 + (mpeg1 ? 3 : 2));
    }
  }
  data.Bytes = (bits + 7) / 8;
  const uint32_t overhead = SideInfoEnd(Header);  // header, CRC and side information
  data.Room = Header.Length > overhead ? Header.Length - overhead : 0;
  return data;
}

#pragma once

#include <cstdint>
#include <vector>

// An MPEG-1 Layer III stream of exactly Length bytes (Length of at least
// 417 × 418 bytes): frames of 417 and 418 bytes at 128 kbit/s, 44.1 kHz,
// stereo, their side information zero (no main data, nothing from the bit
// reservoir, as a silent frame has), the rest of each filled with Fill.
inline std::vector<uint8_t> Mp3Stream(uint32_t Length, uint8_t Fill = 0x11) {
  const uint32_t padded = Length % 417 <= Length / 417 ? Length % 417 : 0;
  uint32_t plain = (Length - padded * 418) / 417;
  std::vector<uint8_t> stream;
  stream.reserve(Length);
  auto frame = [&](uint8_t byte2, uint32_t size) {
    stream.push_back(0xFF);
    stream.push_back(0xFB);
    stream.push_back(byte2);
    stream.push_back(Fill);
    stream.insert(stream.end(), 32, 0);
    stream.insert(stream.end(), size - 36, Fill);
  };
  for (uint32_t i = 0; i < padded; ++i) frame(0x92, 418);
  for (uint32_t i = 0; i < plain; ++i) frame(0x90, 417);
  return stream;
}

// An ID3v2 tag header of the given major version (3 or 4), no flags, its
// size field (syncsafe) claiming BodySize bytes behind it.
inline std::vector<uint8_t> Id3v2Header(uint8_t Version, uint32_t BodySize) {
  std::vector<uint8_t> header{'I', 'D', '3', Version, 0, 0};
  for (int shift : {21, 14, 7, 0}) header.push_back(static_cast<uint8_t>((BodySize >> shift) & 0x7F));
  return header;
}

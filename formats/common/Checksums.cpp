/*
 * Carries four running CRCs over bytes with tables built at compile time. Three take the high bit
 * first and share Update; PNG's takes the low bit first, with a table and loop of its own. Each
 * function continues from the CRC it is given, so a long run can be fed in parts, in order.
 */
#include "Checksums.h"

#include <array>

namespace {

template <typename T, unsigned Bits>
constexpr std::array<std::array<T, 256>, 8> MakeTables(T Polynomial) {
  std::array<std::array<T, 256>, 8> tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    T crc = static_cast<T>(T(byte) << (Bits - 8));
    // Byte 1 reaches the top bit after seven steps and the eighth leaves just the polynomial, so
    // entry 1 is 0x07 for the CRC-8.
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<T>((crc & (T(1) << (Bits - 1))) ? (crc << 1) ^ Polynomial : crc << 1);
    tables[0][byte] = crc;
  }
  // Table k: the CRC of a byte followed by k zero bytes.
  for (unsigned k = 1; k < 8; ++k)
    for (unsigned byte = 0; byte < 256; ++byte) {
      const T previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<T>((previous << 8) ^ tables[0][(previous >> (Bits - 8)) & 0xFF]);
    }
  return tables;
}

constexpr auto Crc8Tables = MakeTables<uint8_t, 8>(0x07);
constexpr auto Crc16Tables = MakeTables<uint16_t, 16>(0x8005);
constexpr auto Crc32Tables = MakeTables<uint32_t, 32>(0x04C11DB7);

constexpr std::array<uint32_t, 256> MakeReflectedTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    // 0xEDB88320 is 0x04C11DB7 with its bits reversed, as bits leave at the low end here.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[byte] = crc;
  }
  return table;
}

constexpr auto ReflectedCrc32Table = MakeReflectedTable();

template <typename T, unsigned Bits>
T Update(const std::array<std::array<T, 256>, 8>& Tables, T Crc, std::span<const uint8_t> Bytes) {
  const uint8_t* p = Bytes.data();
  size_t n = Bytes.size();
  if constexpr (Bits > 8) {
    // Eight bytes a step: the CRC's own bytes fold into the first ones.
    while (n >= 8) {
      std::array<uint8_t, 8> b{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
      for (unsigned i = 0; i < Bits / 8; ++i) b[i] ^= static_cast<uint8_t>(Crc >> (Bits - 8 - 8 * i));
      // The old CRC is already in b and would count twice if kept. Byte i has 7 - i bytes behind
      // it in the step, hence table 7 - i below.
      Crc = 0;
      for (unsigned i = 0; i < 8; ++i) Crc ^= Tables[7 - i][b[i]];
      p += 8;
      n -= 8;
    }
  }
  // The last seven bytes at most, or the whole run for the CRC-8.
  for (; n > 0; ++p, --n) {
    if constexpr (Bits == 8) Crc = Tables[0][Crc ^ *p];
    else Crc = static_cast<T>((Crc << 8) ^ Tables[0][((Crc >> (Bits - 8)) ^ *p) & 0xFF]);
  }
  return Crc;
}

}  // namespace

uint8_t Crc8Update(uint8_t Crc, std::span<const uint8_t> Bytes) { return Update<uint8_t, 8>(Crc8Tables, Crc, Bytes); }

uint16_t FlacCrc16Update(uint16_t Crc, std::span<const uint8_t> Bytes) {
  return Update<uint16_t, 16>(Crc16Tables, Crc, Bytes);
}

uint32_t OggCrc32Update(uint32_t Crc, std::span<const uint8_t> Bytes) {
  return Update<uint32_t, 32>(Crc32Tables, Crc, Bytes);
}

uint32_t PngCrc32Update(uint32_t Crc, std::span<const uint8_t> Bytes) {
  // Undoes the closing inversion of the call before, so parts chain; a first Crc of 0 becomes
  // 0xFFFFFFFF.
  Crc = ~Crc;
  for (const uint8_t byte : Bytes) Crc = (Crc >> 8) ^ ReflectedCrc32Table[(Crc ^ byte) & 0xFF];
  return ~Crc;
}

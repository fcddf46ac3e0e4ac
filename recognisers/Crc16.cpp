/*
 * Carries a reflected CRC-16 (polynomial 0xA001) over a span, eight bytes a step through tables
 * built at compile time, then the last up to seven singly. The result can be passed in again to go
 * on with further bytes.
 */
#include "Crc16.h"

#include <array>

namespace {

// Tables for slicing by eight: Tables[k][b] is the CRC of byte b followed by k zero bytes.
struct TTables {
  std::array<std::array<uint16_t, 256>, 8> Of{};
  constexpr TTables() {
    for (unsigned b = 0; b < 256; ++b) {
      uint16_t crc = static_cast<uint16_t>(b);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
      Of[0][b] = crc;
    }
    for (unsigned b = 0; b < 256; ++b)
      for (int k = 1; k < 8; ++k) Of[k][b] = static_cast<uint16_t>((Of[k - 1][b] >> 8) ^ Of[0][Of[k - 1][b] & 0xFF]);
  }
};
constexpr TTables Tables;

}  // namespace

uint16_t Crc16Update(uint16_t Crc, std::span<const uint8_t> Bytes) {
  const uint8_t* p = Bytes.data();
  size_t n = Bytes.size();
  const auto& t = Tables.Of;
  while (n >= 8) {
    const uint16_t low = static_cast<uint16_t>(Crc ^ (p[0] | p[1] << 8));
    // Each byte takes the table for the bytes behind it: p[0] has seven, so Tables[7]. Only the
    // first two mix with the 16-bit CRC.
    Crc = static_cast<uint16_t>(t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n-- > 0) Crc = static_cast<uint16_t>((Crc >> 8) ^ t[0][(Crc ^ *p++) & 0xFF]);
  return Crc;
}

#include "Crc16.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MELODRIFT_CRC_CLMUL 1
// GCC for Windows does not align the stack for 64-byte vectors it spills.
#ifndef _WIN32
#define MELODRIFT_CRC_WIDE 1
#endif
#endif

namespace {

constexpr uint32_t Polynomial = 0x18005;  // x^16 + x^15 + x^2 + 1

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

uint16_t Crc16Sliced(uint16_t Crc, const uint8_t* p, size_t n) {
  const auto& t = Tables.Of;
  while (n >= 8) {
    const uint16_t low = static_cast<uint16_t>(Crc ^ (p[0] | p[1] << 8));
    Crc = static_cast<uint16_t>(t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                t[1][p[6]] ^ t[0][p[7]]);
    p += 8;
    n -= 8;
  }
  while (n-- > 0) Crc = static_cast<uint16_t>((Crc >> 8) ^ t[0][(Crc ^ *p++) & 0xFF]);
  return Crc;
}

#ifdef MELODRIFT_CRC_CLMUL

// Folding with carry-less multiplication. A 16-byte block read little-endian
// is a polynomial of degree < 128 in the CRC's reflected bit order (bit j is
// the coefficient of x^(127-j)); its low half is the high-degree half. A block
// is moved D blocks further on by multiplying its halves by x^(128D+64) and
// x^(128D) modulo the polynomial; as only the remainder mod P matters, the
// products (degree < 80) need no reduction and are XORed onto the block
// there. What is left is one block with the same remainder as all before it,
// whose CRC the tables finish.

// x^N mod P, of degree < 16.
constexpr uint32_t PowerMod(unsigned N) {
  uint32_t r = 1;
  for (unsigned i = 0; i < N; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= Polynomial;
  }
  return r;
}

// The constant for a 64-bit half: x^(N-1) mod P, reflected into 64 bits (the
// reflected product of two 64-bit halves lands one degree higher in a block).
constexpr uint64_t FoldConstant(unsigned N) {
  const uint32_t k = PowerMod(N - 1);
  uint64_t reflected = 0;
  for (unsigned d = 0; d < 16; ++d)
    if (k >> d & 1) reflected |= uint64_t{1} << (63 - d);
  return reflected;
}

struct TFold {
  uint64_t Low, High;  // for the low (earlier) half and the high half
};
constexpr TFold FoldBy(unsigned Blocks) { return {FoldConstant(128 * Blocks + 64), FoldConstant(128 * Blocks)}; }

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i Block, __m128i Constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(Block, Constants, 0x00), _mm_clmulepi64_si128(Block, Constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) uint16_t Crc16Folded(uint16_t Crc, const uint8_t* p, size_t n) {
  static constexpr TFold By4 = FoldBy(4), By3 = FoldBy(3), By2 = FoldBy(2), By1 = FoldBy(1);
  const auto constants = [](TFold F) {
    return _mm_set_epi64x(static_cast<long long>(F.High), static_cast<long long>(F.Low));
  };
  const auto load = [](const uint8_t* At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At)); };

  // The register so far goes into the first two bytes, as the tables do it.
  __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(Crc));
  __m128i a1 = load(p + 16), a2 = load(p + 32), a3 = load(p + 48);
  p += 64;
  n -= 64;
  const __m128i by4 = constants(By4);
  while (n >= 64) {
    a0 = _mm_xor_si128(Fold(a0, by4), load(p));
    a1 = _mm_xor_si128(Fold(a1, by4), load(p + 16));
    a2 = _mm_xor_si128(Fold(a2, by4), load(p + 32));
    a3 = _mm_xor_si128(Fold(a3, by4), load(p + 48));
    p += 64;
    n -= 64;
  }
  __m128i all = _mm_xor_si128(_mm_xor_si128(Fold(a0, constants(By3)), Fold(a1, constants(By2))),
                              _mm_xor_si128(Fold(a2, constants(By1)), a3));
  while (n >= 16) {
    all = _mm_xor_si128(Fold(all, constants(By1)), load(p));
    p += 16;
    n -= 16;
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), all);
  return Crc16Sliced(Crc16Sliced(0, last, sizeof last), p, n);
}

#ifdef MELODRIFT_CRC_WIDE

// The same folding with four blocks to a register: sixteen blocks a step,
// and the registers' blocks folded together into one at the end.
#define MELODRIFT_WIDE __attribute__((target("avx512f,vpclmulqdq,pclmul,sse2")))

inline __m128i Constants(TFold F) {
  return _mm_set_epi64x(static_cast<long long>(F.High), static_cast<long long>(F.Low));
}

MELODRIFT_WIDE inline __m512i FoldOnto(__m512i Blocks, TFold F, __m512i Onto) {
  const auto low = static_cast<long long>(F.Low), high = static_cast<long long>(F.High);
  const __m512i constants = _mm512_set_epi64(high, low, high, low, high, low, high, low);
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(Blocks, constants, 0x00),
                                   _mm512_clmulepi64_epi128(Blocks, constants, 0x11), Onto, 0x96);
}

MELODRIFT_WIDE uint16_t Crc16FoldedWide(uint16_t Crc, const uint8_t* p, size_t n) {
  static constexpr TFold By16 = FoldBy(16), By12 = FoldBy(12), By8 = FoldBy(8), By4 = FoldBy(4), By3 = FoldBy(3),
                         By2 = FoldBy(2), By1 = FoldBy(1);
  __m512i a0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, Crc));
  __m512i a1 = _mm512_loadu_si512(p + 64), a2 = _mm512_loadu_si512(p + 128), a3 = _mm512_loadu_si512(p + 192);
  p += 256;
  n -= 256;
  while (n >= 256) {
    a0 = FoldOnto(a0, By16, _mm512_loadu_si512(p));
    a1 = FoldOnto(a1, By16, _mm512_loadu_si512(p + 64));
    a2 = FoldOnto(a2, By16, _mm512_loadu_si512(p + 128));
    a3 = FoldOnto(a3, By16, _mm512_loadu_si512(p + 192));
    p += 256;
    n -= 256;
  }
  __m128i all[4];
  _mm512_storeu_si512(all, FoldOnto(a0, By12, FoldOnto(a1, By8, FoldOnto(a2, By4, a3))));
  __m128i one = _mm_xor_si128(_mm_xor_si128(Fold(all[0], Constants(By3)), Fold(all[1], Constants(By2))),
                              _mm_xor_si128(Fold(all[2], Constants(By1)), all[3]));
  while (n >= 16) {
    one = _mm_xor_si128(Fold(one, Constants(By1)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    n -= 16;
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), one);
  return Crc16Sliced(Crc16Sliced(0, last, sizeof last), p, n);
}

#endif

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}

#ifdef MELODRIFT_CRC_WIDE
bool HasWideClmul() {
  static const bool has = HasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return has;
}
#endif

#endif

}  // namespace

uint16_t Crc16Update(uint16_t Crc, std::span<const uint8_t> Bytes) {
#ifdef MELODRIFT_CRC_CLMUL
#ifdef MELODRIFT_CRC_WIDE
  if (Bytes.size() >= 1024 && HasWideClmul()) return Crc16FoldedWide(Crc, Bytes.data(), Bytes.size());
#endif
  if (Bytes.size() >= 256 && HasClmul()) return Crc16Folded(Crc, Bytes.data(), Bytes.size());
#endif
  return Crc16Sliced(Crc, Bytes.data(), Bytes.size());
}

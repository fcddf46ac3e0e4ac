#include "MoovSearch.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MELODRIFT_X86 1
#endif

size_t NextMoovTypeBytewise(const uint8_t* Data, size_t Size, size_t At) {
  for (; At + 4 <= Size; ++At)
    if (std::memcmp(Data + At, "moov", 4) == 0) return At;
  return Size;
}

#ifdef MELODRIFT_X86
namespace {

// Each block of places is tested at once for an 'm' with a 'v' three bytes
// on, which random bytes give once in 65,536 places (a search for 'm' alone
// stops every 256).
__attribute__((target("sse2"))) size_t NextMoovTypeSse2(const uint8_t* Data, size_t Size, size_t From) {
  const __m128i m = _mm_set1_epi8('m'), v = _mm_set1_epi8('v');
  size_t at = From;
  for (; at + 3 + 16 <= Size; at += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + at));
    const __m128i fourth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + at + 3));
    if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, m), _mm_cmpeq_epi8(fourth, v))) == 0) continue;
    const size_t found = NextMoovTypeBytewise(Data, at + 3 + 16, at);
    if (found < at + 16) return found;
  }
  return NextMoovTypeBytewise(Data, Size, at);
}

__attribute__((target("avx2"))) size_t NextMoovTypeAvx2(const uint8_t* Data, size_t Size, size_t From) {
  const __m256i m = _mm256_set1_epi8('m'), v = _mm256_set1_epi8('v');
  size_t at = From;
  for (; at + 3 + 32 <= Size; at += 32) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + at));
    const __m256i fourth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + at + 3));
    if (_mm256_testz_si256(_mm256_cmpeq_epi8(first, m), _mm256_cmpeq_epi8(fourth, v))) continue;
    const size_t found = NextMoovTypeBytewise(Data, at + 3 + 32, at);
    if (found < at + 32) return found;
  }
  return NextMoovTypeBytewise(Data, Size, at);
}

}  // namespace
#endif

size_t NextMoovType(const uint8_t* Data, size_t Size, size_t From) {
#ifdef MELODRIFT_X86
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? NextMoovTypeAvx2(Data, Size, From) : NextMoovTypeSse2(Data, Size, From);
#else
  // Eight places at a time in a 64-bit word: a byte equal to 'm' where the
  // byte three on equals 'v'.
  size_t at = From;
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  for (; at + 3 + 8 <= Size; at += 8) {
    uint64_t first = 0, fourth = 0;
    std::memcpy(&first, Data + at, 8);
    std::memcpy(&fourth, Data + at + 3, 8);
    const uint64_t m = first ^ (ones * 'm'), v = fourth ^ (ones * 'v');
    const uint64_t either = m | v;  // zero bytes where both match
    if (((either - ones) & ~either & highs) == 0) continue;
    const size_t found = NextMoovTypeBytewise(Data, at + 3 + 8, at);
    if (found < at + 8) return found;
  }
  return NextMoovTypeBytewise(Data, Size, at);
#endif
}

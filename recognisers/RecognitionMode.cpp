#include "RecognitionMode.h"

#include <cstring>
#include <immintrin.h>

#include "AllocationGrid.h"
#include "Reassembly.h"
#include "RecogniserList.h"
#include "ThoroughMp3.h"
#include "ThoroughMp4.h"
#include "ThoroughSearch.h"

namespace {

// Where "moov" next lies in Data[From, Size), or Size. Each block of places
// is tested at once for an 'm' with a 'v' three bytes on, which random bytes
// give once in 65,536 places (a search for 'm' alone stops every 256).
size_t NextMoovTypeBytewise(const uint8_t* Data, size_t Size, size_t At) {
  for (; At + 4 <= Size; ++At)
    if (std::memcmp(Data + At, "moov", 4) == 0) return At;
  return Size;
}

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

// The whole volume passes through this search: with AVX2, 32 places at a time.
size_t NextMoovType(const uint8_t* Data, size_t Size, size_t From) {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? NextMoovTypeAvx2(Data, Size, From) : NextMoovTypeSse2(Data, Size, From);
}

class TStandardMode : public TRecognitionMode {
 public:
  explicit TStandardMode(TDiskBuffer& Buffer) { FRecognisers = MakeRecognisers(Buffer); }
};

class TThoroughMode : public TRecognitionMode {
 public:
  explicit TThoroughMode(TDiskBuffer& Buffer) : FBuffer(Buffer) {
    // MP3 first, MPEG-4 audio when MP3 says no, as in the standard mode.
    FRecognisers.push_back(std::make_unique<TThoroughMp3>(Buffer, FFinds));
    FRecognisers.push_back(std::make_unique<TThoroughMp4>(Buffer, FFinds));
  }

  bool ExaminesSectors() const override { return true; }

  // Where a moov box type lies, for torn files whose moov came last (R14.2):
  // the volume is searched once, a piece at a time, ahead of the scan.
  void Examine(int64_t Offset) override {
    if (Offset < FSearchedTo) return;
    const TByteView piece = FBuffer.View(SearchPiece + 3, Offset);
    const uint8_t* data = piece.Data();
    const size_t held = piece.Held();
    for (size_t at = 4; at + 4 <= held;) {
      at = NextMoovType(data, held, at);
      if (at + 4 > held) break;
      if (FFinds.MoviesSeen.size() < TThoroughFinds::MostMoviesSeen) {
        const uint32_t size = uint32_t{data[at - 4]} << 24 | uint32_t{data[at - 3]} << 16 |
                              uint32_t{data[at - 2]} << 8 | data[at - 1];
        if (size >= 16 && size <= (64u << 20)) FFinds.MoviesSeen.push_back(Offset + static_cast<int64_t>(at) - 4);
      }
      ++at;
    }
    FSearchedTo = Offset + SearchPiece;
  }

  TRecoveredFiles Finish(const TRecoveredFiles& Listed) override {
    const TAllocationGrid grid(FBuffer);
    TReassembly reassembly(FBuffer, grid, FFinds);
    return reassembly.Run(Listed);
  }

 private:
  static constexpr uint32_t SearchPiece = 1u << 20;
  TDiskBuffer& FBuffer;
  TThoroughFinds FFinds;
  int64_t FSearchedTo = 0;
};

}  // namespace

std::unique_ptr<TRecognitionMode> MakeStandardMode(TDiskBuffer& Buffer) { return std::make_unique<TStandardMode>(Buffer); }

std::unique_ptr<TRecognitionMode> MakeThoroughMode(TDiskBuffer& Buffer) { return std::make_unique<TThoroughMode>(Buffer); }

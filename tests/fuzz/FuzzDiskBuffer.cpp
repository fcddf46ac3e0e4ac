// The disk buffer against a plain model of the volume: any sequence of
// requests gives the volume's bytes, zeros behind its end, and zeros (never
// stale or rubbish bytes) where a sector cannot be read.
//
// Input: byte 0 chooses the sector size (bits 0-1), the read mode (bits 2-3)
// and the window (bits 4-7: 1 to 46 sectors); byte 1 the volume's length (1 to
// 256 sectors); byte 2 how many bad sectors follow (0 to 3), one byte each;
// then requests of 7 bytes: a 16-bit length, a 32-bit offset and a byte that
// asks for a copy instead of a view.
#include <algorithm>
#include <set>

#include "DiskBuffer.h"
#include "FuzzVolume.h"
#include "MemoryVolume.h"
#include "TestVolumes.h"

namespace {

struct TReader {
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
  bool Has(size_t N) const { return Size - At >= N; }
  uint64_t Take(size_t N) {
    uint64_t value = 0;
    for (size_t i = 0; i < N; ++i) value = value << 8 | Data[At++];
    return value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TReader in{Data, Size};
  if (!in.Has(3)) return 0;
  const uint8_t header = static_cast<uint8_t>(in.Take(1));
  const uint32_t sectorSize = FuzzSectorSize(header);
  const TBufferOptions options = FuzzReadMode(header);
  const uint32_t windowSize = sectorSize * (1 + 3 * (header >> 4));  // a window is twice this
  const uint64_t sectors = 1 + in.Take(1);
  const uint64_t volumeBytes = sectors * sectorSize;

  static const std::vector<uint8_t> model = Pattern(256 * 4096);
  auto volume = std::make_unique<TMemoryVolume>(
      std::vector<uint8_t>(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(volumeBytes)), sectorSize);
  std::set<uint64_t> bad;
  for (uint64_t n = in.Take(1) % 4; n > 0 && in.Has(1); --n) bad.insert(in.Take(1) % sectors);
  for (uint64_t sector : bad) volume->FailSector(sector);

  TDiskBuffer buffer(std::move(volume), windowSize, options);
  const uint64_t windowBytes = 2ull * (windowSize / sectorSize) * sectorSize;
  while (in.Has(7)) {
    const uint32_t count = static_cast<uint32_t>(in.Take(2) % (3 * windowBytes + sectorSize + 1));
    const int64_t offset = static_cast<int64_t>(in.Take(4) % (volumeBytes + 2 * windowBytes + 1));
    const bool copy = in.Take(1) & 1;
    std::vector<uint8_t> got(count);
    if (copy) {
      got = buffer.GetBytes(count, offset);
    } else {
      const TByteView view = buffer.View(count, offset);
      Require(view.Length() == count);
      for (uint32_t i = 0; i < count; ++i) got[i] = view[i];
    }
    Require(got.size() == count);
    // Sector by sector: the volume's bytes, or zeros.
    for (uint64_t i = 0; i < count;) {
      const uint64_t at = static_cast<uint64_t>(offset) + i;
      const uint64_t piece = std::min<uint64_t>(count - i, sectorSize - at % sectorSize);
      const uint8_t* bytesGot = got.data() + i;
      const bool zeros = std::all_of(bytesGot, bytesGot + piece, [](uint8_t b) { return b == 0; });
      if (at >= volumeBytes || bad.count(at / sectorSize) != 0) {
        Require(zeros);
      } else {
        // A good sector may read as zeros only when a whole run around a bad
        // one was given up (a dying medium); never as other bytes.
        Require(std::equal(bytesGot, bytesGot + piece, model.begin() + static_cast<std::ptrdiff_t>(at)) ||
                (zeros && !bad.empty()));
      }
      i += piece;
    }
  }
  return 0;
}

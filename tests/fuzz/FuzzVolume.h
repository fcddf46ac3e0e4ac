// Turns a fuzzer's input into a volume and a way of reading it.
//
// Byte 0 chooses the sector size (bits 0-1: 512, 1024, 2048, 4096), the read
// mode (bits 2-3: read ahead, overlap kept, plain) and how often the other
// bytes are repeated to make the volume (bits 4-7: 2^n times, up to 1.5 MiB),
// so that a few frames or boxes can grow into a stream long enough to be
// reported. The volume ends on a whole sector; what is left over is dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <cstdlib>

#include "DiskBuffer.h"

// A broken rule ends the run, so the fuzzer keeps the input.
inline void Require(bool Condition) {
  if (!Condition) std::abort();
}

// The header byte's fields shared by the targets: bits 0-1 the sector size,
// bits 2-3 the read mode (read ahead, overlap kept, plain).
inline uint32_t FuzzSectorSize(uint8_t Header) { return 512u << (Header & 3); }
inline TBufferOptions FuzzReadMode(uint8_t Header) {
  switch ((Header >> 2) & 3) {
    case 0: return {true, true};
    case 1: return {true, false};
    default: return {false, false};
  }
}

struct TFuzzVolume {
  uint32_t SectorSize = 512;
  TBufferOptions Options;
  std::vector<uint8_t> Bytes;
};

// Room for one file over the 1 MiB that the standard search reports.
inline constexpr size_t StandardFuzzVolume = 3u << 19;

inline TFuzzVolume MakeFuzzVolume(const uint8_t* Data, size_t Size, size_t MaxVolume = StandardFuzzVolume) {
  TFuzzVolume volume;
  if (Size == 0) return volume;
  const uint8_t header = Data[0];
  volume.SectorSize = FuzzSectorSize(header);
  volume.Options = FuzzReadMode(header);
  const size_t unit = Size - 1;
  const size_t repeats = size_t{1} << (header >> 4);
  const size_t length = unit == 0 ? 0 : std::min(MaxVolume, unit * repeats);
  const size_t total = length / volume.SectorSize * volume.SectorSize;
  volume.Bytes.reserve(total);
  while (volume.Bytes.size() < total) {
    const size_t piece = std::min(unit, total - volume.Bytes.size());
    volume.Bytes.insert(volume.Bytes.end(), Data + 1, Data + 1 + piece);
  }
  return volume;
}

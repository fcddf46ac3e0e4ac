// The movie header (ISO/IEC 14496-12 §8.2.2) gives the movie's length in
// units of its time scale: after the full box header, version 0 has 32-bit
// creation and modification times, time scale and duration; version 1 has
// 64-bit times and duration. All ones means unknown. Read from either a view
// of the disk buffer or a file's bytes, whichever the recogniser holds.
#pragma once

#include <cstdint>

// Seconds, or 0 when unknown, from the mvhd box at At.
template <typename TBytes>
double MovieDuration(TBytes& Bytes, uint64_t At) {
  const uint8_t version = Bytes[At + 8];
  uint32_t scale = 0;
  uint64_t duration = 0;
  if (version == 0) {
    scale = Bytes.BigEndian32(At + 20);
    duration = Bytes.BigEndian32(At + 24);
    if (duration == 0xFFFFFFFFu) return 0;
  } else if (version == 1) {
    scale = Bytes.BigEndian32(At + 28);
    duration = uint64_t{Bytes.BigEndian32(At + 32)} << 32 | Bytes.BigEndian32(At + 36);
    if (duration == UINT64_MAX) return 0;
  }
  return scale == 0 ? 0 : static_cast<double>(duration) / scale;
}

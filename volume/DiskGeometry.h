#pragma once

#include <cstdint>

// A volume's sector size and capacity. Both stay 0 when the query that would
// supply them fails.
struct TDiskGeometry {
  uint32_t BytesPerSector = 0;
  uint64_t TotalBytes = 0;
};

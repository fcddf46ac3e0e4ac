// The size of a mirrored ring, shared by the systems' implementations.
#pragma once

#include <cstddef>
#include <numeric>

namespace mirror_detail {
// Beyond this a granule (a sector) is too large to be worth a ring.
inline constexpr size_t LargestGranule = size_t{1} << 20;

// MinimumSize rounded up to a whole number of both Page (the system's unit of
// mapping) and Granule; 0 when no reasonable size is.
inline size_t MirrorSize(size_t MinimumSize, size_t Granule, size_t Page) {
  if (Page == 0 || Granule == 0 || MinimumSize == 0) return 0;
  const size_t unit = std::lcm(Page, Granule);
  if (unit > LargestGranule) return 0;
  return (MinimumSize + unit - 1) / unit * unit;
}
}  // namespace mirror_detail

#include "MirroredMemory.h"

#include <numeric>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
// Beyond this a granule (a sector) is too large to be worth a ring.
constexpr size_t LargestGranule = size_t{1} << 20;
}  // namespace

#if defined(__linux__)

std::unique_ptr<TMirroredMemory> TMirroredMemory::Create(size_t MinimumSize, size_t Granule) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || Granule == 0 || MinimumSize == 0) return nullptr;
  const size_t unit = std::lcm(static_cast<size_t>(page), Granule);
  if (unit > LargestGranule) return nullptr;
  const size_t size = (MinimumSize + unit - 1) / unit * unit;

  const int fd = memfd_create("melodrift-ring", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* area = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    area = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool mapped = area != MAP_FAILED;
  if (mapped) {
    auto* base = static_cast<uint8_t*>(area);
    mapped = mmap(base, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED &&
             mmap(base + size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED;
    if (!mapped) munmap(area, 2 * size);
  }
  close(fd);  // the mappings keep the memory
  if (!mapped) return nullptr;
  return std::make_unique<TMirroredMemory>(TKey{}, static_cast<uint8_t*>(area), size);
}

TMirroredMemory::~TMirroredMemory() { munmap(FData, 2 * FSize); }

#else

std::unique_ptr<TMirroredMemory> TMirroredMemory::Create(size_t, size_t) { return nullptr; }
TMirroredMemory::~TMirroredMemory() = default;

#endif

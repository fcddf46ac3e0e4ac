// A mirrored ring on Linux: one memory file mapped twice, side by side.
#include <sys/mman.h>
#include <unistd.h>

#include "MirrorSize.h"
#include "MirroredMemory.h"

using mirror_detail::MirrorSize;

std::unique_ptr<TMirroredMemory> TMirroredMemory::Create(size_t MinimumSize, size_t Granule) {
  const long page = sysconf(_SC_PAGESIZE);
  const size_t size = MirrorSize(MinimumSize, Granule, page > 0 ? static_cast<size_t>(page) : 0);
  if (size == 0) return nullptr;

  const int fd = memfd_create("melodrift-ring", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* area = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0)
    area = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool mapped = area != MAP_FAILED;
  if (mapped) {
    auto* base = static_cast<uint8_t*>(area);
    // The memory is made at once, the first mapping's pages allocated and
    // zeroed before the reading starts (faulted in one by one they cost
    // more); the mirror maps the same pages, and only where a run wraps the
    // ring does it touch them, so its page tables are not filled ahead (4 ms
    // of every scan's start for a 24 MB ring).
    mapped = mmap(base, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED &&
             mmap(base + size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
    if (!mapped) munmap(area, 2 * size);
  }
  close(fd);  // the mappings keep the memory
  if (!mapped) return nullptr;
  return std::make_unique<TMirroredMemory>(TKey{}, static_cast<uint8_t*>(area), size);
}

TMirroredMemory::~TMirroredMemory() { munmap(FData, 2 * FSize); }

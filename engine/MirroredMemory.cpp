#include "MirroredMemory.h"

#include <numeric>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {
// Beyond this a granule (a sector) is too large to be worth a ring.
constexpr size_t LargestGranule = size_t{1} << 20;

// MinimumSize rounded up to a whole number of both Page (the system's unit of
// mapping) and Granule; 0 when no reasonable size is.
size_t MirrorSize(size_t MinimumSize, size_t Granule, size_t Page) {
  if (Page == 0 || Granule == 0 || MinimumSize == 0) return 0;
  const size_t unit = std::lcm(Page, Granule);
  if (unit > LargestGranule) return 0;
  return (MinimumSize + unit - 1) / unit * unit;
}
}  // namespace

#if defined(__linux__)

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
    mapped = mmap(base, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED &&
             mmap(base + size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) != MAP_FAILED;
    if (!mapped) munmap(area, 2 * size);
  }
  close(fd);  // the mappings keep the memory
  if (!mapped) return nullptr;
  return std::make_unique<TMirroredMemory>(TKey{}, static_cast<uint8_t*>(area), size);
}

TMirroredMemory::~TMirroredMemory() { munmap(FData, 2 * FSize); }

#elif defined(_WIN32)

// One section of the paging file, viewed twice at neighbouring addresses. The
// pair of addresses is found by reserving twice the size and releasing it;
// another thread may take the place in between, so this is tried a few times.
std::unique_ptr<TMirroredMemory> TMirroredMemory::Create(size_t MinimumSize, size_t Granule) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const size_t size = MirrorSize(MinimumSize, Granule, system.dwAllocationGranularity);
  if (size == 0) return nullptr;
  const uint64_t wide = size;
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(wide >> 32),
                                     static_cast<DWORD>(wide), nullptr);
  if (section == nullptr) return nullptr;
  uint8_t* found = nullptr;
  for (int attempt = 0; attempt < 8 && found == nullptr; ++attempt) {
    auto* place = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS));
    if (place == nullptr) break;
    VirtualFree(place, 0, MEM_RELEASE);
    void* first = MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, size, place);
    void* second = first == place ? MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, size, place + size) : nullptr;
    if (first == place && second == place + size) {
      found = place;
    } else {
      if (first != nullptr) UnmapViewOfFile(first);
      if (second != nullptr) UnmapViewOfFile(second);
    }
  }
  CloseHandle(section);  // the views keep it
  if (found == nullptr) return nullptr;
  return std::make_unique<TMirroredMemory>(TKey{}, found, size);
}

TMirroredMemory::~TMirroredMemory() {
  UnmapViewOfFile(FData + FSize);
  UnmapViewOfFile(FData);
}

#else

std::unique_ptr<TMirroredMemory> TMirroredMemory::Create(size_t, size_t) { return nullptr; }
TMirroredMemory::~TMirroredMemory() = default;

#endif

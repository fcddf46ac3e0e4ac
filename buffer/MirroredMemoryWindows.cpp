// A mirrored ring on Windows.
#include <windows.h>

#include "MirrorSize.h"
#include "MirroredMemory.h"

using mirror_detail::MirrorSize;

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

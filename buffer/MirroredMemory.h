// Memory mapped twice, back to back: the byte at Data()[i] is also at
// Data()[i + Size()]. A ring of sectors kept in it can be read as one
// contiguous run from any position, however it wraps, without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TMirroredMemory {
  struct TKey {
    explicit TKey() = default;
  };

 public:
  // At least MinimumSize bytes, a whole number of both pages and Granule;
  // null where the system cannot map memory twice.
  static std::unique_ptr<TMirroredMemory> Create(size_t MinimumSize, size_t Granule);
  ~TMirroredMemory();

  TMirroredMemory(const TMirroredMemory&) = delete;
  TMirroredMemory& operator=(const TMirroredMemory&) = delete;

  TMirroredMemory(TKey, uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }

 private:
  uint8_t* FData;
  size_t FSize;
};

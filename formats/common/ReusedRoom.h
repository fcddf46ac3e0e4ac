// Memory for a reader's run of bytes, taken from and given back to a small
// store kept per thread. Memory fresh from the system costs a page fault at
// the first write of each 4 KiB, and on a virtual machine that can cost more
// (10 µs a page) than copying the bytes in from the page cache; the rejoining
// pass makes thousands of short-lived readers of up to 1 MiB each.
#pragma once

#include <cstdint>
#include <memory>

class TReusedRoom {
 public:
  TReusedRoom() = default;
  // At least Size bytes, not set: every byte is written before it is read.
  explicit TReusedRoom(uint64_t Size);
  TReusedRoom(TReusedRoom&& Other) noexcept;
  TReusedRoom& operator=(TReusedRoom&& Other) noexcept;
  ~TReusedRoom();

  uint8_t* Data() const { return FBytes.get(); }
  uint64_t Size() const { return FSize; }

 private:
  void GiveBack() noexcept;

  std::unique_ptr<uint8_t[]> FBytes;
  uint64_t FSize = 0;
};

// A read-only view of Length bytes of the disk buffer's memory. Bytes that the
// buffer does not hold (behind the volume's end) and indexes at or past Length
// read as 0, the rule every walk over a window relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class TByteView {
 public:
  TByteView() = default;
  TByteView(const uint8_t* Data, size_t Held, uint32_t Length)
      : FData(Data), FHeld(Held < Length ? Held : Length), FLength(Length) {}

  uint32_t Length() const { return FLength; }
  // The leading bytes that are held in memory; the rest of Length reads as 0.
  const uint8_t* Data() const { return FData; }
  size_t Held() const { return FHeld; }

  // Copies the whole view, zeros included, to Dest (Length bytes).
  void CopyTo(uint8_t* Dest) const {
    if (FHeld > 0) std::memcpy(Dest, FData, FHeld);
    std::memset(Dest + FHeld, 0, FLength - FHeld);
  }

  uint8_t operator[](uint64_t Index) const { return Index < FHeld ? FData[Index] : 0; }

  // Big-endian 32-bit value at Index, by shifts.
  uint32_t BigEndian32(uint64_t Index) const {
    return uint32_t{(*this)[Index]} << 24 | uint32_t{(*this)[Index + 1]} << 16 |
           uint32_t{(*this)[Index + 2]} << 8 | uint32_t{(*this)[Index + 3]};
  }

  // True when the bytes at Index spell Text.
  bool Matches(uint64_t Index, std::string_view Text) const {
    for (size_t i = 0; i < Text.size(); ++i)
      if ((*this)[Index + i] != static_cast<uint8_t>(Text[i])) return false;
    return true;
  }

  // Count bytes from Index as a string, bytes not held as 0. The caller
  // bounds Count.
  std::string Bytes(uint64_t Index, uint32_t Count) const {
    std::string text(Count, '\0');
    for (uint32_t i = 0; i < Count && Index + i < FHeld; ++i) text[i] = static_cast<char>(FData[Index + i]);
    return text;
  }

 private:
  const uint8_t* FData = nullptr;
  size_t FHeld = 0;
  uint32_t FLength = 0;
};

// What the standard search asks of each of its recognisers. One recogniser
// per file kind, each built on the scanner's disk buffer, which it shares
// and does not own.
#pragma once

#include <array>
#include <cstdint>

#include "DiskBuffer.h"
#include "Globals.h"

class TRecogniser {
 public:
  virtual ~TRecogniser() = default;

  // Whether a file of this kind begins at byte Offset of the volume. A no is
  // an answer, not an error.
  virtual bool CheckSector(int64_t Offset) = 0;

  // Whether a file of this kind may begin at a sector whose first HeadBytes
  // bytes are Head: a no here is the no CheckSector would give, so the scan
  // passes such sectors without asking. (Yes by default: always asked.)
  static constexpr uint32_t HeadBytes = 16;
  virtual bool MayBeginAt(const uint8_t* /*Head*/) const { return true; }

  // The record of the last CheckSector that said yes.
  virtual void GetFileFound(TFileFound& Found) const = 0;
};

// The first bytes of the sector at Offset, as MayBeginAt takes them.
inline std::array<uint8_t, TRecogniser::HeadBytes> HeadAt(TDiskBuffer& Buffer, int64_t Offset) {
  std::array<uint8_t, TRecogniser::HeadBytes> head{};
  Buffer.View(TRecogniser::HeadBytes, Offset).CopyTo(head.data());
  return head;
}

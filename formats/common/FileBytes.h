// A file's bytes as they lie on the volume, read through the disk buffer: one
// run from where the file starts (what the scan sees), or pieces joined in
// order (a file being rebuilt). Offsets are the file's own; bytes past the
// pieces or the volume's end read as 0. A run of the file is held and moved
// as the reads go on, so walks that go forward read each sector once: a view
// of the buffer's window while the scan goes forward, or memory of its own
// (OwnMemory) where several readers go here and there at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "DiskBuffer.h"
#include "Globals.h"
#include "ReusedRoom.h"

class TFileBytes {
 public:
  // The last piece may run on without end (Length UINT64_MAX). HoldBytes is
  // the longest run asked of the buffer at a time.
  // Snapshot: only bytes given with Show are read; all others read as 0 and
  // nothing is asked of the buffer (probes made beside the scan, which must
  // not move its reading).
  enum THolding { BufferViews, OwnMemory, Snapshot };
  TFileBytes(TDiskBuffer& Buffer, std::vector<TFragment> Pieces, uint32_t HoldBytes = ScanWindowSize,
             THolding Holding = BufferViews);

  // Whether the byte at At is held now (reading it reads nothing).
  bool Has(uint64_t At) const { return At - FHeldFrom < FHeldCount && Valid(); }

  // Snapshot: the bytes of file offsets [From, From + Count) are at Data
  // (until the next Show).
  void Show(const uint8_t* Data, uint64_t From, uint64_t Count) {
    FHeld = Data;
    FHeldFrom = From;
    FHeldCount = Count;
  }

  // Holds the run from From on, Count bytes of it at least (Count up to
  // HoldBytes), unless it holds them already: reads at places in it that do
  // not go forward then read nothing again.
  void Prefetch(uint64_t From, uint64_t Count);

  // Copies Count bytes from file offset From into memory of its own, so that
  // reading them between reads elsewhere (a movie's tables between its
  // samples) does not move the buffer's window back and forth.
  void Keep(uint64_t From, uint64_t Count);

  // Asks memory for the byte at At where it is held now, so that a read of
  // it soon need not wait; reads nothing.
  void Touch(uint64_t At) const {
    if (At - FHeldFrom < FHeldCount && Valid()) __builtin_prefetch(FHeld + (At - FHeldFrom));
  }

  // The Count bytes from At on where all of them are held now, else nullptr:
  // a reader of a few bytes at a time checks once instead of byte by byte.
  const uint8_t* Held(uint64_t At, uint64_t Count) const {
    const uint64_t into = At - FHeldFrom;
    return into < FHeldCount && FHeldCount - into >= Count && Valid() ? FHeld + into : nullptr;
  }

  uint8_t operator[](uint64_t At) {
    if (At - FHeldFrom < FHeldCount && Valid()) return FHeld[At - FHeldFrom];
    return Slow(At);
  }
  uint16_t BigEndian16(uint64_t At) { return static_cast<uint16_t>((*this)[At] << 8 | (*this)[At + 1]); }
  uint32_t BigEndian32(uint64_t At) { return uint32_t{BigEndian16(At)} << 16 | BigEndian16(At + 2); }
  uint64_t BigEndian64(uint64_t At) { return uint64_t{BigEndian32(At)} << 32 | BigEndian32(At + 4); }
  uint32_t LittleEndian32(uint64_t At) {
    return uint32_t{(*this)[At]} | uint32_t{(*this)[At + 1]} << 8 | uint32_t{(*this)[At + 2]} << 16 |
           uint32_t{(*this)[At + 3]} << 24;
  }
  bool Matches(uint64_t At, std::string_view Text) {
    for (size_t i = 0; i < Text.size(); ++i)
      if ((*this)[At + i] != static_cast<uint8_t>(Text[i])) return false;
    return true;
  }
  // The bytes from At on that lie together in memory, at most Count of them
  // and at least one (a 0 past the end); valid until the next read.
  std::span<const uint8_t> Run(uint64_t At, uint64_t Count);

  // The image offset of file offset At, and the piece it lies in (-1 past them).
  int64_t ImageOffset(uint64_t At) const;
  uint64_t Length() const { return FLength; }
  TDiskBuffer& Buffer() const { return FBuffer; }
  const std::vector<TFragment>& Pieces() const { return FPieces; }

 private:
  uint8_t Slow(uint64_t At);
  void Hold(uint64_t At, uint64_t AtLeast = 0);
  // A view is good until the buffer hands out another; memory of its own always.
  bool Valid() const { return FHolding != BufferViews || FHeldOwn || FViews == FBuffer.ViewCount(); }

  TDiskBuffer& FBuffer;
  std::vector<TFragment> FPieces;
  std::vector<uint64_t> FPieceFrom;  // the file offset each piece begins at
  uint64_t FLength = 0;
  // The run held: file offsets [FHeldFrom, FHeldFrom + FHeldCount) at FHeld.
  const uint8_t* FHeld = nullptr;
  uint64_t FHeldFrom = 0;
  uint64_t FHeldCount = 0;
  uint64_t FViews = 0;  // the buffer's view count when the run was taken: another view since may move it
  bool FHeldOwn = false;  // the run held is in memory of its own (read aside where views would go far)
  uint32_t FHoldBytes;
  THolding FHolding;
  // The run held, in OwnMemory: file offsets [FOwnFrom, FOwnFrom + FOwnCount),
  // in FOwnRoom bytes of memory.
  TReusedRoom FOwn;
  uint64_t FOwnRoom = 0;
  uint64_t FOwnFrom = 0, FOwnCount = 0;
  static constexpr uint64_t FirstOwnRun = 4096;
  // A view asked for in advance (Prefetch) is no longer than this.
  static constexpr uint64_t LongestView = 1u << 20;
  uint64_t FOwnGrowth = FirstOwnRun;
  std::vector<uint8_t> FKept;
  uint64_t FKeptFrom = 0;
  static constexpr std::array<uint8_t, 64 * 1024> Zeros{};
};

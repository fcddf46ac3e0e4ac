// Reads the sectors ahead of the scan on a thread of its own, into a ring of
// mirrored memory, so that the device is read while the sectors already held
// are examined. The ring holds a run of consecutive sectors [start, end): the
// owner moves the start forward as its requests move on, the thread extends
// the end up to the start plus the ring's length, and never writes over a
// held sector. Only this thread reads the volume.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "MirroredMemory.h"
#include "SectorReader.h"

class TReadAhead {
 public:
  // Reads start at FirstSector and go up to TotalSectors, in pieces of
  // ChunkSectors, so the owner can go on as soon as the sectors it needs are in,
  // and no more than AheadSectors beyond the furthest sector asked for (a
  // ring larger than that keeps sectors behind, not more ahead: read far
  // ahead, they would fall out of the processor's cache before they are used).
  TReadAhead(TSectorReader& Reader, TMirroredMemory& Ring, uint32_t SectorSize, int64_t FirstSector,
             int64_t TotalSectors, int64_t ChunkSectors, int64_t AheadSectors);
  ~TReadAhead();

  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  int64_t RingSectors() const { return FRingSectors; }

  // Sectors First to Last (inclusive; at most RingSectors() of them) held in
  // memory, contiguously from the address returned; it stays valid until the
  // next call. Sectors before First are given up. A First before what is held
  // or behind what has been read starts the reading again at First.
  const uint8_t* Hold(int64_t First, int64_t Last) {
    if (First >= FStartSeen && Last < FEndSeen) {
      if (First != FStartSeen) MoveStart(First);
      if (Last >= FFurthestSeen) Further(Last);
    } else {
      HoldSlowly(First, Last);
    }
    return FRing.Data() + FStartPlace;
  }
  // The first sector still held: Hold from it on reads nothing again.
  int64_t HeldFrom() const { return FStartSeen; }
  // Whether the sectors up to Last (from HeldFrom on) fit the ring with it.
  bool Readable(int64_t Last) const { return Last - FStartSeen < FRingSectors; }

  // Waits until everything up to the volume's end has been read.
  void WaitUntilIdle();

 private:
  uint8_t* Place(int64_t Sector) const {
    return FRing.Data() + static_cast<size_t>(Sector % FRingSectors) * FSectorSize;
  }
  void MoveStart(int64_t First);
  void Further(int64_t Last);
  void HoldSlowly(int64_t First, int64_t Last);
  bool HasWork() const;
  int64_t Limit() const;  // reading goes up to here
  void Run();

  TSectorReader& FReader;
  TMirroredMemory& FRing;
  uint32_t FSectorSize;
  int64_t FRingSectors;
  int64_t FTotalSectors;
  int64_t FChunkSectors;
  int64_t FAheadSectors;

  std::mutex FLock;
  std::condition_variable FChanged;
  std::atomic<int64_t> FStart{0};  // held sectors are [FStart, FEnd); the owner moves the start
  std::atomic<int64_t> FFurthest{0};  // one past the furthest sector the owner asked for
  int64_t FEnd = 0;                // the thread moves the end, under the lock
  bool FReading = false;           // a piece is being read into [FEnd, ...)
  bool FStop = false;

  // The owner's own sight of the held run: sectors below FEndSeen are in
  // memory and visible to it. Touched by the owner only.
  int64_t FStartSeen = 0;
  int64_t FEndSeen = 0;
  size_t FStartPlace = 0;      // where FStartSeen is in the ring, in bytes
  int64_t FStartNotified = 0;  // where the start was when the thread was last woken
  int64_t FFurthestSeen = 0;   // the owner's own sight of FFurthest
  int64_t FFurthestNotified = 0;
  std::thread FThread;
};

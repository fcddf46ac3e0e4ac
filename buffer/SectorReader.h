// Reads runs of sectors from a volume into memory. A run that cannot be read
// in one call is read again in halves, down to single sectors, so that only
// the sectors that really cannot be read become zeros and one bad sector does
// not blank a whole window. Counts what it fetched and what it could not read;
// the counts may be read from another thread, and reads may come from two
// (the read-ahead thread, and a few reads aside from the scan's).
#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>

#include "UnreadableMap.h"
#include "Volume.h"

class TSectorReader {
 public:
  TSectorReader(TVolume& Volume, uint32_t SectorSize) : FVolume(Volume), FSectorSize(SectorSize) {}

  void Read(int64_t First, int64_t Count, uint8_t* Dest);

  uint64_t SectorsFetched() const { return FSectorsFetched.load(std::memory_order_relaxed); }
  // Each unreadable sector counts once, however often it is read again.
  uint64_t UnreadableSectors() const { return FUnreadableSectors.load(std::memory_order_relaxed); }
  // Which sectors the latest read of each could not read.
  const TUnreadableMap& Unreadable() const { return FUnreadable; }

 private:
  void ReadRun(int64_t First, int64_t Count, uint8_t* Dest);
  void ReadDeadRun(int64_t First, int64_t Count, uint8_t* Dest);
  void MarkUnreadable(int64_t First, int64_t Count, uint8_t* Dest);

  TVolume& FVolume;
  uint32_t FSectorSize;
  std::mutex FReading;
  int64_t FDeadRun = 0;         // unreadable sectors in a row, up to the last one tried
  int64_t FLastEnd = -1;        // the sector after the last run read
  int64_t FCountedUpTo = 0;     // unreadable sectors below this have been counted
  std::atomic<uint64_t> FSectorsFetched{0};
  std::atomic<uint64_t> FUnreadableSectors{0};
  TUnreadableMap FUnreadable;
};

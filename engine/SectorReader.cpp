#include "SectorReader.h"

#include <cstring>

namespace {
// After this many reads in a row in which not one sector could be read (a
// card pulled out, a dead stretch), reads stop retrying sector by sector until
// a read succeeds again; otherwise a vanished card would cost one failed read
// per sector for the rest of the scan.
constexpr int DeadReadsBeforeGivingUp = 2;
}  // namespace

void TSectorReader::Read(int64_t First, int64_t Count, uint8_t* Dest) {
  if (Count <= 0) return;
  FSectorsFetched.fetch_add(static_cast<uint64_t>(Count), std::memory_order_relaxed);
  const uint64_t unreadableBefore = UnreadableSectors();
  if (FDeadReads >= DeadReadsBeforeGivingUp) {
    if (!FVolume.ReadSectors(static_cast<uint64_t>(First), static_cast<uint64_t>(Count), Dest))
      MarkUnreadable(Count, Dest);
  } else {
    ReadRun(First, Count, Dest);
  }
  const bool nothingRead = UnreadableSectors() - unreadableBefore == static_cast<uint64_t>(Count);
  FDeadReads = nothingRead ? FDeadReads + 1 : 0;
}

void TSectorReader::ReadRun(int64_t First, int64_t Count, uint8_t* Dest) {
  if (FVolume.ReadSectors(static_cast<uint64_t>(First), static_cast<uint64_t>(Count), Dest)) return;
  if (Count == 1) {
    MarkUnreadable(1, Dest);
    return;
  }
  const int64_t half = Count / 2;
  ReadRun(First, half, Dest);
  ReadRun(First + half, Count - half, Dest + half * FSectorSize);
}

void TSectorReader::MarkUnreadable(int64_t Count, uint8_t* Dest) {
  std::memset(Dest, 0, static_cast<size_t>(Count) * FSectorSize);
  FUnreadableSectors.fetch_add(static_cast<uint64_t>(Count), std::memory_order_relaxed);
}

#include "SectorReader.h"

#include <algorithm>
#include <cstring>

namespace {
// After this many unreadable sectors in a row (a card pulled out, a dead
// stretch) failed runs are no longer halved down to single sectors but tried
// in pieces of DeadPieceSectors; otherwise a vanished card would cost about
// two reads per sector for the rest of the scan. A piece that reads ends it.
constexpr int64_t DeadRunBeforeGivingUp = 256;
constexpr int64_t DeadPieceSectors = 64;
}  // namespace

void TSectorReader::Read(int64_t First, int64_t Count, uint8_t* Dest) {
  if (Count <= 0) return;
  const std::lock_guard<std::mutex> reading(FReading);
  FSectorsFetched.fetch_add(static_cast<uint64_t>(Count), std::memory_order_relaxed);
  if (First != FLastEnd) FDeadRun = 0;  // a dead stretch says nothing about sectors elsewhere
  ReadRun(First, Count, Dest);
  FLastEnd = First + Count;
  FCountedUpTo = std::max(FCountedUpTo, FLastEnd);
}

void TSectorReader::ReadRun(int64_t First, int64_t Count, uint8_t* Dest) {
  if (FDeadRun >= DeadRunBeforeGivingUp) {
    ReadDeadRun(First, Count, Dest);
    return;
  }
  if (FVolume.ReadSectors(static_cast<uint64_t>(First), static_cast<uint64_t>(Count), Dest)) {
    FDeadRun = 0;
    FUnreadable.MarkReadable(First, Count);
    return;
  }
  if (Count == 1) {
    MarkUnreadable(First, 1, Dest);
    return;
  }
  const int64_t half = Count / 2;
  ReadRun(First, half, Dest);
  ReadRun(First + half, Count - half, Dest + half * FSectorSize);
}

// Inside a dead stretch: the run in one read, else piece by piece; the first
// piece that reads ends the stretch, and the rest of the run is read as usual.
void TSectorReader::ReadDeadRun(int64_t First, int64_t Count, uint8_t* Dest) {
  if (FVolume.ReadSectors(static_cast<uint64_t>(First), static_cast<uint64_t>(Count), Dest)) {
    FDeadRun = 0;
    FUnreadable.MarkReadable(First, Count);
    return;
  }
  for (int64_t done = 0; done < Count;) {
    const int64_t piece = std::min(DeadPieceSectors, Count - done);
    uint8_t* at = Dest + done * FSectorSize;
    if (FVolume.ReadSectors(static_cast<uint64_t>(First + done), static_cast<uint64_t>(piece), at)) {
      FDeadRun = 0;
      FUnreadable.MarkReadable(First + done, piece);
      done += piece;
      if (done < Count) ReadRun(First + done, Count - done, Dest + done * FSectorSize);
      return;
    }
    MarkUnreadable(First + done, piece, at);
    done += piece;
  }
}

void TSectorReader::MarkUnreadable(int64_t First, int64_t Count, uint8_t* Dest) {
  std::memset(Dest, 0, static_cast<size_t>(Count) * FSectorSize);
  FDeadRun += Count;
  FUnreadable.MarkUnreadable(First, Count);
  const int64_t fresh = First + Count - std::max(First, FCountedUpTo);
  if (fresh > 0) FUnreadableSectors.fetch_add(static_cast<uint64_t>(fresh), std::memory_order_relaxed);
}

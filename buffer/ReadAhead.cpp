#include "ReadAhead.h"

#include <algorithm>

TReadAhead::TReadAhead(TSectorReader& Reader, TMirroredMemory& Ring, uint32_t SectorSize, int64_t FirstSector,
                       int64_t TotalSectors, int64_t ChunkSectors, int64_t AheadSectors)
    : FReader(Reader),
      FRing(Ring),
      FSectorSize(SectorSize),
      FRingSectors(static_cast<int64_t>(Ring.Size() / SectorSize)),
      FTotalSectors(TotalSectors),
      FChunkSectors(std::clamp<int64_t>(ChunkSectors, 1, FRingSectors)),
      FAheadSectors(std::clamp<int64_t>(AheadSectors, FChunkSectors, FRingSectors)),
      FStart(FirstSector),
      FEnd(FirstSector),
      FStartSeen(FirstSector),
      FEndSeen(FirstSector),
      FStartPlace(static_cast<size_t>(Place(FirstSector) - Ring.Data())),
      FStartNotified(FirstSector),
      FThread([this] { Run(); }) {}

TReadAhead::~TReadAhead() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TReadAhead::MoveStart(int64_t First) {
  // Less than a ring ahead: one step round the ring, without a division.
  FStartPlace += static_cast<size_t>(First - FStartSeen) * FSectorSize;
  if (FStartPlace >= FRing.Size()) FStartPlace -= FRing.Size();
  FStartSeen = First;
  FStart.store(First, std::memory_order_release);
  // Waking the thread at every step would cost more than the reads; a piece's
  // worth of room is worth a wake.
  if (First - FStartNotified >= FChunkSectors) {
    FStartNotified = First;
    FChanged.notify_all();
  }
}

void TReadAhead::Further(int64_t Last) {
  // As with the start, the thread is woken for a piece's worth of new room.
  FFurthestSeen = Last + 1;
  FFurthest.store(FFurthestSeen, std::memory_order_release);
  if (FFurthestSeen - FFurthestNotified >= FChunkSectors) {
    FFurthestNotified = FFurthestSeen;
    FChanged.notify_all();
  }
}

void TReadAhead::HoldSlowly(int64_t First, int64_t Last) {
  std::unique_lock<std::mutex> lock(FLock);
  FFurthestSeen = std::max(FFurthestSeen, Last + 1);
  FFurthest.store(FFurthestSeen, std::memory_order_release);
  auto outsideHeld = [this, First] { return First < FStart.load(std::memory_order_relaxed) || First > FEnd; };
  if (outsideHeld()) {
    // A piece being read lands where the new sectors will go: let it finish,
    // and keep what it read if that reaches First.
    FChanged.wait(lock, [this] { return !FReading; });
    if (outsideHeld()) FEnd = First;
  }
  FStart.store(First, std::memory_order_relaxed);
  FStartSeen = First;
  FStartPlace = static_cast<size_t>(Place(First) - FRing.Data());
  FStartNotified = First;
  const int64_t needed = std::min(Last + 1, FTotalSectors);
  FChanged.notify_all();
  FChanged.wait(lock, [this, needed] { return FEnd >= needed; });
  FEndSeen = FEnd;
}

void TReadAhead::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.notify_all();
  FChanged.wait(lock, [this] { return !FReading && !HasWork(); });
  FEndSeen = FEnd;
}

int64_t TReadAhead::Limit() const {
  const int64_t start = FStart.load(std::memory_order_acquire);
  const int64_t ahead = std::max(FFurthest.load(std::memory_order_acquire), start) + FAheadSectors;
  return std::min({start + FRingSectors, ahead, FTotalSectors});
}

bool TReadAhead::HasWork() const { return FEnd < Limit(); }

void TReadAhead::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FStop || HasWork(); });
    if (FStop) return;
    const int64_t first = FEnd;
    const int64_t count = std::min(FChunkSectors, Limit() - first);
    FReading = true;
    lock.unlock();
    // The mirror makes the run contiguous even where it wraps the ring.
    FReader.Read(first, count, Place(first));
    lock.lock();
    FReading = false;
    FEnd = first + count;
    FChanged.notify_all();
  }
}

/*
 * Counts each read before passing it on, so failed ones count too.
 */
#include "CountingVolume.h"

bool TCountingVolume::ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) {
  ++FReadCalls;
  FBytesRead += Count * FSectorSize;
  return FInner->ReadSectors(First, Count, Dest);
}

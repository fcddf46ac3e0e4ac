/*
 * Wraps a volume it owns and tallies requests rather than successes, leaving results and geometry
 * to the inner volume.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "Volume.h"

// Passes reads through to another volume and counts what was asked of it.
class TCountingVolume : public TVolume {
 public:
  // The size is asked of FInner because the move has emptied Inner; FInner must stay declared
  // before FSectorSize.
  explicit TCountingVolume(std::unique_ptr<TVolume> Inner)
      : FInner(std::move(Inner)), FSectorSize(FInner->Geometry().BytesPerSector) {}

  TDiskGeometry Geometry() override { return FInner->Geometry(); }
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override;
  std::string Name() const override { return FInner->Name(); }

  uint64_t BytesRead() const { return FBytesRead; }
  uint64_t ReadCalls() const { return FReadCalls; }

 private:
  std::unique_ptr<TVolume> FInner;
  uint64_t FSectorSize;
  uint64_t FBytesRead = 0;
  uint64_t FReadCalls = 0;
};

// Volumes and byte patterns for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MemoryVolume.h"

// Bytes that differ from their neighbours and from sector to sector, so any
// misplaced byte shows.
inline uint8_t PatternByte(uint64_t Offset) { return static_cast<uint8_t>(Offset * 7 + (Offset >> 9) * 13 + 1); }

inline std::vector<uint8_t> Pattern(size_t Length) {
  std::vector<uint8_t> bytes(Length);
  for (size_t i = 0; i < Length; ++i) bytes[i] = PatternByte(i);
  return bytes;
}

// A memory volume whose caller keeps a pointer to it after handing it over.
struct TObservedVolume {
  std::unique_ptr<TMemoryVolume> Owned;
  TMemoryVolume* Volume;
  explicit TObservedVolume(std::unique_ptr<TMemoryVolume> V) : Owned(std::move(V)), Volume(Owned.get()) {}
};

inline TObservedVolume MakeVolume(std::vector<uint8_t> Data, uint32_t SectorSize) {
  return TObservedVolume(std::make_unique<TMemoryVolume>(std::move(Data), SectorSize));
}

// Places Bytes at Offset, growing Image as needed.
inline void Place(std::vector<uint8_t>& Image, uint64_t Offset, const std::vector<uint8_t>& Bytes) {
  if (Image.size() < Offset + Bytes.size()) Image.resize(Offset + Bytes.size());
  std::copy(Bytes.begin(), Bytes.end(), Image.begin() + static_cast<std::ptrdiff_t>(Offset));
}

// A memory volume whose chosen sectors fail always, or once they have been
// read (a card failing as it is used, or pulled out after the scan); or of
// which nothing reads. A wearing sector has been read once a read of it
// succeeds: a read that fails as a whole delivers none of its sectors.
class TFailingVolume : public TVolume {
 public:
  explicit TFailingVolume(std::vector<uint8_t> Bytes, uint32_t SectorSize = 512)
      : FInner(std::move(Bytes), SectorSize) {}
  void FailAlways(std::set<uint64_t> Sectors) { FAlways = std::move(Sectors); }
  void FailAfterFirstRead(std::set<uint64_t> Sectors) { FWearing = std::move(Sectors); }
  void FailEverything() { FEverything = true; }
  // From now on the sectors that failed always read (a loose contact fixed).
  void Heal() { FAlways.clear(); }

  TDiskGeometry Geometry() override { return FInner.Geometry(); }
  std::string Name() const override { return "card"; }
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override {
    bool fails = FEverything || FAlways.lower_bound(First) != FAlways.lower_bound(First + Count);
    const auto wearing = FWearing.lower_bound(First), wearingEnd = FWearing.lower_bound(First + Count);
    for (auto it = wearing; it != wearingEnd; ++it) fails |= FReadOnce.count(*it) != 0;
    if (fails || !FInner.ReadSectors(First, Count, Dest)) return false;
    FReadOnce.insert(wearing, wearingEnd);
    return true;
  }

 private:
  TMemoryVolume FInner;
  std::set<uint64_t> FAlways, FWearing, FReadOnce;
  bool FEverything = false;
};

std::vector<uint8_t> ReadFileBytes(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes);

// A build setting, unless the environment variable of the same name is set.
std::string Setting(const char* Name, const char* Default);
#define MELODRIFT_SETTING(NAME) Setting(#NAME, NAME)

// A song made by the test set-up (lame, ffmpeg), by file name.
std::vector<uint8_t> Song(const std::string& Name);
std::string SongPath(const std::string& Name);

// A file of the collection (scripts/make-collection.sh) by its path under
// the collection's folder ("songs/flac-0.flac").
std::vector<uint8_t> CollectionFile(const std::string& Name);

// A fresh empty folder under the build's temporary area.
std::string TemporaryFolder(const std::string& Name);
// A fresh TemporaryFolder named after the running test.
std::string TestFolder();


// Runs one recogniser over bytes placed at a sector start of a memory volume.
#pragma once

#include <optional>
#include <vector>

#include "DiskBuffer.h"
#include "Globals.h"
#include "TestVolumes.h"

// The record a recogniser of kind T reports for File placed at Sector, or
// nothing when it says no. The volume ends Tail bytes behind the file.
template <typename T>
std::optional<TFileFound> Recognise(const std::vector<uint8_t>& File, uint64_t Sector = 2048,
                                    uint32_t SectorSize = 512, uint64_t Tail = 4096) {
  std::vector<uint8_t> image(Sector * SectorSize + File.size() + Tail, 0);
  Place(image, Sector * SectorSize, File);
  image.resize((image.size() / SectorSize) * SectorSize);
  TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::move(image), SectorSize), ScanWindowSize);
  T recogniser(buffer);
  if (!recogniser.CheckSector(static_cast<int64_t>(Sector * SectorSize))) return std::nullopt;
  TFileFound found;
  recogniser.GetFileFound(found);
  return found;
}

inline std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

inline std::vector<uint8_t>& operator+=(std::vector<uint8_t>& Into, const std::vector<uint8_t>& More) {
  Into.insert(Into.end(), More.begin(), More.end());
  return Into;
}

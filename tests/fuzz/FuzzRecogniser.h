// One recogniser over every sector start of a fuzzed volume, stepping over
// what it finds as the scanner does, with the records checked against the
// rules every found file keeps.
#pragma once

#include "FuzzVolume.h"
#include "Globals.h"
#include "MemoryVolume.h"

template <typename T>
void FuzzRecogniser(const uint8_t* Data, size_t Size, const char* Extension) {
  TFuzzVolume fuzzed = MakeFuzzVolume(Data, Size);
  if (fuzzed.Bytes.empty()) return;
  const uint32_t sectorSize = fuzzed.SectorSize;
  TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::move(fuzzed.Bytes), sectorSize), ScanWindowSize,
                     fuzzed.Options);
  T recogniser(buffer);
  for (int64_t sector = 1; sector < buffer.TotalSectors();) {
    const int64_t offset = sector * sectorSize;
    if (!recogniser.CheckSector(offset)) {
      ++sector;
      continue;
    }
    TFileFound found;
    recogniser.GetFileFound(found);
    Require(found.StartByte == offset);
    Require(found.FileSize > MinFoundSize);
    Require(found.FileType.Extension == Extension);
    for (const std::string* text : {&found.MusicInfo.Title, &found.MusicInfo.Artist, &found.MusicInfo.Album})
      Require(text->size() <= ScanWindowSize);
    sector += (found.FileSize + sectorSize - 1) / sectorSize;
  }
}

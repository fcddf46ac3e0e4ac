// GNU ddrescue's mapfile: which areas of an image it could read. People with
// failing cards image them with ddrescue first; read beside the image, the
// mapfile tells which sectors hold no real data, so files over them are
// called damaged instead of being passed off as whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Volume.h"

// The byte ranges [first, end) of an image that ddrescue did not mark
// finished ("+"), merged and in order; bytes behind the map's last block
// count among them.
struct TDdrescueMap {
  std::vector<std::pair<uint64_t, uint64_t>> Unfinished;
  uint64_t Covered = 0;  // the map's domain: the end of its last block
  std::string Name;      // the mapfile's, for messages
};

// Reads a mapfile. Throws TVolumeError naming the file and the line when it
// is not one: a bad status line, a bad number or status, blocks that do not
// follow one another, or no blocks at all.
TDdrescueMap ReadDdrescueMap(const std::string& Path);
TDdrescueMap ParseDdrescueMap(const std::string& Text, const std::string& Name);

// An image read through its map: any read that touches an unfinished area
// fails, as the device did for ddrescue.
class TMappedVolume : public TVolume {
 public:
  // Throws TVolumeError when the map was not made for this image: its
  // domain ends before the image does, or past it with a finished block
  // there (a rescue stopped early leaves a map longer than its image, the
  // rest not yet tried).
  TMappedVolume(std::unique_ptr<TVolume> Image, TDdrescueMap Map);

  TDiskGeometry Geometry() override { return FImage->Geometry(); }
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override;
  std::string Name() const override { return FImage->Name(); }

 private:
  std::unique_ptr<TVolume> FImage;
  TDdrescueMap FMap;
  uint64_t FSectorSize;
};

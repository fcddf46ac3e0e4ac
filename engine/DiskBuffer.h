// Byte-addressed reads over a volume's raw sectors, through one window of
// consecutive sectors held in memory. The window is reloaded only when a
// request reaches outside it, so the small reads made at every sector start
// and the long reads of a recogniser's walk come from memory while the volume
// is read in long sequential runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteView.h"
#include "Volume.h"

using TBuffData = std::vector<uint8_t>;

class TDiskBuffer {
 public:
  // Opens the volume for DriveRoot (a drive letter root on Windows, a device
  // or image path elsewhere) and loads the first window, from sector 1.
  // Throws TVolumeError when the volume cannot be opened or reports no
  // sector size.
  TDiskBuffer(const std::string& DriveRoot, uint32_t WindowSize, uint32_t SectorSize = 0);
  TDiskBuffer(std::unique_ptr<TVolume> Volume, uint32_t WindowSize);

  TDiskBuffer(const TDiskBuffer&) = delete;
  TDiskBuffer& operator=(const TDiskBuffer&) = delete;

  // Exactly Count bytes of the volume from byte Offset on; bytes behind the
  // volume's last sector are 0. The array is the caller's own.
  TBuffData GetBytes(uint32_t Count, int64_t Offset);

  // The same bytes as GetBytes, without the copy: a view of the buffer's
  // memory that stays valid until the next call into the buffer.
  TByteView View(uint32_t Count, int64_t Offset);

  int64_t TotalSectors() const { return FTotalSectors; }
  uint32_t SectorSize() const { return FSectorSize; }

  // What the buffer has read so far: window loads, sectors fetched from the
  // volume, and sectors that could not be read (they read as zeros).
  uint64_t WindowLoads() const { return FWindowLoads; }
  uint64_t SectorsFetched() const { return FSectorsFetched; }
  uint64_t UnreadableSectors() const { return FUnreadableSectors; }

  int64_t WindowStart() const { return FWindowStart; }
  int64_t WindowCount() const { return FWindowCount; }

  // When on (the default), a new window that overlaps the one held keeps the
  // overlapping sectors and reads only the others. The window's contents are
  // the same either way; only the device reads differ.
  void SetReuseOverlap(bool Reuse) { FReuseOverlap = Reuse; }

 private:
  void Construct(uint32_t WindowSize);
  void FillWindow(int64_t Offset);
  bool NeedsLoad(uint32_t Count, int64_t Offset) const;
  bool FitsOneWindow(uint32_t Count, int64_t Offset) const;
  void ReadIntoWindow(int64_t First, int64_t Count, uint8_t* Dest);
  void ReadRun(int64_t First, int64_t Count, uint8_t* Dest);

  std::unique_ptr<TVolume> FVolume;
  uint32_t FWindowLength = 0;
  std::string FDriveRoot;
  char FDriveLetter = 0;
  TDiskGeometry FGeometry;
  uint32_t FSectorSize = 0;
  int64_t FTotalSectors = 0;
  int64_t FWindowStart = 0;
  int64_t FWindowCount = 0;
  TBuffData FData;

  TBuffData FLongRequest;  // backs views of requests longer than a window
  bool FReuseOverlap = true;
  int FDeadLoads = 0;  // window loads in a row in which no sector could be read
  uint64_t FWindowLoads = 0;
  uint64_t FSectorsFetched = 0;
  uint64_t FUnreadableSectors = 0;
};

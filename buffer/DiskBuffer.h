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
#include "ReadAhead.h"
#include "SectorReader.h"
#include "Volume.h"

using TBuffData = std::vector<uint8_t>;

// How the buffer reads. Neither choice changes a byte of what it serves; both
// only change how often and when the volume is read.
struct TBufferOptions {
  // A new window that overlaps the one held keeps the overlapping sectors and
  // reads only the others. (Read ahead, no sector is read twice anyway.)
  bool ReuseOverlap = true;
  // A second thread reads the sectors ahead of the requests into a ring of
  // memory while the sectors already read are examined; every sector of a
  // forward scan is read once. Where the system cannot map the ring, the
  // buffer reads each window when it is loaded, as without this option.
  bool ReadAhead = true;
};

class TDiskBuffer {
 public:
  // Opens the volume for DriveRoot (a drive letter root on Windows, a device
  // or image path elsewhere) and loads the first window, from sector 1.
  // Throws TVolumeError when the volume cannot be opened or reports no
  // sector size.
  TDiskBuffer(const std::string& DriveRoot, uint32_t WindowSize, uint32_t SectorSize = 0, TBufferOptions Options = {});
  TDiskBuffer(std::unique_ptr<TVolume> Volume, uint32_t WindowSize, TBufferOptions Options = {});
  ~TDiskBuffer();

  TDiskBuffer(const TDiskBuffer&) = delete;
  TDiskBuffer& operator=(const TDiskBuffer&) = delete;

  // Exactly Count bytes of the volume from byte Offset on; bytes behind the
  // volume's last sector are 0. The array is the caller's own.
  TBuffData GetBytes(uint32_t Count, int64_t Offset);

  // The same bytes as GetBytes, without the copy: a view of the buffer's
  // memory that stays valid until the next call into the buffer.
  TByteView View(uint32_t Count, int64_t Offset);
  // Counts the views handed out: a view taken at an earlier count may no
  // longer be valid.
  uint64_t ViewCount() const { return FViewCount; }

  // Copies Count bytes of the volume from byte Offset on into Dest (zeros
  // behind its end) without moving the window: from the window where it
  // holds them, else read from the volume. Readers of pieces here and there
  // (the rejoining pass) each keep memory of their own this way and do not
  // take the window from one another.
  void CopyOut(int64_t Offset, uint32_t Count, uint8_t* Dest);
  // Read ahead, the sectors from the one holding Offset on are kept in memory
  // while they fit the ring, rather than given up as requests move on: a
  // walk that goes back over them (a movie's samples checked behind the
  // movie, a scan going on inside a torn file) does not read them again.
  // A later Keep replaces an earlier one; -1 keeps nothing.
  void Keep(int64_t Offset) { FKeepFrom = Offset < 0 ? -1 : SectorOf(Offset); }
  // Whether a view of the bytes from Offset on, Count of them, would read no
  // sector a second time: they are held, or are ahead with room to hold them.
  bool Holds(int64_t Offset, uint32_t Count) const;
  // Whether a view of the bytes from Offset on, Count of them, would take the
  // reading on ahead of what it holds for the scan (read ahead: they do not
  // fit the ring with the sectors held; reading plainly: they do not fit the
  // window and begin half a window or more beyond the place kept). The scan
  // then comes back for its next sector and the reading starts again behind:
  // bytes there (a tag's claimed end, a box header behind a long box) are
  // better copied out.
  bool FarAhead(int64_t Offset, uint32_t Count) const;

  // Reads Count bytes from Offset into Dest straight from the volume (zeros
  // behind its end), leaving the window and the reading ahead as they are:
  // for a few bytes far from where the scan is (a boot sector). Blocks read
  // this way that held only zeros (an empty card's unused space) are not
  // read again: the rejoining pass sweeps the volume once per piece it adds.
  void ReadAside(int64_t Offset, uint32_t Count, uint8_t* Dest);
  // The blocks ReadAside keeps track of, on volumes of up to 16 TiB (the
  // record then takes 32 MB at most).
  static constexpr uint32_t BlankBlock = 64 * 1024;
  static constexpr int64_t MostBlankBlocks = int64_t{1} << 28;

  // The bytes CopyOut has handed out so far, read or not: what such readers
  // have cost.
  uint64_t BytesCopiedOut() const { return FBytesCopiedOut; }

  int64_t TotalSectors() const { return FTotalSectors; }
  uint32_t SectorSize() const { return FSectorSize; }
  // The drive root or path the buffer reads, as it was given.
  const std::string& DriveRoot() const { return FDriveRoot; }

  // What the buffer has read so far: window loads, sectors fetched from the
  // volume, and sectors that could not be read (they read as zeros).
  // Reads ahead may still be under way; Settle() waits for them.
  uint64_t WindowLoads() const { return FWindowLoads; }
  uint64_t SectorsFetched() const { return FReader->SectorsFetched(); }
  uint64_t UnreadableSectors() const { return FReader->UnreadableSectors(); }
  // How many of the sectors that hold bytes Offset to Offset + Length - 1
  // the latest read of each could not read (they were served as zeros).
  uint64_t UnreadableSectorsIn(int64_t Offset, uint64_t Length) const;
  // The runs of sectors whose latest read failed: first sector, one past the last.
  std::vector<std::pair<int64_t, int64_t>> UnreadableRuns() const;
  // The sectors that hold bytes Offset to Offset + Length - 1.
  int64_t SectorsSpanned(int64_t Offset, uint64_t Length) const;
  void Settle();
  bool ReadsAhead() const { return FReadAhead != nullptr; }
  // From now on reads each window when it is loaded, of WindowSize bytes
  // (0: as before): for reading here and there (a second pass over pieces of
  // files), which reading ahead, made for going forward, would turn into
  // reading the same sectors many times.
  void StopReadingAhead(uint32_t WindowSize = 0);

  int64_t WindowStart() const { return FWindowStart; }
  int64_t WindowCount() const { return FWindowCount; }

 private:
  void Construct(uint32_t WindowSize);
  void FillWindow(int64_t Offset);
  bool NeedsLoad(uint32_t Count, int64_t Offset) const;
  bool FitsOneWindow(uint32_t Count, int64_t Offset) const;
  void StartReadingAhead();
  void CopyFromRing(uint32_t Count, int64_t Offset, uint8_t* Dest);
  // Count bytes (Count > 0) of the volume from Offset (inside it) into Dest.
  void ReadFromVolume(int64_t Offset, uint32_t Count, uint8_t* Dest);
  bool Blank(int64_t Block) const {
    return static_cast<uint64_t>(Block) < FBlank.size() * 64 && (FBlank[static_cast<size_t>(Block / 64)] >> (Block % 64) & 1);
  }
  // Marks the whole blocks in [From, To) whose bytes (at Data) are all zeros.
  void NoteBlankBlocks(int64_t From, int64_t To, const uint8_t* Data);
  // The sector that holds byte Offset (Offset >= 0); a shift where the
  // sector size allows, as it is asked several times at every sector.
  int64_t SectorOf(int64_t Offset) const { return FSectorShift >= 0 ? Offset >> FSectorShift : Offset / FSectorSize; }

  std::unique_ptr<TVolume> FVolume;
  uint32_t FWindowLength = 0;
  std::string FDriveRoot;
  char FDriveLetter = 0;
  TDiskGeometry FGeometry;
  uint32_t FSectorSize = 0;
  int FSectorShift = -1;  // log2 of the sector size, when it is a power of two
  int64_t FTotalSectors = 0;
  int64_t FWindowStart = 0;
  int64_t FWindowCount = 0;
  TBuffData FData;  // the window, when it is not read ahead into the ring

  TBuffData FLongRequest;  // backs views of requests longer than a window
  TBuffData FAsideRoom;    // short runs read aside that begin or end inside a sector
  static constexpr uint64_t ShortAsideRun = 64 * 1024;
  TBufferOptions FOptions;
  uint64_t FWindowLoads = 0;
  uint64_t FViewCount = 0;
  uint64_t FBytesCopiedOut = 0;
  int64_t FKeepFrom = -1;
  // The blocks ReadAside found all zeros, a bit each (empty until one is
  // found, and where blocks do not hold whole sectors).
  std::vector<uint64_t> FBlank;
  std::unique_ptr<TSectorReader> FReader;
  std::unique_ptr<TMirroredMemory> FRing;
  std::unique_ptr<TReadAhead> FReadAhead;  // stopped before the ring and the reader go
};

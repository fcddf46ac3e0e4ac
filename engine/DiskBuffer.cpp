#include "DiskBuffer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "MessagePump.h"
#include "OpenVolume.h"

namespace {
// After this many window loads in a row in which not one sector could be read
// (a card pulled out, a dead stretch), loads stop retrying sector by sector
// until a read succeeds again; otherwise a vanished card would cost one
// failed read per sector for the rest of the scan.
constexpr int DeadLoadsBeforeGivingUp = 2;
}  // namespace

TDiskBuffer::TDiskBuffer(const std::string& DriveRoot, uint32_t WindowSize, uint32_t SectorSize)
    : FVolume(OpenVolume(DriveRoot, SectorSize)), FDriveRoot(DriveRoot) {
  Construct(WindowSize);
}

TDiskBuffer::TDiskBuffer(std::unique_ptr<TVolume> Volume, uint32_t WindowSize) : FVolume(std::move(Volume)) {
  FDriveRoot = FVolume->Name();
  Construct(WindowSize);
}

void TDiskBuffer::Construct(uint32_t WindowSize) {
  FDriveLetter = FDriveRoot.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(FDriveRoot[0])));
  FGeometry = FVolume->Geometry();
  if (FGeometry.BytesPerSector == 0)
    throw TVolumeError("cannot read " + FDriveRoot + ": the drive reports no sector size (is the medium in?)");
  FSectorSize = FGeometry.BytesPerSector;
  FTotalSectors = static_cast<int64_t>(FGeometry.TotalBytes / FSectorSize);
  // A window of at least one sector, so every request can make progress.
  FWindowLength = std::max<uint32_t>((WindowSize / FSectorSize) * 2, 1);
  FillWindow(FSectorSize);
}

bool TDiskBuffer::NeedsLoad(uint32_t Count, int64_t Offset) const {
  const int64_t first = Offset / FSectorSize;
  const int64_t last = (Offset + Count - 1) / FSectorSize;
  return first < FWindowStart || last > FWindowStart + FWindowCount - 1;
}

bool TDiskBuffer::FitsOneWindow(uint32_t Count, int64_t Offset) const {
  return uint64_t{Count} <= uint64_t{FWindowLength} * FSectorSize - static_cast<uint64_t>(Offset % FSectorSize);
}

void TDiskBuffer::FillWindow(int64_t Offset) {
  const int64_t start = Offset / FSectorSize;
  const int64_t left = FTotalSectors - start;
  const int64_t count = left >= int64_t{FWindowLength} ? int64_t{FWindowLength} : std::max<int64_t>(left, 0);

  int64_t kept = 0;
  if (FReuseOverlap && start >= FWindowStart && start < FWindowStart + FWindowCount) {
    kept = std::min(FWindowStart + FWindowCount - start, count);
    std::memmove(FData.data(), FData.data() + (start - FWindowStart) * FSectorSize,
                 static_cast<size_t>(kept * FSectorSize));
  }
  FData.resize(static_cast<size_t>(count * FSectorSize));
  FWindowStart = start;
  FWindowCount = count;
  ReadIntoWindow(start + kept, count - kept, FData.data() + kept * FSectorSize);
  ++FWindowLoads;
  ProcessMessages();
}

void TDiskBuffer::ReadIntoWindow(int64_t First, int64_t Count, uint8_t* Dest) {
  if (Count <= 0) return;
  FSectorsFetched += static_cast<uint64_t>(Count);
  const uint64_t unreadableBefore = FUnreadableSectors;
  if (FDeadLoads >= DeadLoadsBeforeGivingUp) {
    if (!FVolume->ReadSectors(static_cast<uint64_t>(First), static_cast<uint64_t>(Count), Dest)) {
      std::memset(Dest, 0, static_cast<size_t>(Count * FSectorSize));
      FUnreadableSectors += static_cast<uint64_t>(Count);
    }
  } else {
    ReadRun(First, Count, Dest);
  }
  const bool nothingRead = FUnreadableSectors - unreadableBefore == static_cast<uint64_t>(Count);
  FDeadLoads = nothingRead ? FDeadLoads + 1 : 0;
}

// Reads a run in one call; when that fails, reads its halves, down to single
// sectors, so that only the sectors that really cannot be read become zeros
// and one bad sector does not blank a whole window.
void TDiskBuffer::ReadRun(int64_t First, int64_t Count, uint8_t* Dest) {
  if (FVolume->ReadSectors(static_cast<uint64_t>(First), static_cast<uint64_t>(Count), Dest)) return;
  if (Count == 1) {
    std::memset(Dest, 0, FSectorSize);
    ++FUnreadableSectors;
    return;
  }
  const int64_t half = Count / 2;
  ReadRun(First, half, Dest);
  ReadRun(First + half, Count - half, Dest + half * FSectorSize);
}

TByteView TDiskBuffer::View(uint32_t Count, int64_t Offset) {
  if (Count == 0) return {};
  if (!FitsOneWindow(Count, Offset)) {
    FLongRequest = GetBytes(Count, Offset);
    return {FLongRequest.data(), FLongRequest.size(), Count};
  }
  if (NeedsLoad(Count, Offset)) FillWindow(Offset);
  const uint64_t p = static_cast<uint64_t>(Offset - FWindowStart * FSectorSize);
  const size_t held = p < FData.size() ? FData.size() - static_cast<size_t>(p) : 0;
  return {held > 0 ? FData.data() + p : nullptr, held, Count};
}

TBuffData TDiskBuffer::GetBytes(uint32_t Count, int64_t Offset) {
  TBuffData result(Count);
  if (Count == 0) return result;
  if (FitsOneWindow(Count, Offset)) {
    View(Count, Offset).CopyTo(result.data());
    return result;
  }
  // A request longer than one window is served a window at a time.
  uint64_t done = 0;
  while (done < Count) {
    const int64_t offset = Offset + static_cast<int64_t>(done);
    if (offset / FSectorSize >= FTotalSectors) {
      std::memset(result.data() + done, 0, static_cast<size_t>(Count - done));  // behind the volume's end
      break;
    }
    const uint64_t room = uint64_t{FWindowLength} * FSectorSize - static_cast<uint64_t>(offset % FSectorSize);
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(Count - done, room));
    View(piece, offset).CopyTo(result.data() + done);
    done += piece;
  }
  return result;
}

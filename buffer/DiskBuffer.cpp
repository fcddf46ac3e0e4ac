#include "DiskBuffer.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "MessagePump.h"
#include "OpenVolume.h"

namespace {
// Reading runs ahead of the furthest request by at least the longest request
// a scan makes (half a window) and an eighth of a window more, and by
// ReadAheadBytes where that is more: four pieces ahead, so that a long
// request does not find the reading just behind it. The ring holds more, so
// that what the scan keeps (Keep) stays held behind.
constexpr uint32_t AheadEighthsOfAWindow = 5;
constexpr uint64_t ReadAheadBytes = uint64_t{16} << 20;
constexpr uint64_t RingBytes = uint64_t{24} << 20;
// Pieces of read-ahead: each is one read of the volume and one hand-off
// between the threads. Large pieces keep the hand-offs few (a few hundred
// for 2 GiB, where pieces of a thirty-second of a window made thousands,
// each a wait and a wake on a busy machine) and each read as long as those
// of dd bs=4M.
constexpr uint64_t ReadPieceBytes = uint64_t{4} << 20;
}  // namespace

TDiskBuffer::TDiskBuffer(const std::string& DriveRoot, uint32_t WindowSize, uint32_t SectorSize,
                         TBufferOptions Options)
    : FVolume(OpenVolume(DriveRoot, SectorSize)), FDriveRoot(DriveRoot), FOptions(Options) {
  Construct(WindowSize);
}

TDiskBuffer::TDiskBuffer(std::unique_ptr<TVolume> Volume, uint32_t WindowSize, TBufferOptions Options)
    : FVolume(std::move(Volume)), FOptions(Options) {
  FDriveRoot = FVolume->Name();
  Construct(WindowSize);
}

TDiskBuffer::~TDiskBuffer() = default;

void TDiskBuffer::Construct(uint32_t WindowSize) {
  FDriveLetter = FDriveRoot.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(FDriveRoot[0])));
  FGeometry = FVolume->Geometry();
  if (FGeometry.BytesPerSector == 0)
    throw TVolumeError("cannot read " + FDriveRoot + ": the drive reports no sector size (is the medium in?)");
  FSectorSize = FGeometry.BytesPerSector;
  if (std::has_single_bit(FSectorSize)) FSectorShift = std::countr_zero(FSectorSize);
  FTotalSectors = static_cast<int64_t>(FGeometry.TotalBytes / FSectorSize);
  // A window of at least one sector, so every request can make progress.
  FWindowLength = std::max<uint32_t>((WindowSize / FSectorSize) * 2, 1);
  FReader = std::make_unique<TSectorReader>(*FVolume, FSectorSize);
  if (FOptions.ReadAhead) StartReadingAhead();
  FillWindow(FSectorSize);  // the scan starts at sector 1
}

void TDiskBuffer::StartReadingAhead() {
  const uint64_t aheadSectors =
      std::max(uint64_t{FWindowLength} * AheadEighthsOfAWindow / 8 + 2, ReadAheadBytes / FSectorSize);
  const uint64_t ringSectors = std::max(aheadSectors, RingBytes / FSectorSize);
  FRing = TMirroredMemory::Create(static_cast<size_t>(ringSectors * FSectorSize), FSectorSize);
  if (FRing == nullptr) return;  // each window is read when it is loaded
  FReadAhead = std::make_unique<TReadAhead>(*FReader, *FRing, FSectorSize, 1, FTotalSectors,
                                            static_cast<int64_t>(ReadPieceBytes / FSectorSize),
                                            static_cast<int64_t>(aheadSectors));
}

int64_t TDiskBuffer::SectorsSpanned(int64_t Offset, uint64_t Length) const {
  if (Length == 0 || Offset < 0) return 0;
  return SectorOf(Offset + static_cast<int64_t>(Length) - 1) - SectorOf(Offset) + 1;
}

uint64_t TDiskBuffer::UnreadableSectorsIn(int64_t Offset, uint64_t Length) const {
  if (Length == 0 || Offset < 0) return 0;
  return FReader->Unreadable().CountIn(SectorOf(Offset), SectorsSpanned(Offset, Length));
}

std::vector<std::pair<int64_t, int64_t>> TDiskBuffer::UnreadableRuns() const { return FReader->Unreadable().Runs(); }

void TDiskBuffer::StopReadingAhead(uint32_t WindowSize) {
  if (WindowSize > 0) FWindowLength = std::max<uint32_t>(WindowSize / FSectorSize, 1);
  FReadAhead.reset();
  FRing.reset();
  FWindowCount = 0;  // the next request loads a window of its own
  FData.clear();
}

void TDiskBuffer::Settle() {
  if (FReadAhead != nullptr) FReadAhead->WaitUntilIdle();
}

bool TDiskBuffer::NeedsLoad(uint32_t Count, int64_t Offset) const {
  const int64_t first = SectorOf(Offset);
  const int64_t last = SectorOf(Offset + Count - 1);
  return first < FWindowStart || last > FWindowStart + FWindowCount - 1;
}

bool TDiskBuffer::FitsOneWindow(uint32_t Count, int64_t Offset) const {
  const auto intoSector = static_cast<uint64_t>(Offset - SectorOf(Offset) * FSectorSize);
  return uint64_t{Count} <= uint64_t{FWindowLength} * FSectorSize - intoSector;
}

void TDiskBuffer::FillWindow(int64_t Offset) {
  const int64_t start = SectorOf(Offset);
  const int64_t left = FTotalSectors - start;
  const int64_t count = left >= int64_t{FWindowLength} ? int64_t{FWindowLength} : std::max<int64_t>(left, 0);

  // Read ahead, the ring follows the requests themselves (see View); here
  // the window is read when it is loaded.
  if (FReadAhead == nullptr) {
    int64_t kept = 0;
    if (FOptions.ReuseOverlap && start >= FWindowStart && start < FWindowStart + FWindowCount) {
      kept = std::min(FWindowStart + FWindowCount - start, count);
      std::memmove(FData.data(), FData.data() + (start - FWindowStart) * FSectorSize,
                   static_cast<size_t>(kept * FSectorSize));
    }
    FData.resize(static_cast<size_t>(count * FSectorSize));
    FReader->Read(start + kept, count - kept, FData.data() + kept * FSectorSize);
  }
  FWindowStart = start;
  FWindowCount = count;
  ++FWindowLoads;
  ProcessMessages();
}

// Copies Count bytes from Offset of the window (Count within it) out of the
// ring, in runs the ring can hold.
void TDiskBuffer::CopyFromRing(uint32_t Count, int64_t Offset, uint8_t* Dest) {
  const uint64_t runBytes = static_cast<uint64_t>(FReadAhead->RingSectors() - 1) * FSectorSize;
  for (uint64_t done = 0; done < Count;) {
    const int64_t at = Offset + static_cast<int64_t>(done);
    const uint64_t run = std::min<uint64_t>(Count - done, runBytes);
    const int64_t first = SectorOf(at);
    const uint8_t* data = FReadAhead->Hold(first, SectorOf(at + static_cast<int64_t>(run) - 1));
    std::memcpy(Dest + done, data + (at - first * FSectorSize), static_cast<size_t>(run));
    done += run;
  }
}

TByteView TDiskBuffer::View(uint32_t Count, int64_t Offset) {
  ++FViewCount;
  if (Count == 0) return {};
  if (Offset < 0) return {nullptr, 0, Count};  // outside the volume: zeros
  if (!FitsOneWindow(Count, Offset)) {
    FLongRequest = GetBytes(Count, Offset);
    return {FLongRequest.data(), FLongRequest.size(), Count};
  }
  if (NeedsLoad(Count, Offset)) FillWindow(Offset);
  const uint64_t p = static_cast<uint64_t>(Offset - FWindowStart * FSectorSize);
  const uint64_t windowBytes = static_cast<uint64_t>(FWindowCount) * FSectorSize;
  if (p >= windowBytes) return {nullptr, 0, Count};  // wholly behind the volume's end
  const uint64_t held = windowBytes - p;
  if (FReadAhead == nullptr) return {FData.data() + p, static_cast<size_t>(held), Count};

  const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(Count, held));
  const int64_t first = SectorOf(Offset);
  const int64_t last = SectorOf(Offset + wanted - 1);
  if (last - first < FReadAhead->RingSectors()) {
    // The sectors from the kept one on stay held while they fit the ring
    // (from the first still held, where the kept one is no longer: the
    // volume's sector 0, which the ring never holds, or one given up).
    int64_t from = first;
    if (FKeepFrom >= 0 && FKeepFrom <= first) {
      const int64_t kept = std::max(FKeepFrom, FReadAhead->HeldFrom());
      if (kept <= first && last - kept < FReadAhead->RingSectors()) from = kept;
    }
    const uint8_t* data = FReadAhead->Hold(from, last);
    return {data + (Offset - from * FSectorSize), wanted, Count};
  }
  // Longer than the ring holds at once (never in a scan): copied out.
  FLongRequest.resize(wanted);
  CopyFromRing(wanted, Offset, FLongRequest.data());
  return {FLongRequest.data(), wanted, Count};
}

bool TDiskBuffer::Holds(int64_t Offset, uint32_t Count) const {
  if (Count == 0 || Offset < 0) return true;
  const int64_t first = SectorOf(Offset);
  const int64_t last = std::min(SectorOf(Offset + Count - 1), FTotalSectors - 1);
  if (FReadAhead != nullptr) return first >= FReadAhead->HeldFrom() && FReadAhead->Readable(last);
  return !NeedsLoad(Count, Offset);
}

bool TDiskBuffer::FarAhead(int64_t Offset, uint32_t Count) const {
  if (Offset < 0 || Count == 0) return false;
  const int64_t first = SectorOf(Offset);
  if (FReadAhead != nullptr) {
    const int64_t last = std::min(SectorOf(Offset + Count - 1), FTotalSectors - 1);
    return first >= FReadAhead->HeldFrom() && !FReadAhead->Readable(last);
  }
  // Reading plainly, a view that does not fit the window moves it there; far
  // ahead of the place the scan keeps (half a window), it is read aside.
  return FKeepFrom >= 0 && first - FKeepFrom >= int64_t{FWindowLength} / 2 && NeedsLoad(Count, Offset);
}

void TDiskBuffer::CopyOut(int64_t Offset, uint32_t Count, uint8_t* Dest) {
  if (Count == 0) return;
  FBytesCopiedOut += Count;
  const int64_t volumeEnd = FTotalSectors * FSectorSize;
  if (Offset < 0 || Offset >= volumeEnd) {
    std::memset(Dest, 0, Count);
    return;
  }
  const uint32_t inside = static_cast<uint32_t>(std::min<int64_t>(Count, volumeEnd - Offset));
  std::memset(Dest + inside, 0, Count - inside);
  // From the window where it holds them; read ahead, the ring is left to the
  // scan.
  if (FReadAhead == nullptr && !NeedsLoad(inside, Offset)) {
    View(inside, Offset).CopyTo(Dest);
    return;
  }
  ReadAside(Offset, inside, Dest);
}

void TDiskBuffer::ReadAside(int64_t Offset, uint32_t Count, uint8_t* Dest) {
  const int64_t volumeEnd = FTotalSectors * FSectorSize;
  if (Count == 0) return;
  if (Offset < 0 || Offset >= volumeEnd) {
    std::memset(Dest, 0, Count);
    return;
  }
  const uint32_t inside = static_cast<uint32_t>(std::min<int64_t>(Count, volumeEnd - Offset));
  std::memset(Dest + inside, 0, Count - inside);
  // Runs of blocks known blank are zeros; the others are read, and the
  // whole blocks among them that read as zeros are noted.
  const int64_t end = Offset + inside;
  for (int64_t at = Offset; at < end;) {
    const bool blank = Blank(at / BlankBlock);
    int64_t runEnd = std::min(end, (at / BlankBlock + 1) * BlankBlock);
    while (runEnd < end && Blank(runEnd / BlankBlock) == blank) runEnd = std::min(end, runEnd + BlankBlock);
    uint8_t* into = Dest + (at - Offset);
    const auto count = static_cast<uint32_t>(runEnd - at);
    if (blank) {
      std::memset(into, 0, count);
    } else {
      ReadFromVolume(at, count, into);
      NoteBlankBlocks(at, runEnd, into);
    }
    at = runEnd;
  }
}

void TDiskBuffer::NoteBlankBlocks(int64_t From, int64_t To, const uint8_t* Data) {
  const int64_t volumeEnd = FTotalSectors * FSectorSize;
  if (BlankBlock % FSectorSize != 0 || volumeEnd / BlankBlock > MostBlankBlocks) return;
  for (int64_t block = (From + BlankBlock - 1) / BlankBlock; (block + 1) * BlankBlock <= To; ++block) {
    const uint8_t* bytes = Data + (block * BlankBlock - From);
    // A line at a time, so that a block of data (most) is left at its first.
    uint64_t any = 0;
    for (uint32_t line = 0; line < BlankBlock && any == 0; line += 64)
      for (uint32_t i = line; i < line + 64; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        any |= word;
      }
    // Zeros served for sectors that could not be read say nothing.
    if (any != 0 || UnreadableSectorsIn(block * BlankBlock, BlankBlock) != 0) continue;
    // The record is made when the first blank block is found (a boot
    // sector read aside makes none).
    if (FBlank.empty()) FBlank.assign(static_cast<size_t>((volumeEnd / BlankBlock + 63) / 64), 0);
    FBlank[static_cast<size_t>(block / 64)] |= uint64_t{1} << (block % 64);
  }
}

void TDiskBuffer::ReadFromVolume(int64_t Offset, uint32_t Count, uint8_t* Dest) {
  const int64_t first = SectorOf(Offset);
  const int64_t last = SectorOf(Offset + Count - 1);
  const auto lead = static_cast<uint32_t>(Offset - first * FSectorSize);
  // A short run that begins or ends inside a sector: its sectors in one read
  // through room of the buffer's own (read apart, a few KB took three reads).
  const auto spanned = static_cast<uint64_t>(last - first + 1) * FSectorSize;
  const bool aligned = lead == 0 && Offset + Count == (last + 1) * FSectorSize;
  if (!aligned && spanned <= ShortAsideRun) {
    FAsideRoom.resize(static_cast<size_t>(spanned));
    FReader->Read(first, last - first + 1, FAsideRoom.data());
    std::memcpy(Dest, FAsideRoom.data() + lead, Count);
    return;
  }
  // Whole sectors straight into Dest; the partial sectors at either end
  // through a sector of room.
  std::vector<uint8_t> sector(FSectorSize);
  uint32_t done = 0;
  int64_t s = first;
  if (lead != 0 || (first == last && Count < FSectorSize)) {
    FReader->Read(s, 1, sector.data());
    done = std::min<uint32_t>(Count, FSectorSize - lead);
    std::memcpy(Dest, sector.data() + lead, done);
    ++s;
  }
  const int64_t whole = (Count - done) / FSectorSize;
  if (whole > 0) {
    FReader->Read(s, whole, Dest + done);
    done += static_cast<uint32_t>(whole * FSectorSize);
    s += whole;
  }
  if (done < Count) {
    FReader->Read(s, 1, sector.data());
    std::memcpy(Dest + done, sector.data(), Count - done);
  }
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

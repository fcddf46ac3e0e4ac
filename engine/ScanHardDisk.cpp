#include "ScanHardDisk.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "MessagePump.h"
#include "RecoveredFileWriter.h"
#include "RowText.h"

namespace {
constexpr uint32_t PassesPerProgressStep = 1000;
// The second pass reads pieces here and there: small windows are cheap to
// load again.
constexpr uint32_t SecondPassWindow = 4u << 20;
// Sectors that failed in the first pass and are read and asked about again:
// a card whose every sector failed is not read a second time whole.
constexpr uint64_t MostSectorsLookedAtAgain = 1u << 16;
}

TScanHardDisk::TScanHardDisk(const std::string& DriveRoot, IProgressBar& ProgressBar, IFoundList& FoundList,
                             uint32_t SectorSize)
    : FProgressBar(ProgressBar), FFoundList(FoundList), FTrace(&std::cout) {
  FProgressBar.SetMin(1);
  FProgressBar.SetPosition(1);
  FBuffer = std::make_unique<TDiskBuffer>(DriveRoot, ScanWindowSize, SectorSize);
  Construct();
}

TScanHardDisk::TScanHardDisk(std::unique_ptr<TVolume> Volume, IProgressBar& ProgressBar, IFoundList& FoundList,
                             TBufferOptions Options)
    : FProgressBar(ProgressBar), FFoundList(FoundList), FTrace(&std::cout) {
  FProgressBar.SetMin(1);
  FProgressBar.SetPosition(1);
  FBuffer = std::make_unique<TDiskBuffer>(std::move(Volume), ScanWindowSize, Options);
  Construct();
}

void TScanHardDisk::Construct() {
  FSectorSize = FBuffer->SectorSize();
  FProgressBar.SetMax(FBuffer->TotalSectors());
  ProcessMessages();
}

TScanHardDisk::~TScanHardDisk() = default;

void TScanHardDisk::RunScan() {
  FRecoveredFiles.clear();
  FStoppedAt = -1;
  FRejoinFigures = {};
  TRecognitionMode mode(FMode, *FBuffer);
  ScanDisk(mode);
  if (OnFirstPassDone) OnFirstPassDone();
  if (FMode == TScanMode::Thorough && !Stopped()) {
    // The second pass: torn files rejoined; the files it adds are listed too.
    // It reads here and there, a window at a time.
    FBuffer->StopReadingAhead(SecondPassWindow);
    LookAgainWhereReadsFailed(mode);
    TRecoveredFiles final = mode.Finish(FRecoveredFiles, FStop, [&](uint64_t Done, uint64_t Total) {
      FProgressBar.Rejoining(Done, Total);
    });
    FRejoinFigures = mode.RejoinFigures();
    std::set<std::pair<int64_t, TFoundStatus>> listed;
    for (const TFileFound& found : FRecoveredFiles) listed.emplace(found.StartByte, found.Status);
    for (const TFileFound& found : final) {
      if (listed.contains({found.StartByte, found.Status})) continue;
      const TFoundRow cells = FoundRow(++FListedRows, found);
      FFoundList.ScrollIntoView(FFoundList.AddRow(cells.Caption, cells.Cells));
    }
    FRecoveredFiles = std::move(final);
    if (FRejoinFigures.Stopped) FStoppedAt = FBuffer->TotalSectors();
  }
  if (OnScanFinished) OnScanFinished(*this);
}

void TScanHardDisk::ScanDisk(TRecognitionMode& Mode) {
  FListedRows = 0;
  const bool thorough = Mode.Mode() == TScanMode::Thorough;
  const uint64_t total = static_cast<uint64_t>(FBuffer->TotalSectors());
  uint64_t sector = 1;
  uint32_t passes = 0;
  while (sector < total) {
    if (FStop != nullptr && FStop->Requested()) {
      FStoppedAt = static_cast<int64_t>(sector);
      break;
    }
    const int64_t offset = static_cast<int64_t>(sector * FSectorSize);
    ProcessMessages();
    if (passes == PassesPerProgressStep) {
      FProgressBar.SetPosition(static_cast<int64_t>(sector));
      // Flushed line by line: a program ended by a signal leaves its trace whole.
      if (FTrace != nullptr) *FTrace << sector << std::endl;
      passes = 0;
    }
    // The thorough search keeps what it reads from a little behind here on
    // while it fits: its walks go back over it, what it jumps over is probed
    // from memory, and its probes look behind each grid point.
    if (thorough) FBuffer->Keep(std::max<int64_t>(0, offset - LookBehind));
    // The sectors no recogniser may begin at are passed over a run at a time,
    // up to the next step of the progress bar (the bar and the trace stay where
    // they would be sector by sector).
    const uint64_t skipped = Mode.PassOver(offset, std::min<uint64_t>(PassesPerProgressStep - passes, total - sector));
    if (skipped > 0) {
      sector += skipped;
      passes += static_cast<uint32_t>(skipped);
      continue;
    }
    Mode.Visit(offset);
    TVerdict verdict = Mode.Judge(offset);
    uint64_t step = 1;
    if (verdict.Listed()) step = AddFoundFile(verdict.File);
    const bool torn = verdict.Torn != nullptr;
    const bool kept = !torn || Mode.Keep(std::move(verdict.Torn));
    if (verdict.AlsoTorn != nullptr) Mode.Keep(std::move(verdict.AlsoTorn));
    // A thorough recogniser may have the scan go on inside what it found.
    const bool resumes = verdict.ResumeAt >= 0 && (kept || verdict.Listed());
    if (resumes) {
      const auto to = static_cast<uint64_t>(verdict.ResumeAt / FSectorSize);
      step = to > sector ? to - sector : 1;
    }
    // What is jumped over behind a file the recogniser proved holds no other
    // file's piece; the rest is searched again for them afterwards. A torn
    // file's own head is not another's either.
    if (step > 1) Mode.Jumped(offset + FSectorSize, static_cast<int64_t>((sector + step) * FSectorSize),
                              verdict.File.Proved || (torn && !verdict.Listed()));
    sector += step;
    ++passes;
    ProcessMessages();
  }
  FBuffer->Keep(-1);
  FBuffer->Settle();  // so the count of unreadable sectors is final
  if (!Stopped()) FProgressBar.SetPosition(FProgressBar.Max());
}

void TScanHardDisk::LookAgainWhereReadsFailed(TRecognitionMode& Mode) {
  // A card that failed for a while (a loose contact, a reader warming up)
  // may read now: where it read as zeros, a song may begin. Each such
  // sector is read again and asked about once, unless a file found covers it.
  std::map<int64_t, int64_t> covered;
  for (const TFileFound& found : FRecoveredFiles)
    for (const TFragment& piece : Pieces(found))
      covered[piece.StartByte] = std::max(covered[piece.StartByte], piece.StartByte + static_cast<int64_t>(piece.Length));
  auto inside = [&](int64_t Offset) {
    auto it = covered.upper_bound(Offset);
    return it != covered.begin() && Offset < (--it)->second;
  };
  uint64_t asked = 0;
  for (const auto& [first, end] : FBuffer->UnreadableRuns()) {
    for (int64_t sector = std::max<int64_t>(first, 1); sector < end && asked < MostSectorsLookedAtAgain; ++sector) {
      if (FStop != nullptr && FStop->Requested()) return;
      const int64_t offset = sector * FSectorSize;
      if (inside(offset)) continue;
      ++asked;
      ProcessMessages();
      TVerdict verdict = Mode.Judge(offset);  // reads the sector again
      if (FBuffer->UnreadableSectorsIn(offset, FSectorSize) > 0) continue;
      if (verdict.Listed()) {
        auto at = std::upper_bound(FRecoveredFiles.begin(), FRecoveredFiles.end(), offset,
                                   [](int64_t Offset, const TFileFound& Found) { return Offset < Found.StartByte; });
        FRecoveredFiles.insert(at, verdict.File);
        const TFoundRow cells = FoundRow(++FListedRows, verdict.File);
        FFoundList.ScrollIntoView(FFoundList.AddRow(cells.Caption, cells.Cells));
        for (const TFragment& piece : Pieces(verdict.File))
          covered[piece.StartByte] = piece.StartByte + static_cast<int64_t>(piece.Length);
      }
      if (verdict.Torn != nullptr) Mode.KeepLate(std::move(verdict.Torn));
      if (verdict.AlsoTorn != nullptr) Mode.KeepLate(std::move(verdict.AlsoTorn));
    }
  }
}

uint32_t TScanHardDisk::AddFoundFile(const TFileFound& Found) {
  FRecoveredFiles.push_back(Found);
  const TFoundRow cells = FoundRow(++FListedRows, Found);
  const int64_t row = FFoundList.AddRow(cells.Caption, cells.Cells);
  FFoundList.ScrollIntoView(row);
  return Found.FileSize / FSectorSize + (Found.FileSize % FSectorSize != 0 ? 1 : 0);
}

TSaveResult TScanHardDisk::SaveFile(const TFileFound& Found, const std::string& Path) {
  return WriteRecoveredFile(*FBuffer, Found, Path, FStop);
}

uint64_t TScanHardDisk::DamagedSectors(const TFileFound& Found) const {
  uint64_t damaged = 0;
  for (const TFragment& piece : Pieces(Found)) damaged += FBuffer->UnreadableSectorsIn(piece.StartByte, piece.Length);
  return damaged;
}

std::vector<uint64_t> TScanHardDisk::DamagePerFile() const {
  std::vector<uint64_t> damage;
  damage.reserve(FRecoveredFiles.size());
  for (const TFileFound& found : FRecoveredFiles) damage.push_back(DamagedSectors(found));
  return damage;
}

std::vector<uint8_t> TScanHardDisk::ReadFoundFile(const TFileFound& Found, uint32_t MaxBytes) {
  if (Found.FileSize > MaxBytes) return {};
  std::vector<uint8_t> bytes;
  bytes.reserve(Found.FileSize);
  for (const TFragment& piece : Pieces(Found)) {
    const TBuffData part = FBuffer->GetBytes(static_cast<uint32_t>(piece.Length), piece.StartByte);
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

#include "ScanHardDisk.h"

#include <algorithm>
#include <iostream>

#include "MessagePump.h"
#include "RecogniserList.h"
#include "RecognitionMode.h"
#include "RecoveredFileWriter.h"
#include "RowText.h"

namespace {
constexpr uint32_t PassesPerProgressStep = 1000;
// The second pass reads pieces here and there: small windows are cheap to
// load again.
constexpr uint32_t SecondPassWindow = 4u << 20;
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
  FRecognisers = MakeRecognisers(*FBuffer);
  ProcessMessages();
}

TScanHardDisk::~TScanHardDisk() {
  FRecognisers.clear();  // they refer to the buffer
  FBuffer.reset();
}

void TScanHardDisk::RunScan() {
  FRecoveredFiles.clear();
  FStoppedAt = -1;
  if (FMode == TScanMode::Standard) {
    ScanDisk(FRecognisers, nullptr);
    if (OnFirstPassDone) OnFirstPassDone();
  } else {
    const std::unique_ptr<TRecognitionMode> thorough = MakeThoroughMode(*FBuffer);
    ScanDisk(thorough->Recognisers(), thorough.get());
    if (OnFirstPassDone) OnFirstPassDone();
    // The second pass: torn files rebuilt; the files it adds are listed too.
    // It reads here and there, a window at a time.
    if (!Stopped()) {
      FBuffer->StopReadingAhead(SecondPassWindow);
      TRecoveredFiles final = thorough->Finish(FRecoveredFiles);
      for (const TFileFound& found : final) {
        const bool listed = std::any_of(FRecoveredFiles.begin(), FRecoveredFiles.end(), [&](const TFileFound& F) {
          return F.StartByte == found.StartByte && F.Status == found.Status;
        });
        if (listed) continue;
        const TFoundRow cells = FoundRow(++FListedRows, found);
        FFoundList.ScrollIntoView(FFoundList.AddRow(cells.Caption, cells.Cells));
      }
      FRecoveredFiles = std::move(final);
    }
  }
  if (OnScanFinished) OnScanFinished(*this);
}

void TScanHardDisk::ScanDisk(std::vector<std::unique_ptr<TRecogniser>>& Recognisers, TRecognitionMode* Mode) {
  FListedRows = 0;
  const bool examine = Mode != nullptr && Mode->ExaminesSectors();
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
      if (FTrace != nullptr) *FTrace << sector << '\n';
      passes = 0;
    }
    if (examine) Mode->Examine(offset);
    uint64_t step = 1;
    for (const auto& recogniser : Recognisers) {
      if (recogniser->CheckSector(offset)) {
        TFileFound found;
        recogniser->GetFileFound(found);
        if (recogniser->Listed()) step = AddFoundFile(found);
        // A thorough recogniser may have the scan go on inside what it found.
        if (const int64_t resume = recogniser->ResumeAt(); resume >= 0) {
          const auto to = static_cast<uint64_t>(resume / FSectorSize);
          step = to > sector ? to - sector : 1;
        }
        break;
      }
    }
    sector += step;
    ++passes;
    ProcessMessages();
  }
  FBuffer->Settle();  // so the count of unreadable sectors is final
  if (!Stopped()) FProgressBar.SetPosition(FProgressBar.Max());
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

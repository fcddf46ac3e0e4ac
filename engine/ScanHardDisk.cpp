#include "ScanHardDisk.h"

#include <iostream>

#include "MessagePump.h"
#include "RecogniserList.h"
#include "RecoveredFileWriter.h"
#include "RowText.h"

namespace {
constexpr uint32_t PassesPerProgressStep = 1000;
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
  ScanDisk();
  if (OnScanFinished) OnScanFinished(*this);
}

void TScanHardDisk::ScanDisk() {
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
    uint64_t step = 1;
    for (const auto& recogniser : FRecognisers) {
      if (recogniser->CheckSector(offset)) {
        TFileFound found;
        recogniser->GetFileFound(found);
        step = AddFoundFile(found);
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
  const TFoundRow cells = FoundRow(FRecoveredFiles.size(), Found);
  const int64_t row = FFoundList.AddRow(cells.Caption, cells.Cells);
  FFoundList.ScrollIntoView(row);
  return Found.FileSize / FSectorSize + (Found.FileSize % FSectorSize != 0 ? 1 : 0);
}

TSaveResult TScanHardDisk::SaveFile(const TFileFound& Found, const std::string& Path) {
  return WriteRecoveredFile(*FBuffer, Found, Path, FStop);
}

std::vector<uint8_t> TScanHardDisk::ReadFoundFile(const TFileFound& Found, uint32_t MaxBytes) {
  if (Found.FileSize > MaxBytes) return {};
  return FBuffer->GetBytes(Found.FileSize, Found.StartByte);
}

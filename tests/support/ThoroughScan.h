// A thorough scan of an image in memory, as the scanner runs it, with what
// its progress and list were told.
#pragma once

#include <memory>
#include <vector>

#include "RecordingView.h"
#include "Recovery.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

struct TThoroughScan {
  TRecordingBar Bar;
  TRecordingList List;
  TStopRequest Stop;
  std::unique_ptr<TScanHardDisk> Scanner;

  explicit TThoroughScan(std::vector<uint8_t> Image, uint32_t Sector = 512)
      : TThoroughScan(std::make_unique<TMemoryVolume>(std::move(Image), Sector)) {}
  explicit TThoroughScan(std::unique_ptr<TVolume> Volume) {
    Scanner = std::make_unique<TScanHardDisk>(std::move(Volume), Bar, List);
    Scanner->SetTraceOutput(nullptr);
    Scanner->SetMode(TScanMode::Thorough);
    Scanner->SetStopRequest(&Stop);
  }
  // Runs the scan; the files found.
  const TRecoveredFiles& Run() {
    Scanner->RunScan();
    return Scanner->GetRecoveredFiles();
  }
  std::vector<uint8_t> Bytes(const TFileFound& Found) { return Scanner->ReadFoundFile(Found, UINT32_MAX); }
};

// One scan of one volume: every sector start from sector 1 to the last is
// offered to the recognisers in a fixed order; each file found is listed, and
// the scan jumps behind it. Afterwards the found files can be written out.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "DiskBuffer.h"
#include "Globals.h"
#include "Recogniser.h"
#include "SaveResult.h"
#include "ScanView.h"

class TScanHardDisk {
 public:
  using TNotifyEvent = std::function<void(TScanHardDisk& Sender)>;

  // Builds the buffer for DriveRoot (which loads its first window) and the
  // recognisers. Throws TVolumeError when the volume cannot be read.
  TScanHardDisk(const std::string& DriveRoot, IProgressBar& ProgressBar, IFoundList& FoundList,
                uint32_t SectorSize = 0);
  TScanHardDisk(std::unique_ptr<TVolume> Volume, IProgressBar& ProgressBar, IFoundList& FoundList,
                TBufferOptions Options = {});
  ~TScanHardDisk();

  TScanHardDisk(const TScanHardDisk&) = delete;
  TScanHardDisk& operator=(const TScanHardDisk&) = delete;

  // Runs the whole scan, then gives the end notice.
  void RunScan();
  const TRecoveredFiles& GetRecoveredFiles() const { return FRecoveredFiles; }

  // Writes the found file's bytes to Path, whole or not at all: the bytes go
  // to a new temporary file beside Path, which replaces Path only when all
  // of them are written.
  TSaveResult SaveFile(const TFileFound& Found, const std::string& Path);

  TNotifyEvent OnScanFinished;

  // Where the trace line (the sector number every 1000 passes) goes;
  // standard output unless changed, nowhere when null.
  void SetTraceOutput(std::ostream* Output) { FTrace = Output; }

  const TDiskBuffer& Buffer() const { return *FBuffer; }

 private:
  void Construct();
  void ScanDisk();
  uint32_t AddFoundFile(const TFileFound& Found);

  uint32_t FSectorSize = 0;
  IProgressBar& FProgressBar;
  IFoundList& FFoundList;
  TRecoveredFiles FRecoveredFiles;
  std::unique_ptr<TDiskBuffer> FBuffer;
  // Asked in this order at every sector start; the first yes wins.
  std::vector<std::unique_ptr<TRecogniser>> FRecognisers;
  std::ostream* FTrace;
};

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
#include "RecognitionMode.h"
#include "SaveResult.h"
#include "ScanView.h"
#include "StopRequest.h"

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

  // Runs the whole scan, then gives the end notice. A stop request ends the
  // scan at the next sector; the files found so far are kept.
  void RunScan();
  const TRecoveredFiles& GetRecoveredFiles() const { return FRecoveredFiles; }

  // Writes the found file's bytes to a new file named Path (or, when that
  // name is taken, the next free numbered name), whole or not at all.
  TSaveResult SaveFile(const TFileFound& Found, const std::string& Path);

  // The found file's bytes in memory (to play it before recovering), or
  // nothing when it is longer than MaxBytes.
  std::vector<uint8_t> ReadFoundFile(const TFileFound& Found, uint32_t MaxBytes);

  // How the next RunScan recognises files; the standard way unless set.
  void SetMode(TScanMode Mode) { FMode = Mode; }
  TScanMode Mode() const { return FMode; }
  // Heard when the scan's first pass is done, before a thorough search's second.
  std::function<void()> OnFirstPassDone;
  // What the thorough search's second pass did in the last scan.
  const TRejoinDriver::TFigures& RejoinFigures() const { return FRejoinFigures; }

  // Where a stop is asked for, for the scan and the writes; none by default.
  void SetStopRequest(const TStopRequest* Stop) { FStop = Stop; }
  const TStopRequest* StopRequest() const { return FStop; }
  // Whether the last scan was stopped, and the sector it stopped at.
  bool Stopped() const { return FStoppedAt >= 0; }
  int64_t StoppedAt() const { return FStoppedAt; }
  // Whether the stop came in the thorough search's second pass (the first
  // pass had read every sector; the files found so far are kept).
  bool StoppedRejoining() const { return FRejoinFigures.Stopped; }

  // Sectors of the file's range that could not be read so far.
  uint64_t DamagedSectors(const TFileFound& Found) const;
  // The same for every file found, by number.
  std::vector<uint64_t> DamagePerFile() const;

  TNotifyEvent OnScanFinished;

  // Where the trace line (the sector number every 1000 passes) goes;
  // standard output unless changed, nowhere when null.
  void SetTraceOutput(std::ostream* Output) { FTrace = Output; }

  const TDiskBuffer& Buffer() const { return *FBuffer; }
  TDiskBuffer& Buffer() { return *FBuffer; }

 private:
  void Construct();
  void ScanDisk(TRecognitionMode& Mode);
  void LookAgainWhereReadsFailed(TRecognitionMode& Mode);
  uint32_t AddFoundFile(const TFileFound& Found);

  uint32_t FSectorSize = 0;
  IProgressBar& FProgressBar;
  IFoundList& FFoundList;
  TRecoveredFiles FRecoveredFiles;
  std::unique_ptr<TDiskBuffer> FBuffer;
  std::ostream* FTrace;
  const TStopRequest* FStop = nullptr;
  int64_t FStoppedAt = -1;
  TScanMode FMode = TScanMode::Standard;
  uint64_t FListedRows = 0;  // rows added to the found-files list by this scan
  TRejoinDriver::TFigures FRejoinFigures;
};

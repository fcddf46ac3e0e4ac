// A way of recognising files: the recognisers asked at every sector start,
// in order, and what the mode does besides. The standard mode is the
// recogniser list and nothing more; the thorough mode also looks for moov
// boxes as the scan passes and, after the scan, rebuilds torn files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DiskBuffer.h"
#include "Globals.h"
#include "Recogniser.h"

class TRecognitionMode {
 public:
  virtual ~TRecognitionMode() = default;
  std::vector<std::unique_ptr<TRecogniser>>& Recognisers() { return FRecognisers; }

  // Whether Examine is to be called at every sector start.
  virtual bool ExaminesSectors() const { return false; }
  virtual void Examine(int64_t /*Offset*/) {}
  // The files found, from those the scan listed.
  virtual TRecoveredFiles Finish(const TRecoveredFiles& Listed) { return Listed; }

 protected:
  std::vector<std::unique_ptr<TRecogniser>> FRecognisers;
};

// The standard recognisers (MakeRecognisers), unchanged.
std::unique_ptr<TRecognitionMode> MakeStandardMode(TDiskBuffer& Buffer);
// The thorough search (rules R1 to R15, set out in docs/thorough-search.md).
std::unique_ptr<TRecognitionMode> MakeThoroughMode(TDiskBuffer& Buffer);

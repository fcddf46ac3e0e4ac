#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

#include "ScanView.h"

// The scanner's progress bar drawn as one line on a terminal: percentage,
// throughput and time left. Draws nothing when Out is null.
class TTerminalProgress : public IProgressBar {
 public:
  TTerminalProgress(std::ostream* Out, uint64_t BytesPerUnit) : FOut(Out), FBytesPerUnit(BytesPerUnit) {}

  void SetMin(int32_t Value) override { FMin = Value; }
  void SetMax(int32_t Value) override { FMax = Value; }
  void SetPosition(int32_t Value) override;
  int32_t Max() const override { return FMax; }

  // The bar's scale once the scanner has set it up: bytes per bar step.
  void SetBytesPerUnit(uint64_t Bytes) { FBytesPerUnit = Bytes; }
  // Clears the line at the end.
  void Finish();

 private:
  std::ostream* FOut;
  uint64_t FBytesPerUnit;
  int32_t FMin = 0;
  int32_t FMax = 0;
  bool FDrawn = false;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLastDraw{};
};

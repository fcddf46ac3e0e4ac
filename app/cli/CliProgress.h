#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "ScanView.h"

// The scanner's progress bar drawn as one line on a terminal: a bar and the
// progress line the window shows too. Draws nothing when Out is null; counts
// the files Found lists.
class TTerminalProgress : public IProgressBar {
 public:
  TTerminalProgress(std::ostream* Out, const TNoFoundList* Found) : FOut(Out), FFound(Found) {}

  void SetMin(int64_t Value) override { FMin = Value; }
  void SetMax(int64_t Value) override { FMax = Value; }
  void SetPosition(int64_t Value) override;
  int64_t Max() const override { return FMax; }
  void Rejoining(uint64_t Done, uint64_t Total) override;

  // The bar counts sectors; this many bytes each, for the throughput.
  void SetSectorSize(uint32_t Bytes) { FSectorSize = Bytes; }
  // Clears the line at the end.
  void Finish();

 private:
  std::ostream* FOut;
  const TNoFoundList* FFound;
  size_t FWidth = 0;
  uint32_t FSectorSize = 512;
  int64_t FMin = 0;
  int64_t FMax = 0;
  bool FDrawn = false;
  void Draw(double Share, const std::string& Text, bool Last);
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLastDraw{};
};

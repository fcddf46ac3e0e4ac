#include "CliProgress.h"

#include <cstdio>
#include <string>

void TTerminalProgress::SetPosition(int64_t Value) {
  if (FOut == nullptr || FMax <= FMin) return;
  const auto now = std::chrono::steady_clock::now();
  const bool last = Value >= FMax;
  if (!last && now - FLastDraw < std::chrono::milliseconds(100)) return;
  FLastDraw = now;

  const double done = static_cast<double>(Value - FMin) / static_cast<double>(FMax - FMin);
  const double seconds = std::chrono::duration<double>(now - FStart).count();
  const double bytes = static_cast<double>(Value) * FSectorSize;
  const double rate = seconds > 0 ? bytes / seconds : 0;
  const double left = done > 0 ? seconds * (1 - done) / done : 0;

  constexpr int Cells = 30;
  const int filled = static_cast<int>(done * Cells);
  char line[160];
  std::snprintf(line, sizeof line, "\r[%s%s] %5.1f%%  %7.1f MB/s  %4.0f s left ",
                std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(Cells - filled), '.').c_str(), done * 100, rate / 1e6, left);
  *FOut << line << std::flush;
  FDrawn = true;
}

void TTerminalProgress::Finish() {
  if (FOut != nullptr && FDrawn) *FOut << "\r" << std::string(72, ' ') << "\r" << std::flush;
}

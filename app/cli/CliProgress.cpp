#include "CliProgress.h"

#include <string>

#include "ProgressText.h"

void TTerminalProgress::SetPosition(int64_t Value) {
  if (FOut == nullptr || FMax <= FMin) return;
  const auto now = std::chrono::steady_clock::now();
  const bool last = Value >= FMax;
  if (!last && now - FLastDraw < std::chrono::milliseconds(100)) return;
  FLastDraw = now;

  const TScanProgress progress{Value, FMax, FSectorSize, std::chrono::duration<double>(now - FStart).count(),
                               FFound != nullptr ? static_cast<uint64_t>(FFound->Rows()) : 0};
  constexpr int Cells = 20;
  const int filled = static_cast<int>(ProgressShare(progress) * Cells);
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(Cells - filled), '.') + "] " + ProgressText(progress) + "  ";
  FWidth = std::max(FWidth, line.size());
  *FOut << line << std::flush;
  FDrawn = true;
}

void TTerminalProgress::Finish() {
  if (FOut != nullptr && FDrawn) *FOut << "\r" << std::string(FWidth, ' ') << "\r" << std::flush;
}

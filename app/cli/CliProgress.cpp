/*
 * Draws scan and rejoin progress on one terminal line by going back to its start with a carriage
 * return. SetPosition and Rejoining both end in Draw, which keeps redraws 100 ms apart except for
 * the last one and remembers the widest line so far; Finish blanks that width.
 */
#include "CliProgress.h"

#include <algorithm>
#include <string>

#include "ProgressText.h"

void TTerminalProgress::SetPosition(int64_t Value) {
  if (FOut == nullptr || FMax <= FMin) return;
  const auto now = std::chrono::steady_clock::now();
  const bool last = Value >= FMax;
  // Tested here as well as in Draw, so that a skipped call does not build the text.
  if (!last && FDrawn && now - FLastDraw < std::chrono::milliseconds(100)) return;
  const TScanProgress progress{Value, FMax, FSectorSize, std::chrono::duration<double>(now - FStart).count(),
                               FFound != nullptr ? static_cast<uint64_t>(FFound->Rows()) : 0};
  Draw(ProgressShare(progress), ProgressText(progress), last);
}

void TTerminalProgress::Rejoining(uint64_t Done, uint64_t Total) {
  if (FOut == nullptr || Total == 0) return;
  Draw(static_cast<double>(Done) / static_cast<double>(Total), RejoinText(Done, Total), Done >= Total);
}

void TTerminalProgress::Draw(double Share, const std::string& Text, bool Last) {
  const auto now = std::chrono::steady_clock::now();
  if (!Last && FDrawn && now - FLastDraw < std::chrono::milliseconds(100)) return;
  FLastDraw = now;
  constexpr int Cells = 20;
  // Rounds down: a share of 0.99 fills 19 of the 20 cells.
  const int filled = static_cast<int>(std::clamp(Share, 0.0, 1.0) * Cells);
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(Cells - filled), '.') + "] " + Text;
  // Spaces over what a longer line before left.
  FWidth = std::max(FWidth, line.size());
  line.resize(FWidth, ' ');
  *FOut << line << std::flush;
  FDrawn = true;
}

void TTerminalProgress::Finish() {
  if (FOut != nullptr && FDrawn) *FOut << "\r" << std::string(FWidth, ' ') << "\r" << std::flush;
}

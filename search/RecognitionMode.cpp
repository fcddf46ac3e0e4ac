#include "RecognitionMode.h"

#include "AllocationGrid.h"
#include "FormatList.h"

namespace {
// The stretch looked over at a time, and how far stretches overlap so that
// a structure lying across two is seen whole in one (a box header).
constexpr uint32_t Stretch = 1u << 20;
constexpr uint32_t StretchOverlap = 8;
}  // namespace

TRecognitionMode::TRecognitionMode(TScanMode Mode, TDiskBuffer& Buffer) : FMode(Mode), FBuffer(Buffer) {
  for (const TFormat& format : Formats()) {
    if (Mode == TScanMode::Standard) {
      if (format.MakeStandard != nullptr)
        FRecognisers.push_back(std::make_unique<TStandardRecogniser>(format.MakeStandard(Buffer)));
    } else if (format.MakeThorough != nullptr) {
      FRecognisers.push_back(format.MakeThorough(Buffer));
    }
  }
  for (const auto& recogniser : FRecognisers)
    if (recogniser->ExaminesStretches()) FExaminers.push_back(recogniser.get());
}

TVerdict TRecognitionMode::Judge(int64_t Offset) {
  for (const auto& recogniser : FRecognisers) {
    TVerdict verdict = recogniser->Judge(Offset);
    if (verdict.Said()) return verdict;
  }
  return {};
}

void TRecognitionMode::ExamineFrom(int64_t Offset) {
  // From a few bytes before Offset, so that what began in the last stretch's
  // overlap is seen whole.
  const int64_t from = std::max<int64_t>(0, Offset - StretchOverlap);
  const TByteView stretch = FBuffer.View(Stretch + StretchOverlap, from);
  for (TSectorRecogniser* examiner : FExaminers) examiner->Examine(stretch.Data(), stretch.Held(), from);
  FExaminedTo = from + Stretch;
}

bool TRecognitionMode::Keep(std::unique_ptr<TTornFile> Torn) {
  if (FTorn.size() >= MostTorn) return false;
  FTorn.push_back(std::move(Torn));
  return true;
}

TRecoveredFiles TRecognitionMode::Finish(const TRecoveredFiles& Listed, const TStopRequest* Stop,
                                         const TRejoinDriver::TProgress& Progress) {
  if (FTorn.empty()) return Listed;
  const TAllocationGrid grid(FBuffer);
  TRejoinDriver driver(FBuffer, grid, std::move(FTorn), Stop, Progress);
  TRecoveredFiles files = driver.Run(Listed);
  FFigures = driver.Figures();
  return files;
}

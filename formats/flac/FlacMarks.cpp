#include "FlacMarks.h"

#include <algorithm>
#include <cstring>

#include "MessagePump.h"

namespace {
// The sweep reads the volume this much at a time, and a header's bytes more
// so that one lying across two stretches is seen whole.
constexpr uint32_t SweepStretch = 1u << 20;
}  // namespace

std::shared_ptr<TFlacMarks::TWaiting> TFlacMarks::Wait(const TWaiting& Waiting) {
  for (const uint64_t number : {Waiting.TornNumber, Waiting.NextNumber})
    if (number != UINT64_MAX && FByNumber.count(number) >= MostWaitingPerNumber) return nullptr;
  auto waiting = std::make_shared<TWaiting>(Waiting);
  FByNumber.emplace(Waiting.TornNumber, waiting);
  if (Waiting.NextNumber != UINT64_MAX) FByNumber.emplace(Waiting.NextNumber, waiting);
  FAll.push_back(waiting);
  return waiting;
}

void TFlacMarks::Mark(TWaiting& Waiting, int64_t At) {
  if (Waiting.Marks.size() >= MostMarks || FMarks >= MostMarksInAll) return;
  if (!Waiting.Marks.empty() && Waiting.Marks.back() == At) return;  // seen again in an overlap
  Waiting.Marks.push_back(At);
  ++FMarks;
}

void TFlacMarks::Look(const uint8_t* Data, size_t Size, int64_t Offset, bool Sweeping) {
  if (Size < FlacHeaderBytes) return;
  const uint8_t* const last = Data + Size - FlacHeaderBytes;  // the last place a whole header fits
  for (const uint8_t* p = Data; p <= last; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return;
    if ((p[1] & 0xFE) != 0xF8) continue;
    const std::span<const uint8_t, FlacHeaderBytes> header(p, FlacHeaderBytes);
    const auto number = FlacFrameNumber(header);
    if (!number) continue;
    const int64_t at = Offset + (p - Data);
    auto [from, to] = FByNumber.equal_range(*number);
    for (; from != to; ++from) {
      const auto waiting = from->second.lock();
      if (!waiting || (Sweeping ? !waiting->InSweep : at <= waiting->After)) continue;
      const auto frame = ReadFlacFrame(header, waiting->Info);
      if (frame && frame->Variable == waiting->Variable) Mark(*waiting, at);
    }
  }
}

void TFlacMarks::Examine(const uint8_t* Data, size_t Size, int64_t Offset) {
  if (!Anyone()) return;
  Look(Data, Size, Offset, false);
}

void TFlacMarks::Sweep(TJoinContext& Context) {
  std::vector<std::shared_ptr<TWaiting>> sweeping;
  for (const auto& weak : FAll)
    if (auto waiting = weak.lock(); waiting && !waiting->Swept) sweeping.push_back(std::move(waiting));
  if (sweeping.empty()) return;
  for (const auto& waiting : sweeping) waiting->InSweep = true;
  TDiskBuffer& buffer = Context.Buffer();
  const int64_t end = buffer.TotalSectors() * buffer.SectorSize();
  std::vector<uint8_t> stretch(SweepStretch + FlacHeaderBytes);
  for (int64_t at = 0; at < end && !Context.StopRequested(); at += SweepStretch) {
    ProcessMessages();
    const auto count = static_cast<uint32_t>(std::min<int64_t>(stretch.size(), end - at));
    buffer.ReadAside(at, count, stretch.data());
    Look(stretch.data(), count, at, true);
  }
  for (const auto& waiting : sweeping) {
    waiting->InSweep = false;
    waiting->Swept = true;
  }
  std::erase_if(FAll, [](const std::weak_ptr<TWaiting>& Weak) { return Weak.expired(); });
}

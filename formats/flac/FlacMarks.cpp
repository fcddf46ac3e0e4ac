/*
 * Matches frame headers found on the volume to torn streams that wait for a frame number. Wait
 * files a stream under its numbers; Examine and Sweep both feed stretches to Look, which marks the
 * streams that fit. A sweep that misses nothing also leaves a record sorted by number, from which
 * a later Wait is answered at once. Streams are held weakly here, so a wait ends when its holders
 * let go of the pointer.
 */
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
  // Both numbers are checked before either is filed, so a refused stream leaves nothing behind.
  for (const uint64_t number : {Waiting.TornNumber, Waiting.NextNumber})
    if (number != UINT64_MAX && FByNumber.count(number) >= MostWaitingPerNumber) return nullptr;
  auto waiting = std::make_shared<TWaiting>(Waiting);
  FByNumber.emplace(Waiting.TornNumber, waiting);
  if (Waiting.NextNumber != UINT64_MAX) FByNumber.emplace(Waiting.NextNumber, waiting);
  FAll.push_back(waiting);
  if (FSeenWhole) MarkFromRecord(*waiting);
  return waiting;
}

bool TFlacMarks::Matches(const TWaiting& Waiting, std::span<const uint8_t, FlacHeaderBytes> Header) const {
  // The callers have matched the number already; here the header must also parse under the
  // stream's own settings.
  const auto frame = ReadFlacFrame(Header, Waiting.Info);
  return frame && frame->Variable == Waiting.Variable;
}

void TFlacMarks::MarkFromRecord(TWaiting& Waiting) {
  for (const uint64_t number : {Waiting.TornNumber, Waiting.NextNumber}) {
    if (number == UINT64_MAX) continue;
    auto from = std::lower_bound(FSeen.begin(), FSeen.end(), number,
                                 [](const TSeen& Seen, uint64_t Number) { return Seen.Number < Number; });
    for (; from != FSeen.end() && from->Number == number; ++from)
      if (Matches(Waiting, from->Header)) Mark(Waiting, from->At);
  }
  // The marks were added one number after the other, so the two runs are sorted into one order by
  // offset.
  std::sort(Waiting.Marks.begin(), Waiting.Marks.end());
  Waiting.Swept = true;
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
    // The second byte may be 0xF8 or 0xF9: its lowest bit is the blocking strategy, which Matches
    // compares later.
    if ((p[1] & 0xFE) != 0xF8) continue;
    const std::span<const uint8_t, FlacHeaderBytes> header(p, FlacHeaderBytes);
    const auto number = FlacFrameNumber(header);
    if (!number) continue;
    const int64_t at = Offset + (p - Data);
    if (Sweeping && FlacHeaderChecks(header)) {
      if (FSeen.size() < MostSeen) {
        TSeen& seen = FSeen.emplace_back(TSeen{*number, at, {}});
        std::copy_n(p, FlacHeaderBytes, seen.Header.begin());
      } else {
        // The sweep goes on marking its streams, but its record can no longer answer later ones.
        FSeenWhole = false;
      }
    }
    auto [from, to] = FByNumber.equal_range(*number);
    for (; from != to; ++from) {
      const auto waiting = from->second.lock();
      // A sweep serves just the streams it took up. The scan skips headers up to and including
      // After: with After 5000, the first that counts is at 5001.
      if (!waiting || (Sweeping ? !waiting->InSweep : at <= waiting->After)) continue;
      if (Matches(*waiting, header)) Mark(*waiting, at);
    }
  }
}

void TFlacMarks::Examine(const uint8_t* Data, size_t Size, int64_t Offset) {
  if (!Anyone()) return;
  Look(Data, Size, Offset, false);
}

void TFlacMarks::Sweep(TJoinContext& Context) {
  std::vector<std::shared_ptr<TWaiting>> sweeping;
  // The shared pointers keep these streams alive until the sweep is done.
  for (const auto& weak : FAll)
    if (auto waiting = weak.lock(); waiting && !waiting->Swept) sweeping.push_back(std::move(waiting));
  if (sweeping.empty()) return;
  for (const auto& waiting : sweeping) waiting->InSweep = true;
  // Every header seen is kept, for the streams torn later; whole unless
  // there are too many or the sweep is cut short.
  FSeen.clear();
  FSeenWhole = true;
  TDiskBuffer& buffer = Context.Buffer();
  const int64_t end = buffer.TotalSectors() * buffer.SectorSize();
  std::vector<uint8_t> stretch(SweepStretch + FlacHeaderBytes);
  int64_t at = 0;
  while (at < end) {
    if (Context.StopRequested()) {
      FSeenWhole = false;
      break;
    }
    // No other file's frame lies inside a checked file: passed over unread.
    int64_t checkedEnd = 0;
    if (Context.InsideCheckedFile(at, &checkedEnd)) {
      // checkedEnd has to lie beyond at, or the loop would not advance.
      at = checkedEnd;
      continue;
    }
    ProcessMessages();
    const int64_t to = std::min({at + int64_t{SweepStretch}, end, Context.NextCheckedFile(at)});
    // A header's bytes more, so that one that begins before To is seen whole.
    const auto count = static_cast<uint32_t>(to - at + static_cast<int64_t>(FlacHeaderBytes) - 1);
    // With at 0 and to 1048576, a header at 1048575 is whole in this stretch and one at 1048576 is
    // left to the next, so none is seen twice.
    buffer.CopyOut(at, count, stretch.data());
    Look(stretch.data(), count, at, true);
    at = to;
  }
  // MarkFromRecord's binary search needs this order. A record with gaps is emptied, since a stream
  // answered from it could miss its header.
  if (FSeenWhole)
    std::sort(FSeen.begin(), FSeen.end(),
              [](const TSeen& A, const TSeen& B) { return A.Number != B.Number ? A.Number < B.Number : A.At < B.At; });
  else
    FSeen.clear();
  for (const auto& waiting : sweeping) {
    waiting->InSweep = false;
    waiting->Swept = true;
  }
  std::erase_if(FAll, [](const std::weak_ptr<TWaiting>& Weak) { return Weak.expired(); });
}

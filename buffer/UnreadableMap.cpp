/*
 * Keeps a sorted map of disjoint half-open runs: a failed read merges into it, a good read cuts
 * out of it. Each method holds the lock while it touches the map, so a count or a copy never sees
 * a half-made change.
 */
#include "UnreadableMap.h"

#include <algorithm>
#include <iterator>

void TUnreadableMap::MarkUnreadable(int64_t First, int64_t Count) {
  if (Count <= 0) return;
  std::lock_guard<std::mutex> lock(FLock);
  int64_t end = First + Count;
  // Swallow every run that overlaps or touches [First, end).
  auto it = FRuns.upper_bound(First);
  // With runs [2, 5) and [9, 12), marking 5 to 8 steps back to [2, 5), which touches, then takes
  // in [9, 12): one run [2, 12) remains.
  if (it != FRuns.begin() && std::prev(it)->second >= First) --it;
  while (it != FRuns.end() && it->first <= end) {
    First = std::min(First, it->first);
    end = std::max(end, it->second);
    it = FRuns.erase(it);
  }
  auto run = FRuns.emplace(First, end).first;
  if (FRuns.size() > FMaxIntervals && run != FRuns.begin()) {
    // Over the limit: join with the run before, gap and all.
    auto before = std::prev(run);
    before->second = run->second;
    FRuns.erase(run);
  }
}

void TUnreadableMap::MarkReadable(int64_t First, int64_t Count) {
  if (Count <= 0) return;
  std::lock_guard<std::mutex> lock(FLock);
  if (FRuns.empty()) return;
  const int64_t end = First + Count;
  auto it = FRuns.upper_bound(First);
  if (it != FRuns.begin() && std::prev(it)->second > First) --it;
  while (it != FRuns.end() && it->first < end) {
    const int64_t runFirst = it->first, runEnd = it->second;
    it = FRuns.erase(it);
    // Up to two pieces survive: [2, 12) with 5 to 8 readable becomes [2, 5) and [9, 12). The right
    // piece starts at end, which stops the loop.
    if (runFirst < First) FRuns.emplace(runFirst, First);
    if (runEnd > end) it = FRuns.emplace(end, runEnd).first;
  }
}

uint64_t TUnreadableMap::CountIn(int64_t First, int64_t Count) const {
  if (Count <= 0) return 0;
  std::lock_guard<std::mutex> lock(FLock);
  const int64_t end = First + Count;
  uint64_t count = 0;
  auto it = FRuns.upper_bound(First);
  // The run stepped back to may end before First; the test below then adds nothing for it.
  if (it != FRuns.begin()) --it;
  for (; it != FRuns.end() && it->first < end; ++it) {
    const int64_t from = std::max(First, it->first), to = std::min(end, it->second);
    if (to > from) count += static_cast<uint64_t>(to - from);
  }
  return count;
}

std::vector<std::pair<int64_t, int64_t>> TUnreadableMap::Runs() const {
  std::lock_guard<std::mutex> lock(FLock);
  return {FRuns.begin(), FRuns.end()};
}

size_t TUnreadableMap::Intervals() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRuns.size();
}

// Which sectors could not be read, as the latest read of each found them: a
// failed read adds its sectors, a good read of a sector takes it out again.
// Runs of sectors are kept as intervals. Safe to use from two threads.
//
// A medium that fails every other sector would need an interval per sector;
// beyond MaxIntervals a new run is joined to the one before it, so sectors
// between them count as unreadable too: a file may be called damaged when it
// is not, never the other way round.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class TUnreadableMap {
 public:
  explicit TUnreadableMap(size_t MaxIntervals = 1 << 20) : FMaxIntervals(MaxIntervals) {}

  void MarkUnreadable(int64_t First, int64_t Count);
  void MarkReadable(int64_t First, int64_t Count);
  // How many of the sectors First to First + Count - 1 are unreadable.
  uint64_t CountIn(int64_t First, int64_t Count) const;
  size_t Intervals() const;
  // The runs of unreadable sectors, first sector and one past the last, in order.
  std::vector<std::pair<int64_t, int64_t>> Runs() const;

 private:
  size_t FMaxIntervals;
  mutable std::mutex FLock;
  std::map<int64_t, int64_t> FRuns;  // first sector -> one past the last, disjoint, not touching
};

/*
 * Keeps every run as added, and the proved ones also merged so that no two overlap or touch. A
 * place therefore needs testing against just one proved run, the last beginning at or before it.
 */
#include "ExtentIndex.h"

#include <algorithm>

void TExtentIndex::Add(int64_t Start, int64_t End, int64_t Owner, bool Proved) {
  if (End <= Start) return;
  FExtents.insert({Start, End, Owner});
  if (!Proved) return;
  // Merged with the proved runs it touches.
  auto it = FProved.upper_bound(Start);
  // A run ending exactly at Start is merged too: [0, 10) and then [10, 20) become [0, 20).
  if (it != FProved.begin() && std::prev(it)->second >= Start) --it;
  while (it != FProved.end() && it->first <= End) {
    Start = std::min(Start, it->first);
    End = std::max(End, it->second);
    it = FProved.erase(it);
  }
  FProved.emplace(Start, End);
}

const TExtentIndex::TExtent* TExtentIndex::FirstStartingIn(int64_t From, int64_t To, int64_t Self) const {
  // INT64_MIN sorts before real ends and owners, so runs beginning exactly at From count; a
  // negative Self excludes none.
  for (auto it = FExtents.lower_bound({From, INT64_MIN, INT64_MIN}); it != FExtents.end() && it->Start <= To; ++it)
    if (it->Owner != Self || Self < 0) return &*it;
  return nullptr;
}

bool TExtentIndex::InsideProved(int64_t At, int64_t* End) const {
  auto it = FProved.upper_bound(At);
  if (it == FProved.begin()) return false;
  --it;
  if (At >= it->second) return false;
  if (End != nullptr) *End = it->second;
  return true;
}

int64_t TExtentIndex::NextProvedStart(int64_t At) const {
  const auto it = FProved.upper_bound(At);
  return it == FProved.end() ? INT64_MAX : it->first;
}

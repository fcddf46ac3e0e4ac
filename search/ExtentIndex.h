// Where the files found so far lie on the volume, for the rejoining pass's
// two questions: which file begins first in a stretch (a file in a torn
// file's gap), and whether a place lies inside a file whose every byte was
// proved (no other file's piece lies there). Both are answered by binary
// search; files added as the pass rebuilds them are answered at once.
#pragma once

#include <cstdint>
#include <map>
#include <set>

class TExtentIndex {
 public:
  // A run [Start, End) of a file; Owner tells runs of one torn file apart
  // (-1 for found files), Proved whether every byte of it was checked.
  void Add(int64_t Start, int64_t End, int64_t Owner, bool Proved);

  struct TExtent {
    int64_t Start = 0, End = 0, Owner = -1;
    bool operator<(const TExtent& Other) const {
      return Start != Other.Start ? Start < Other.Start : End != Other.End ? End < Other.End : Owner < Other.Owner;
    }
  };
  // The first run that begins in [From, To] and is not Self's.
  const TExtent* FirstStartingIn(int64_t From, int64_t To, int64_t Self) const;
  // Where the gap that begins with First ends: behind it, and behind each
  // further run that begins by the next point NextPoint gives (a file right
  // behind another on the allocation grid), MostGapRuns of them at most.
  template <typename TNextPoint>
  int64_t GapEnd(const TExtent& First, TNextPoint NextPoint) const {
    int64_t end = First.End;
    int runs = 1;
    for (auto it = FExtents.upper_bound(First); it != FExtents.end() && runs < MostGapRuns; ++it) {
      if (it->Start > NextPoint(end)) break;
      if (it->Start >= end && it->End > end) {
        end = it->End;
        ++runs;
      }
    }
    return end;
  }
  // A gap is a few files written between a file's two pieces; a volume
  // crafted with files end to end does not make one gap of them all.
  static constexpr int MostGapRuns = 64;
  // Whether At lies inside a proved run; where that run ends, when it does.
  bool InsideProved(int64_t At, int64_t* End = nullptr) const;
  // Where the first proved run that begins after At begins (INT64_MAX: none).
  int64_t NextProvedStart(int64_t At) const;

 private:
  std::set<TExtent> FExtents;
  std::map<int64_t, int64_t> FProved;  // start -> end, disjoint, merged
};

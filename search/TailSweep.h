// The search for torn files' continuations over bytes nothing recognised:
// every grid point in reach of a torn file's splits is probed with a few
// bytes (the next frame header where it must lie, a few samples' first
// bytes), and the places that pass are kept as candidates to be checked
// whole. The first pass probes each grid point it visits for the torn files
// found before it, reading nothing it would not read anyway; the second pass
// probes only what the first jumped over unproved.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "AllocationGrid.h"
#include "FileBytes.h"
#include "TornFile.h"

class TTailSweep {
 public:
  struct TJob {
    size_t Index = 0;  // the torn file's number in its owner's list
    TTornFile* File = nullptr;
    std::vector<int64_t> Splits;
    int64_t From = 0;  // the first grid point behind the first split
    // Searching before the split instead (a file system that ran out of room
    // at the volume's end goes on at its start, or filled a hole it passed):
    // from the volume's start to the first split.
    bool Behind = false;
    int64_t To = INT64_MAX;
    uint64_t Reach = 0;
    std::vector<TJoinCandidate> Candidates{};  // in the order found, MostCandidates at most
    bool Full = false;
    bool Dropped = false;  // its owner needs no more candidates
  };

  TTailSweep(const TAllocationGrid& Grid, uint64_t ProbeBudget) : FGrid(Grid), FProbeBudget(ProbeBudget) {}

  // Searches for File's continuation from its Splits on; false when there
  // is nothing to search (no splits) or its probes reach farther than
  // MostReach bytes.
  bool Add(size_t Index, TTornFile& File, std::vector<int64_t> Splits, uint64_t MostReach = UINT64_MAX);
  // Searches for File's continuation before its first split, from the
  // volume's start.
  bool AddBehind(size_t Index, TTornFile& File, std::vector<int64_t> Splits);
  // Searching wherever the sweep is asked to look, before the splits and
  // behind them (the places where its rest may begin are known).
  bool AddAnywhere(size_t Index, TTornFile& File, std::vector<int64_t> Splits);
  // Probes the jobs with a split before G. Image, read by image offset,
  // holds G to G + Reach() (Prepare it so).
  void ProbeAt(int64_t G, TFileBytes& Image);
  // The farthest any job's probe reads from its grid point.
  uint64_t Reach() const { return FReach; }
  bool Searching() const { return (!FActive.empty() || !FWaiting.empty()) && !OutOfBudget(); }
  // Whether a job probes at the grid points from here on, and else where the
  // next begins.
  bool Probing() const { return !FActive.empty(); }
  int64_t NextFrom() const { return FWaiting.empty() ? INT64_MAX : FWaiting.top().first; }

  std::vector<TJob>& Jobs() { return FJobs; }
  // The jobs (by number) that the last ProbeAt gave candidates.
  const std::vector<size_t>& FoundAt() const { return FFound; }
  // Probes the job no more: its file is decided.
  void Drop(size_t Number) { FJobs[Number].Dropped = true; }
  uint64_t Probes() const { return FProbes; }
  bool OutOfBudget() const { return FProbes > FProbeBudget || FCandidates >= MostCandidatesInAll; }

  // A probe may look this far before its grid point as well (whether a
  // frame running into the grid point's bytes shows them inside a run of a
  // stream rather than at a piece's start): beyond the longest MPEG frame.
  static constexpr uint32_t LookBehind = 2048;

  // A torn file's candidates at most: media that make more pass their probes
  // are not proving anything. And all files' together (16 MB).
  static constexpr size_t MostCandidates = 256;
  static constexpr size_t MostCandidatesInAll = 1'000'000;

 private:
  bool Queue(TJob Job, uint64_t MostReach);

  const TAllocationGrid& FGrid;
  uint64_t FProbeBudget;
  std::vector<TJob> FJobs;
  // Jobs by number: waiting for the grid points to reach their first (the
  // nearest on top), and probing until full.
  std::priority_queue<std::pair<int64_t, size_t>, std::vector<std::pair<int64_t, size_t>>, std::greater<>> FWaiting;
  std::vector<size_t> FActive;
  std::vector<size_t> FFound;
  uint64_t FProbes = 0;
  size_t FCandidates = 0;
  uint64_t FReach = 0;
};

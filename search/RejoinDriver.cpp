#include "RejoinDriver.h"

#include <algorithm>
#include <map>

#include "MessagePump.h"

namespace {
// The sweep's reader holds this much of the volume at a time.
constexpr uint32_t SweepHold = 1u << 20;
// Candidates are probed through a reader holding this much: a probe reads a
// frame header or a few samples' first bytes.
constexpr uint32_t ProbeHold = 64 * 1024;
// Probes of all sweeps together, at the least (small volumes).
constexpr uint64_t FewestProbes = 1u << 20;
}  // namespace

// One torn file's part in the sweep: its split points, the grid points in
// reach of them, and the candidates that passed the probe.
struct TRejoinDriver::TSweep {
  size_t Index = 0;
  std::vector<int64_t> Splits;
  int64_t From = 0, To = 0;
  uint64_t Reach = 0;
  std::vector<TJoinCandidate> Candidates;  // in the order found, MostJoins at most
  bool Full = false;
};

TRejoinDriver::TRejoinDriver(TDiskBuffer& Buffer, const TAllocationGrid& Grid,
                             std::vector<std::unique_ptr<TTornFile>> Torn, const TStopRequest* Stop, TProgress Progress)
    : FBuffer(Buffer), FGrid(Grid), FStop(Stop), FProgress(std::move(Progress)) {
  for (auto& file : Torn) FTorn.push_back({std::move(file)});
  FStartBytes = FBuffer.BytesCopiedOut();
  const auto volumeBytes = static_cast<uint64_t>(VolumeEnd());
  FBudgetBytes = BudgetVolumes * volumeBytes + BudgetExtraBytes;
  FBudgetUnits = volumeBytes + BudgetExtraUnits;
}

bool TRejoinDriver::StopRequested() const {
  if (FStop != nullptr && FStop->Requested()) {
    FFigures.Stopped = true;
    return true;
  }
  if (FBuffer.BytesCopiedOut() - FStartBytes > FBudgetBytes || FUnits > FBudgetUnits) {
    FFigures.OutOfBudget = true;
    return true;
  }
  return false;
}

bool TRejoinDriver::Afford(uint64_t Units) {
  FUnits += Units;
  return !StopRequested();
}

void TRejoinDriver::Report() {
  ProcessMessages();
  if (FProgress) FProgress(std::min<uint64_t>(FDone, FTorn.size()), FTorn.size());
}

void TRejoinDriver::IndexFile(const TFileFound& Found) {
  for (const TFragment& piece : Pieces(Found))
    FIndex.Add(piece.StartByte, piece.StartByte + static_cast<int64_t>(piece.Length), -1, Found.Proved);
}

void TRejoinDriver::IndexTorn(size_t Index) {
  // What another torn file's gap may see of this one: its pieces up to where
  // it may break.
  const TTornFile& torn = *FTorn[Index].File;
  if (torn.Listed) return;  // its listed file stands for it
  for (size_t i = 0; i < torn.Pieces.size(); ++i) {
    const TFragment& piece = torn.Pieces[i];
    const int64_t end = i + 1 < torn.Pieces.size() ? piece.StartByte + static_cast<int64_t>(piece.Length)
                                                   : torn.SplitFrom;
    FIndex.Add(piece.StartByte, end, static_cast<int64_t>(Index), false);
  }
}

TRecoveredFiles TRejoinDriver::Run(const TRecoveredFiles& Listed) {
  FFiles = Listed;
  for (size_t i = 0; i < FFiles.size(); ++i) {
    IndexFile(FFiles[i]);
    FListedAt.emplace(FFiles[i].StartByte, i);
  }
  for (size_t i = 0; i < FTorn.size(); ++i) IndexTorn(i);
  FFigures.Torn = FTorn.size();
  for (int round = 0; round < MostRounds && !StopRequested(); ++round) {
    const uint64_t rebuiltBefore = FFigures.Rebuilt;
    FDone = 0;
    std::vector<size_t> pending;
    for (size_t i = 0; i < FTorn.size() && !StopRequested(); ++i) {
      ++FDone;
      if (FTorn[i].Resolved) continue;
      Report();
      if (!FTorn[i].File->Prepare(*this)) continue;
      if (TryHints(i) || TryFileInGap(i)) continue;
      if (FTorn[i].File->SearchesUnknownGaps()) pending.push_back(i);
      else FTorn[i].File->Forget();
    }
    Sweep(pending);
    for (const size_t i : pending) FTorn[i].File->Forget();
    if (FFigures.Rebuilt == rebuiltBefore) break;
  }
  FDone = FTorn.size();
  Report();
  return Finish();
}

bool TRejoinDriver::Take(size_t Index, const TJoinCandidate& Candidate) {
  ++FFigures.Joins;
  ++FTorn[Index].Joins;
  return TakeJoin(Index, FTorn[Index].File->Join(*this, Candidate.Split, Candidate.Tail));
}

bool TRejoinDriver::TakeJoin(size_t Index, TJoin Join) {
  switch (Join.Kind) {
    case TJoin::Refused:
      return false;
    case TJoin::Complete:
      AddRebuilt(Index, Join.File);
      return true;
    case TJoin::TornAgain: {
      // One piece more, torn again further on: searched on from there.
      if (Join.Next == nullptr || Join.Next->Pieces.size() > MostPieces) return false;
      FTorn[Index].File->Forget();
      FTorn[Index].File = std::move(Join.Next);
      FTorn[Index].MarkedSplit = -1;
      IndexTorn(Index);
      TTornFile& next = *FTorn[Index].File;
      if (!next.Prepare(*this)) return true;
      if (TryHints(Index) || TryFileInGap(Index)) return true;
      if (next.SearchesUnknownGaps()) Sweep({Index});
      return true;
    }
  }
  return false;
}

void TRejoinDriver::AddRebuilt(size_t Index, const TFileFound& Rebuilt) {
  TTornFile& torn = *FTorn[Index].File;
  // A listed stream that turned out torn gives way.
  const auto listed = torn.Listed ? FListedAt.find(Rebuilt.StartByte) : FListedAt.end();
  if (listed != FListedAt.end()) FFiles[listed->second] = Rebuilt;
  else FFiles.push_back(Rebuilt);
  IndexFile(Rebuilt);
  FTorn[Index].Resolved = true;
  ++FFigures.Rebuilt;
}

bool TRejoinDriver::TryHints(size_t Index) {
  for (const TJoinCandidate& candidate : FTorn[Index].File->Hints(*this)) {
    if (StopRequested()) return false;
    if (Take(Index, candidate)) return true;
  }
  return false;
}

bool TRejoinDriver::TryFileInGap(size_t Index) {
  // R14.1: a file found where the head breaks marks the split and the gap.
  TTornFile& torn = *FTorn[Index].File;
  const TExtentIndex::TExtent* first = FIndex.FirstStartingIn(torn.SplitFrom, torn.SplitTo, static_cast<int64_t>(Index));
  if (first == nullptr) return false;
  const int64_t split = first->Start;
  FTorn[Index].MarkedSplit = split;
  const int64_t gapEnd = FIndex.GapEnd(*first, [&](int64_t At) { return FGrid.NextAtOrAfter(At); });
  TFileBytes image(FBuffer, {TFragment{0, static_cast<uint64_t>(VolumeEnd())}}, ProbeHold, TFileBytes::OwnMemory);
  int tried = 0;
  for (int64_t tail = FGrid.NextAtOrAfter(gapEnd); tail <= gapEnd + NearTail && tried < MostNearTails;
       tail += FGrid.UnitAt(tail), ++tried) {
    if (StopRequested()) return false;
    ProcessMessages();
    if (FIndex.InsideProved(tail)) continue;
    if (!torn.Probe(image, split, tail)) continue;
    if (Take(Index, {split, tail})) return true;
    if (FTorn[Index].Joins >= MostJoins) return false;
  }
  // The file found there may be only the gap's first part, with bytes
  // nothing recognises (a deleted photo) behind it: the sweep goes on from
  // this split.
  return false;
}

void TRejoinDriver::Sweep(const std::vector<size_t>& Pending) {
  const int64_t volumeEnd = VolumeEnd();
  std::vector<TSweep> jobs;
  for (const size_t i : Pending) {
    if (FTorn[i].Resolved) continue;
    TTornFile& torn = *FTorn[i].File;
    TSweep job;
    job.Index = i;
    // A split a file in the gap fixed stays the split.
    job.Splits = FTorn[i].MarkedSplit >= 0 ? std::vector<int64_t>{FTorn[i].MarkedSplit} : torn.Splits(FGrid);
    if (job.Splits.empty()) continue;
    job.From = FGrid.NextAtOrAfter(job.Splits.front() + 1);
    job.To = std::min(job.Splits.back() + FarTail, volumeEnd);
    if (job.To <= job.From) continue;
    for (const int64_t split : job.Splits) job.Reach = std::max(job.Reach, torn.ProbeReach(split));
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) return;
  std::sort(jobs.begin(), jobs.end(), [](const TSweep& A, const TSweep& B) { return A.From < B.From; });

  const uint64_t probeBudget =
      std::max(FewestProbes, ProbesPerGridPoint * static_cast<uint64_t>(FBuffer.TotalSectors()));
  TFileBytes image(FBuffer, {TFragment{0, static_cast<uint64_t>(volumeEnd)}}, SweepHold, TFileBytes::OwnMemory);
  std::vector<TSweep*> active;
  size_t next = 0;
  int64_t g = jobs.front().From;
  int64_t reported = g;
  while (!StopRequested()) {
    while (next < jobs.size() && jobs[next].From <= g) active.push_back(&jobs[next++]);
    std::erase_if(active, [&](const TSweep* Job) { return Job->To < g || Job->Full; });
    if (active.empty()) {
      if (next == jobs.size()) break;
      g = jobs[next].From;
      continue;
    }
    // No other file's piece lies inside a proved one: its grid points are
    // passed over unread.
    int64_t provedEnd = 0;
    if (FIndex.InsideProved(g, &provedEnd)) {
      g = FGrid.NextAtOrAfter(provedEnd);
      continue;
    }
    uint64_t reach = 0;
    for (const TSweep* job : active) reach = std::max(reach, job->Reach);
    image.Prefetch(static_cast<uint64_t>(g), std::min<uint64_t>(reach, SweepHold));
    for (TSweep* job : active) {
      TTornFile& torn = *FTorn[job->Index].File;
      for (const int64_t split : job->Splits) {
        if (g <= split) continue;
        ++FFigures.Probes;
        if (!torn.Probe(image, split, g)) continue;
        job->Candidates.push_back({split, g});
        // Enough to check: the search for this file ends here.
        if (job->Candidates.size() + FTorn[job->Index].Joins >= MostJoins) {
          job->Full = true;
          break;
        }
      }
    }
    if (FFigures.Probes > probeBudget) {
      FFigures.OutOfBudget = true;
      break;
    }
    if (g - reported >= (int64_t{1} << 20)) {
      reported = g;
      Report();
    }
    g += FGrid.UnitAt(g);
  }

  // The candidates, each checked whole, in the order found.
  for (TSweep& job : jobs) {
    if (job.Candidates.empty() || FTorn[job.Index].Resolved) continue;
    TTornFile& torn = *FTorn[job.Index].File;
    if (!torn.NeedsUniqueJoin()) {
      for (const TJoinCandidate& candidate : job.Candidates) {
        if (StopRequested()) return;
        if (Take(job.Index, candidate)) break;
      }
      continue;
    }
    TJoin only;
    int valid = 0;
    for (const TJoinCandidate& candidate : job.Candidates) {
      if (StopRequested()) return;
      ++FFigures.Joins;
      ++FTorn[job.Index].Joins;
      TJoin join = torn.Join(*this, candidate.Split, candidate.Tail);
      if (join.Kind == TJoin::Refused) continue;
      if (++valid == 1) only = std::move(join);
      else break;
    }
    if (valid == 1) TakeJoin(job.Index, std::move(only));
  }
}

TRecoveredFiles TRejoinDriver::Finish() {
  // Heads whose rest was not found, as their format reports them (R15).
  for (const TEntry& entry : FTorn)
    if (!entry.Resolved && !entry.File->Listed && !entry.File->Partial.FileType.Extension.empty())
      FFiles.push_back(entry.File->Partial);
  // What was found inside a rebuilt file's pieces is a part of it.
  std::map<int64_t, int64_t> pieces;
  for (const TFileFound& found : FFiles)
    if (found.Status == TFoundStatus::Rebuilt)
      for (const TFragment& piece : found.Fragments)
        pieces[piece.StartByte] = std::max(pieces[piece.StartByte], piece.StartByte + static_cast<int64_t>(piece.Length));
  std::erase_if(FFiles, [&](const TFileFound& Found) {
    if (Found.Status == TFoundStatus::Rebuilt) return false;
    auto it = pieces.upper_bound(Found.StartByte);
    if (it == pieces.begin()) return false;
    --it;
    return Found.StartByte < it->second;
  });
  std::stable_sort(FFiles.begin(), FFiles.end(),
                   [](const TFileFound& A, const TFileFound& B) { return A.StartByte < B.StartByte; });
  return FFiles;
}

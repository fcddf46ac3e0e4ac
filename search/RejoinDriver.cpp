#include "RejoinDriver.h"

#include <algorithm>

#include "MessagePump.h"
#include "TailSweep.h"

namespace {
// The sweep's reader holds this much of the volume at a time.
constexpr uint32_t SweepHold = 1u << 20;
// Candidates are probed through a reader holding this much: a probe reads a
// frame header or a few samples' first bytes.
constexpr uint32_t ProbeHold = 64 * 1024;
// Probes of a sweep, at the least (small volumes).
constexpr uint64_t FewestProbes = 1u << 20;

// A file system stores each cluster of a file once: pieces that lie over
// one another are no file's (a tail found inside the file's own head, where
// its own frames go on, would play a stretch of it twice).
bool PiecesApart(std::vector<TFragment> Pieces) {
  std::sort(Pieces.begin(), Pieces.end(), [](const TFragment& A, const TFragment& B) { return A.StartByte < B.StartByte; });
  for (size_t i = 1; i < Pieces.size(); ++i)
    if (Pieces[i - 1].Length > static_cast<uint64_t>(Pieces[i].StartByte - Pieces[i - 1].StartByte)) return false;
  return true;
}
}  // namespace

TRejoinDriver::TRejoinDriver(TDiskBuffer& Buffer, const TAllocationGrid& Grid,
                             std::vector<std::unique_ptr<TTornFile>> Torn, const TStopRequest* Stop, TProgress Progress)
    : FBuffer(Buffer), FGrid(Grid), FStop(Stop), FProgress(std::move(Progress)) {
  for (auto& file : Torn) {
    FTorn.push_back({std::move(file)});
    FTorn.back().Group = FTorn.size() - 1;
  }
  FCount = FTorn.size();
  FFirstPass.resize(FTorn.size());
  FStartBytes = FBuffer.BytesCopiedOut();
  const auto volumeBytes = static_cast<uint64_t>(VolumeEnd());
  FBudgetBytes = BudgetVolumes * volumeBytes + BudgetExtraBytes;
  FBudgetUnits = volumeBytes + BudgetExtraUnits;
}

void TRejoinDriver::SetFirstPassSearch(std::vector<std::optional<std::vector<TJoinCandidate>>> Candidates,
                                       std::vector<std::pair<int64_t, int64_t>> Jumped) {
  FFirstPass = std::move(Candidates);
  FFirstPass.resize(FTorn.size());
  FJumped = std::move(Jumped);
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

int64_t TRejoinDriver::NextHeadStart(int64_t At) const {
  const auto next = std::upper_bound(FHeadStarts.begin(), FHeadStarts.end(), At);
  return next == FHeadStarts.end() ? INT64_MAX : *next;
}

void TRejoinDriver::Report() {
  ProcessMessages();
  if (FProgress) FProgress(std::min<uint64_t>(FDone, FCount), FCount);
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
  for (const TFileFound& found : FFiles)
    if (found.Note != HeadMissing) FHeadStarts.push_back(found.StartByte);
  for (const TEntry& entry : FTorn) {
    const TFileFound& partial = entry.File->Partial;
    if (!partial.FileType.Extension.empty() && partial.Note != HeadMissing) FHeadStarts.push_back(entry.File->Start());
  }
  std::sort(FHeadStarts.begin(), FHeadStarts.end());
  FFigures.Torn = FTorn.size();
  for (int round = 0; round < MostRounds && !StopRequested(); ++round) {
    const uint64_t rebuiltBefore = FFigures.Rebuilt;
    std::vector<size_t> all;
    for (size_t i = 0; i < FTorn.size() && !StopRequested(); ++i) {
      // The first round goes through them all; the later ones only retry.
      if (round == 0) ++FDone;
      if (FTorn[i].Resolved) continue;
      Report();
      all.push_back(i);
    }
    // Bytes nothing recognised are searched once: the first pass and the
    // sweep behind it looked at every grid point in reach.
    Search(all, round == 0);
    ContinueTornAgain();
    if (FFigures.Rebuilt == rebuiltBefore) break;
  }
  FDone = FCount;
  Report();
  return Finish();
}

void TRejoinDriver::Search(const std::vector<size_t>& Files, bool SweepUnknownGaps) {
  std::vector<size_t> pending;
  for (const size_t i : Files) {
    if (StopRequested()) break;
    if (FTorn[i].Resolved || !FTorn[i].File->Prepare(*this)) continue;
    if (TryHints(i) || TryFileInGap(i)) continue;
    if (SweepUnknownGaps && FTorn[i].File->SearchesUnknownGaps()) pending.push_back(i);
    else FTorn[i].File->Forget();
  }
  SearchUnknownGaps(pending);
  for (const size_t i : pending) FTorn[i].File->Forget();
}

void TRejoinDriver::ContinueTornAgain() {
  // The files a join left torn further on are searched on together, a
  // piece at a time: one sweep of the volume serves all that broke off at
  // the same depth, where one per file would read the volume once each.
  for (size_t depth = 0; !FTornAgain.empty() && depth < MostPieces && !StopRequested(); ++depth) {
    std::vector<size_t> batch = std::move(FTornAgain);
    FTornAgain.clear();
    std::sort(batch.begin(), batch.end());
    batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
    Search(batch, true);
  }
  FTornAgain.clear();
}

TJoin TRejoinDriver::TryJoin(size_t Index, const TJoinCandidate& Candidate) {
  TTornFile& torn = *FTorn[Index].File;
  std::vector<TFragment> head = torn.JoinedPieces(Candidate.Split, Candidate.Tail);
  head.back().Length = 1;
  if (!PiecesApart(std::move(head))) return TJoin::Refuse();
  ++FFigures.Joins;
  ++FTorn[Index].Joins;
  TJoin join = torn.Join(*this, Candidate.Split, Candidate.Tail);
  const bool apart = join.Kind == TJoin::Complete ? PiecesApart(Pieces(join.File))
                     : join.Kind == TJoin::TornAgain ? join.Next != nullptr && PiecesApart(join.Next->Pieces)
                                                      : true;
  return apart ? std::move(join) : TJoin::Refuse();
}

bool TRejoinDriver::Take(size_t Index, const TJoinCandidate& Candidate) { return TakeJoin(Index, TryJoin(Index, Candidate)); }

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
      // Searched on with the others torn again (ContinueTornAgain).
      FTorn[Index].File->Forget();
      FTorn[Index].File = std::move(Join.Next);
      FTorn[Index].MarkedSplit = -1;
      ++FTorn[Index].Generation;
      FFirstPass[Index].reset();
      IndexTorn(Index);
      FTornAgain.push_back(Index);
      return true;
    }
  }
  return false;
}

void TRejoinDriver::Branch(size_t Index, std::vector<TJoin> Ways) {
  // Each way but the first is searched on as a torn file of its own, in the
  // same group; the first of the group to complete stands for the song (its
  // end proves every join on its way) and the others are dropped.
  const size_t group = FTorn[Index].Group;
  for (size_t w = 1; w < Ways.size(); ++w) {
    if (FWays.count(group) + 1 >= MostWaysInAll) break;
    TEntry way{std::move(Ways[w].Next)};
    way.Group = group;
    FWays.emplace(group, FTorn.size());
    FTornAgain.push_back(FTorn.size());
    FTorn.push_back(std::move(way));
    FFirstPass.emplace_back();
  }
  TakeJoin(Index, std::move(Ways.front()));
}

void TRejoinDriver::AddRebuilt(size_t Index, const TFileFound& Rebuilt) {
  // A listed stream that turned out torn gives way.
  const auto listed = FTorn[Index].File->Listed ? FListedAt.find(Rebuilt.StartByte) : FListedAt.end();
  if (listed != FListedAt.end()) FFiles[listed->second] = Rebuilt;
  else FFiles.push_back(Rebuilt);
  IndexFile(Rebuilt);
  ++FFigures.Rebuilt;
  // The song's other ways are dropped.
  const size_t group = FTorn[Index].Group;
  auto [from, to] = FWays.equal_range(group);
  std::vector<size_t> drop{group};
  for (; from != to; ++from) drop.push_back(from->second);
  for (const size_t i : drop)
    if (i != Index && !FTorn[i].Resolved) {
      FTorn[i].File->Forget();
      FTorn[i].Resolved = true;
    }
  FTorn[Index].Resolved = true;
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
  const TExtentIndex::TExtent* first = FIndex.FirstStartingIn(torn.SplitFrom, torn.SplitTo, static_cast<int64_t>(FTorn[Index].Group));
  if (first == nullptr) return false;
  const int64_t split = first->Start;
  FTorn[Index].MarkedSplit = split;
  const int64_t gapEnd = FIndex.GapEnd(*first, [&](int64_t At) { return FGrid.NextAtOrAfter(At); });
  TFileBytes image(FBuffer, {TFragment{0, static_cast<uint64_t>(VolumeEnd())}}, ProbeHold, TFileBytes::OwnMemory);
  const bool unprovedOnlyWhenUnique = torn.GapJoinUnprovedMustBeUnique();
  const int64_t rightBehind = FGrid.NextAtOrAfter(gapEnd);
  // A tail further on skips clusters the file's checks may not cover; its
  // pieces may hold another file's bytes, so they prove no place its.
  auto noteSkip = [&](TJoin& Join, int64_t Tail) {
    if (Join.Kind != TJoin::Complete || Tail == rightBehind || Join.HeaderChecked || torn.SkippedGapNote() == nullptr)
      return;
    Join.File.Status = TFoundStatus::Partial;
    Join.File.Note = torn.SkippedGapNote();
    Join.File.Proved = false;
  };
  TJoin unproved;
  int unprovedJoins = 0;
  int tried = 0;
  for (int64_t tail = rightBehind; tail <= gapEnd + NearTail && tried < MostNearTails;
       tail += FGrid.UnitAt(tail), ++tried) {
    if (StopRequested()) return false;
    ProcessMessages();
    if (FIndex.InsideProved(tail)) continue;
    if (!torn.Probe(image, split, tail)) continue;
    if (!unprovedOnlyWhenUnique) {
      if (Take(Index, {split, tail})) return true;
    } else if (TJoin join = TryJoin(Index, {split, tail}); join.Kind == TJoin::Complete && join.File.Proved) {
      noteSkip(join, tail);
      return TakeJoin(Index, std::move(join));
    } else if (join.Kind != TJoin::Refused && ++unprovedJoins == 1) {
      noteSkip(join, tail);
      unproved = std::move(join);
    }
    if (FTorn[Index].Joins >= MostJoins) return false;
  }
  if (unprovedJoins == 1 && TakeJoin(Index, std::move(unproved))) return true;
  // The file found there may be only the gap's first part, with bytes
  // nothing recognises (a deleted photo) behind it: searched on from this
  // split, by the sweep where the format searches such gaps, else here as
  // far as it can prove a tail.
  const int64_t reach = std::min(gapEnd + torn.FarTailReach(), VolumeEnd());
  int64_t tail = FGrid.NextAtOrAfter(gapEnd + NearTail + 1);
  for (; tail < reach; tail += FGrid.UnitAt(tail)) {
    if (StopRequested() || FTorn[Index].Joins >= MostJoins) return false;
    int64_t provedEnd = 0;
    while (tail < reach && FIndex.InsideProved(tail, &provedEnd))
      tail = std::max(FGrid.NextAtOrAfter(provedEnd), tail + FGrid.UnitAt(tail));
    if (tail >= reach) break;
    ProcessMessages();
    ++FFigures.Probes;
    if (!torn.Probe(image, split, tail)) continue;
    TJoin join = TryJoin(Index, {split, tail});
    if (join.Kind == TJoin::Complete && !join.File.Proved) continue;  // that far, only a proved join
    noteSkip(join, tail);
    if (TakeJoin(Index, std::move(join))) return true;
  }
  return false;
}

void TRejoinDriver::Sweep(TTailSweep& Search, const std::vector<std::pair<int64_t, int64_t>>& Ranges,
                          bool CheckAsFound) {
  TFileBytes image(FBuffer, {TFragment{0, static_cast<uint64_t>(VolumeEnd())}}, SweepHold, TFileBytes::OwnMemory);
  std::vector<std::optional<TCandidateCheck>> checks(CheckAsFound ? Search.Jobs().size() : 0);
  auto checkFound = [&] {
    for (const size_t number : Search.FoundAt()) {
      TTailSweep::TJob& job = Search.Jobs()[number];
      std::optional<TCandidateCheck>& check = checks[number];
      if (!check) check.emplace(*this, job.Index);
      bool decided = false;
      while (!decided && check->Offered < job.Candidates.size())
        decided = check->Offer(job.Candidates[check->Offered++]);
      if (!decided) continue;
      // Taken or torn again, its file may be another now: probed no more.
      Search.Drop(number);
      check->Finish();
    }
  };
  int64_t reported = 0;
  for (const auto& [from, to] : Ranges) {
    int64_t g = FGrid.NextAtOrAfter(from);
    while (g < to && Search.Searching() && !StopRequested()) {
      if (!Search.Probing() && Search.NextFrom() > g) {
        g = FGrid.NextAtOrAfter(Search.NextFrom());
        continue;
      }
      // No other file's piece lies inside a proved one: its grid points are
      // passed over unread.
      int64_t provedEnd = 0;
      if (FIndex.InsideProved(g, &provedEnd)) {
        g = FGrid.NextAtOrAfter(provedEnd);
        continue;
      }
      const int64_t behind = std::min<int64_t>(g, TTailSweep::LookBehind);
      image.Prefetch(static_cast<uint64_t>(g - behind), Search.Reach() + static_cast<uint64_t>(behind));
      Search.ProbeAt(g, image);
      if (CheckAsFound) checkFound();
      if (g - reported >= (int64_t{1} << 20)) {
        reported = g;
        Report();
      }
      g += FGrid.UnitAt(g);
    }
  }
  FFigures.Probes += Search.Probes();
  if (Search.OutOfBudget()) FFigures.OutOfBudget = true;
  // The jobs not yet decided, in the order they were added (Finish does
  // nothing a second time).
  for (std::optional<TCandidateCheck>& check : checks)
    if (check) check->Finish();
}

std::vector<int64_t> TRejoinDriver::SplitsOf(const TEntry& Entry) const {
  // A split a file in the gap fixed stays the split.
  return Entry.MarkedSplit >= 0 ? std::vector<int64_t>{Entry.MarkedSplit} : Entry.File->Splits(FGrid);
}

void TRejoinDriver::SearchUnknownGaps(const std::vector<size_t>& Pending) {
  // What the first pass jumped over unproved is swept for the files it
  // searched for; the whole volume behind them for the others.
  const uint64_t probeBudget =
      std::max(FewestProbes, ProbesPerGridPoint * static_cast<uint64_t>(FBuffer.TotalSectors()));
  TTailSweep jumped(FGrid, probeBudget), whole(FGrid, probeBudget), parts(FGrid, probeBudget);
  std::vector<std::vector<TJoinCandidate>> candidates(FTorn.size());
  // A file torn again by a join here is searched on in the next batch.
  std::vector<uint32_t> generation(Pending.size());
  for (size_t k = 0; k < Pending.size(); ++k) generation[k] = FTorn[Pending[k]].Generation;
  for (const size_t i : Pending) {
    TEntry& entry = FTorn[i];
    if (entry.Resolved) continue;
    std::vector<int64_t> splits = SplitsOf(entry);
    if (entry.File->RestIsAFoundPart()) {
      parts.AddAnywhere(i, *entry.File, std::move(splits));
    } else if (FFirstPass[i].has_value()) {
      for (const TJoinCandidate& candidate : *FFirstPass[i])
        if (entry.MarkedSplit < 0 || candidate.Split == entry.MarkedSplit) candidates[i].push_back(candidate);
      jumped.Add(i, *entry.File, std::move(splits));
    } else {
      whole.Add(i, *entry.File, std::move(splits));
    }
  }
  Sweep(jumped, FJumped);
  // The whole volume's candidates are all the sweep's: checked as found, so
  // that a file whose rest turns up early is swept for no further.
  Sweep(whole, {{0, VolumeEnd()}}, true);
  if (!parts.Jobs().empty()) Sweep(parts, WhereRestsBegin(), true);
  for (TTailSweep::TJob& job : jumped.Jobs())
    candidates[job.Index].insert(candidates[job.Index].end(), job.Candidates.begin(), job.Candidates.end());
  CheckAll(Pending, candidates);

  // Those still torn: their rest may lie before the split, where a file
  // system that ran out of room at the volume's end went on, or filled a hole
  // it had passed. Swept once, as far as the last of their splits.
  TTailSweep behind(FGrid, probeBudget);
  int64_t furthest = 0;
  for (size_t k = 0; k < Pending.size(); ++k) {
    const size_t i = Pending[k];
    candidates[i].clear();
    if (FTorn[i].Resolved || FTorn[i].Generation != generation[k] || FTorn[i].File->RestIsAFoundPart()) continue;
    const std::vector<int64_t> splits = SplitsOf(FTorn[i]);
    if (behind.AddBehind(i, *FTorn[i].File, splits)) furthest = std::max(furthest, splits.front());
  }
  if (furthest == 0) return;
  Sweep(behind, {{0, furthest}}, true);
}

std::vector<std::pair<int64_t, int64_t>> TRejoinDriver::WhereRestsBegin() const {
  // A part found whose head is missing is listed from a frame a little
  // inside its piece (its first frames may be taken for the end of the file
  // before it): the grid points a few KiB before it are looked at too.
  constexpr int64_t LookBack = 4096;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const TFileFound& found : FFiles)
    if (found.Note == HeadMissing)
      ranges.emplace_back(FGrid.LastAtOrBefore(std::max<int64_t>(found.StartByte - LookBack, 0)), found.StartByte + 1);
  for (const int64_t place : FRestPlaces) ranges.emplace_back(place, place + 1);
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& range : ranges) {
    if (merged.empty() || range.first > merged.back().second) merged.push_back(range);
    else merged.back().second = std::max(merged.back().second, range.second);
  }
  return merged;
}

void TRejoinDriver::CheckAll(const std::vector<size_t>& Pending, std::vector<std::vector<TJoinCandidate>>& Candidates) {
  // The candidates of each file, each checked whole, in the order of their
  // places on the volume.
  for (const size_t i : Pending) {
    std::vector<TJoinCandidate>& list = Candidates[i];
    if (list.empty() || FTorn[i].Resolved) continue;
    std::sort(list.begin(), list.end(), [](const TJoinCandidate& A, const TJoinCandidate& B) {
      return A.Tail != B.Tail ? A.Tail < B.Tail : A.Split < B.Split;
    });
    TCandidateCheck check(*this, i);
    for (const TJoinCandidate& candidate : list)
      if (check.Offer(candidate)) break;
    check.Finish();
  }
}

TRejoinDriver::TCandidateCheck::TCandidateCheck(TRejoinDriver& Driver, size_t Index)
    : FDriver(Driver),
      FIndex(Index),
      FLeft(MostJoins > Driver.FTorn[Index].Joins ? MostJoins - Driver.FTorn[Index].Joins : 0) {}

bool TRejoinDriver::TCandidateCheck::Offer(const TJoinCandidate& Candidate) {
  if (FDecided) return true;
  if (FLeft == 0 || FDriver.FTorn[FIndex].Resolved) return FDecided = true;
  --FLeft;
  if (FDriver.StopRequested()) {
    FStopped = true;
    return FDecided = true;
  }
  TTornFile& torn = *FDriver.FTorn[FIndex].File;
  if (!torn.NeedsUniqueJoin() && !torn.TornAgainNeedsUniqueJoin()) {
    // The first join that checks is taken, complete or going on.
    if (FDriver.Take(FIndex, Candidate)) FTaken = FDecided = true;
    return FDecided;
  }
  if (!torn.NeedsUniqueJoin()) {
    // A join that completes the file is taken at once. Joins that go on to a
    // further piece are proved only by the file's end: a few are each
    // searched on as a way of their own (Branch), more prove nothing.
    //
    // A tail inside a stretch a join from the same split tried walked is the
    // frames of that stretch met again further on (the chain locks onto the
    // same frames and comes to the same end), not another way on. From
    // another split it is not: a split a grid point further on with a tail a
    // grid point further on skips other bytes, and one of the two may be the
    // song's.
    if (std::any_of(FWalked.begin(), FWalked.end(), [&](const TWalked& Stretch) {
          return Candidate.Split == Stretch.Split && Candidate.Tail > Stretch.From && Candidate.Tail < Stretch.To;
        }))
      return false;
    // Too many go on already: only a join that completes the file may
    // still be taken, and the others need not be walked.
    if (FWays.size() > MostWays && !torn.MayComplete(FDriver, Candidate.Split, Candidate.Tail)) return false;
    TJoin join = FDriver.TryJoin(FIndex, Candidate);
    if (join.Kind == TJoin::Complete) {
      FDriver.TakeJoin(FIndex, std::move(join));
      return FTaken = FDecided = true;
    }
    if (join.WalkedTo > Candidate.Tail) FWalked.push_back({Candidate.Split, Candidate.Tail, join.WalkedTo});
    if (join.Kind != TJoin::TornAgain || join.Next == nullptr || FWays.size() > MostWays) return false;
    FWalked.push_back({Candidate.Split, Candidate.Tail, join.Next->SplitFrom});
    FWays.push_back(std::move(join));
    return false;
  }
  // Only a join no other candidate matches stands.
  TJoin join = FDriver.TryJoin(FIndex, Candidate);
  if (join.Kind == TJoin::Refused) return false;
  if (++FValid == 1) {
    FOnly = std::move(join);
    FLastAt = Candidate;
    return false;
  }
  // The same join but for where the split lies, a grid point later with its
  // tail a grid point later: the bytes between are the head's in the one,
  // those before the tail in the other, and either may be the song's. Where
  // the format lists such a file, the first is, as not confirmed, while the
  // twins run on from grid point to grid point (a few at most); any other
  // join still leaves none standing.
  static constexpr int MostTwins = 3;
  if (torn.TiedJoinsListedUnconfirmed() && FTwins < MostTwins && join.Kind == TJoin::Complete &&
      FOnly.Kind == TJoin::Complete && Candidate.Tail - Candidate.Split == FLastAt.Tail - FLastAt.Split &&
      Candidate.Split == FDriver.FGrid.NextAtOrAfter(FLastAt.Split + 1)) {
    ++FTwins;
    FLastAt = Candidate;
    return false;
  }
  return FDecided = true;
}

void TRejoinDriver::TCandidateCheck::Finish() {
  if (FStopped || FTaken || FDriver.FTorn[FIndex].Resolved) return;
  if (!FWays.empty() && FWays.size() <= MostWays) FDriver.Branch(FIndex, std::move(FWays));
  else if (FValid == 1 + FTwins) {
    if (FTwins > 0) {
      FOnly.File.Status = TFoundStatus::Partial;
      FOnly.File.Note = "join not confirmed";
      FOnly.File.Proved = false;
    }
    FDriver.TakeJoin(FIndex, std::move(FOnly));
  }
  FTaken = true;
}

TRecoveredFiles TRejoinDriver::Finish() {
  // Heads whose rest was not found, as their format reports them (R15); the
  // listed ones as their formats now say.
  for (size_t i = 0; i < FTorn.size(); ++i) {
    TEntry& entry = FTorn[i];
    // A song searched on several ways is reported once, as its first.
    if (entry.Resolved || entry.Group != i) continue;
    entry.File->Settle(*this, entry.MarkedSplit);
    const TFileFound& partial = entry.File->Partial;
    if (entry.File->Listed) {
      if (const auto listed = FListedAt.find(partial.StartByte); listed != FListedAt.end()) FFiles[listed->second] = partial;
    } else if (!partial.FileType.Extension.empty()) {
      FFiles.push_back(partial);
    }
  }
  // What was found inside a rebuilt file's pieces is a part of it. A part
  // whose head is missing lying wholly inside a later piece of a file joined
  // but not proved is listed with it already (not a file found with its
  // head there: the join may be the wrong one).
  std::map<int64_t, int64_t> rebuilt, joined;
  auto add = [](std::map<int64_t, int64_t>& Runs, const TFragment& Piece) {
    Runs[Piece.StartByte] = std::max(Runs[Piece.StartByte], Piece.StartByte + static_cast<int64_t>(Piece.Length));
  };
  // The run of Runs that holds At, if any: its end, else 0.
  auto endOfRunHolding = [](const std::map<int64_t, int64_t>& Runs, int64_t At) -> int64_t {
    auto it = Runs.upper_bound(At);
    return it != Runs.begin() && At < (--it)->second ? it->second : 0;
  };
  for (const TFileFound& found : FFiles) {
    if (found.Status == TFoundStatus::Rebuilt) {
      for (const TFragment& piece : found.Fragments) add(rebuilt, piece);
    } else if (found.Status == TFoundStatus::Partial && found.Fragments.size() >= 2) {
      for (size_t i = 1; i < found.Fragments.size(); ++i) add(joined, found.Fragments[i]);
    }
  }
  std::erase_if(FFiles, [&](const TFileFound& Found) {
    if (Found.Status == TFoundStatus::Rebuilt) return false;
    if (endOfRunHolding(rebuilt, Found.StartByte) > 0) return true;
    return Found.Note == HeadMissing && Found.Fragments.size() < 2 &&
           endOfRunHolding(joined, Found.StartByte) >= Found.StartByte + static_cast<int64_t>(Found.FileSize);
  });
  std::stable_sort(FFiles.begin(), FFiles.end(),
                   [](const TFileFound& A, const TFileFound& B) { return A.StartByte < B.StartByte; });
  return FFiles;
}

// The thorough search's second pass (R14, R15), the same for every format:
// each torn file is continued where a format can prove the join. First where
// the format itself knows a place (a movie box seen in passing), then behind
// a file found where the head breaks (that file marks the split and the gap;
// the continuation lies on the next grid points behind it, or, where the
// format can prove it, further on), then, for the
// formats that can prove a join of bytes nothing recognised, at the places
// the first pass's probes found, and those a sweep finds over what the first
// pass jumped over unproved; each candidate is checked whole.
// A join may leave the file torn again further on; it is then continued the
// same way, piece by piece. Files found inside a rebuilt file's pieces are
// its own and are dropped; heads whose rest is not found are reported as
// their format says (the playable part, or nothing).
//
// Every search is bounded: split points per zone, tails per gap, candidates
// per file, rounds, pieces, probes in all, and the bytes the pass may read;
// a stop request ends it within a second, keeping what was rebuilt.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "AllocationGrid.h"
#include "DiskBuffer.h"
#include "ExtentIndex.h"
#include "Globals.h"
#include "StopRequest.h"
#include "TailSweep.h"
#include "TornFile.h"

class TRejoinDriver : public TJoinContext {
 public:
  // Progress: the torn files dealt with so far, of all.
  using TProgress = std::function<void(uint64_t Done, uint64_t Total)>;

  TRejoinDriver(TDiskBuffer& Buffer, const TAllocationGrid& Grid, std::vector<std::unique_ptr<TTornFile>> Torn,
                const TStopRequest* Stop, TProgress Progress = {});
  // What the first pass found in its search over the grid points it visited
  // (nothing for the files it did not search for), and the stretches it
  // jumped over without proving them: these are swept again.
  void SetFirstPassSearch(std::vector<std::optional<std::vector<TJoinCandidate>>> Candidates,
                          std::vector<std::pair<int64_t, int64_t>> Jumped);
  // The cluster starts the first pass kept, in order, where a part whose
  // head is missing may begin (looked at for such parts after the pass):
  // where the rest of a file that RestIsAFoundPart is searched for too.
  void SetRestPlaces(std::vector<int64_t> Places) { FRestPlaces = std::move(Places); }

  // The files the first pass listed, in order, become the files found: the
  // rebuilt and partial ones added, pieces of rebuilt ones dropped, in order
  // of their first byte.
  TRecoveredFiles Run(const TRecoveredFiles& Listed);

  // What the pass did, for the figures.
  struct TFigures {
    uint64_t Torn = 0, Rebuilt = 0, Probes = 0, Joins = 0;
    bool Stopped = false;      // at the user's request
    bool OutOfBudget = false;  // it did all the work it may
  };
  const TFigures& Figures() const { return FFigures; }

  // How far a tail is looked for behind a file found in the gap. Behind a
  // head whose gap holds no file found, or none there, the sweep looks as far
  // as the volume goes: a file system fills a hole first and goes on at its
  // next free cluster, which may lie anywhere behind the files written since.
  static constexpr int64_t NearTail = 64 * 1024;
  static constexpr int MostNearTails = 256;
  // A tail may only be explained once another torn file is rebuilt (two
  // files interleaved): a few rounds.
  static constexpr int MostRounds = 4;
  // Joins checked whole for one torn file at most, near tails and sweep
  // together: media that make more
  // pass their probes are not proving anything.
  static constexpr size_t MostJoins = 256;
  // Joins that go on, of which each is searched on: an MP3's end proves
  // only the way it took, and with more than this many candidates going on
  // the frames prove too little to be worth following; and the ways of one
  // file at most, over all its pieces.
  static constexpr size_t MostWays = 3;
  static constexpr size_t MostWaysInAll = 8;
  // A file in more pieces than this is not continued further.
  static constexpr size_t MostPieces = 64;
  // The probes of all sweeps together: 64 per grid point of the volume, far
  // above what a card of songs needs, bounds a volume crafted to make every
  // grid point a candidate for thousands of heads.
  static constexpr uint64_t ProbesPerGridPoint = 64;
  // The bytes the pass may look at, read from the volume or not: four times
  // the volume and a little, where a card of songs needs about one volume's
  // worth; and the samples of tables it may walk besides, as many as the
  // volume's bytes and a little.
  static constexpr uint64_t BudgetVolumes = 4;
  static constexpr uint64_t BudgetExtraBytes = uint64_t{256} << 20;
  static constexpr uint64_t BudgetExtraUnits = uint64_t{16} << 20;

  // TJoinContext
  TDiskBuffer& Buffer() override { return FBuffer; }
  const TAllocationGrid& Grid() const override { return FGrid; }
  bool InsideCheckedFile(int64_t At, int64_t* End = nullptr) const override { return FIndex.InsideProved(At, End); }
  int64_t NextCheckedFile(int64_t At) const override { return FIndex.NextProvedStart(At); }
  int64_t NextHeadStart(int64_t At) const override;
  bool StopRequested() const override;
  bool Afford(uint64_t Units) override;

 private:
  struct TEntry {
    std::unique_ptr<TTornFile> File;
    bool Resolved = false;
    int64_t MarkedSplit = -1;  // a file in the gap fixed the split here
    size_t Joins = 0;
    uint32_t Generation = 0;  // joins that left it torn again
    size_t Group = 0;         // the torn file it is a way of (its own number for the first)
  };
  void IndexFile(const TFileFound& Found);
  void IndexTorn(size_t Index);
  // Prepares each file and tries its hints and a file in its gap; those
  // still torn are swept for where SweepUnknownGaps and their format allow.
  void Search(const std::vector<size_t>& Files, bool SweepUnknownGaps);
  void ContinueTornAgain();
  bool TryHints(size_t Index);
  bool TryFileInGap(size_t Index);
  // The split points to search from: the one a file in the gap fixed, else
  // the grid points in the zone.
  std::vector<int64_t> SplitsOf(const TEntry& Entry) const;
  void SearchUnknownGaps(const std::vector<size_t>& Pending);
  // Where the rest of a file that RestIsAFoundPart may begin, in order: the
  // stretches just before the parts found whose heads are missing, and the
  // rest places.
  std::vector<std::pair<int64_t, int64_t>> WhereRestsBegin() const;
  void CheckAll(const std::vector<size_t>& Pending, std::vector<std::vector<TJoinCandidate>>& Candidates);
  // Probes the grid points in Ranges for the sweep's jobs. CheckAsFound: each
  // candidate is checked as it is found (the job's candidates are all the
  // sweep's), and a file decided is swept for no further.
  void Sweep(TTailSweep& Search, const std::vector<std::pair<int64_t, int64_t>>& Ranges, bool CheckAsFound = false);

  // The candidates of one torn file, checked one by one in the order of
  // their places: a join that completes the file ends its search, and so
  // does a second join where only one may stand; joins that go on are kept
  // as ways until the last candidate is seen.
  class TCandidateCheck {
   public:
    TCandidateCheck(TRejoinDriver& Driver, size_t Index);
    // Checks the next candidate; true once no further one can change what
    // is taken (then Finish at once).
    bool Offer(const TJoinCandidate& Candidate);
    // After the last candidate: the ways found are searched on, or the one
    // join there is taken; nothing more after the first call.
    void Finish();
    size_t Offered = 0;  // of the candidates found for it

   private:
    struct TWalked {
      int64_t Split, From, To;
    };
    TRejoinDriver& FDriver;
    size_t FIndex;
    size_t FLeft;  // candidates it may still check (joins per file at most)
    bool FDecided = false;
    bool FStopped = false;
    bool FTaken = false;
    std::vector<TJoin> FWays;
    std::vector<TWalked> FWalked;  // the stretches the joins tried walked, from each split
    TJoin FOnly;
    TJoinCandidate FLastAt;  // the last valid join's place
    int FValid = 0;
    int FTwins = 0;  // valid joins that are the first's twins (TiedJoinsListedUnconfirmed)
  };
  // Checks the join; a complete one is taken, a torn-again one is searched on.
  bool TakeJoin(size_t Index, TJoin Join);
  // Takes the first of several joins that go on, and searches on from each
  // of the others as a further way of the same file.
  void Branch(size_t Index, std::vector<TJoin> Ways);
  bool Take(size_t Index, const TJoinCandidate& Candidate);
  // The torn file's join at Candidate, counted.
  TJoin TryJoin(size_t Index, const TJoinCandidate& Candidate);
  void AddRebuilt(size_t Index, const TFileFound& Rebuilt);
  TRecoveredFiles Finish();
  int64_t VolumeEnd() const { return FBuffer.TotalSectors() * FBuffer.SectorSize(); }
  void Report();

  TDiskBuffer& FBuffer;
  const TAllocationGrid& FGrid;
  std::vector<TEntry> FTorn;
  std::vector<std::optional<std::vector<TJoinCandidate>>> FFirstPass;
  std::vector<std::pair<int64_t, int64_t>> FJumped;
  const TStopRequest* FStop;
  TProgress FProgress;
  TExtentIndex FIndex;
  TRecoveredFiles FFiles;
  uint64_t FStartBytes = 0;  // the buffer's bytes copied out when the pass began
  uint64_t FBudgetBytes = 0;
  uint64_t FUnits = 0, FBudgetUnits = 0;
  uint64_t FDone = 0;
  std::vector<size_t> FTornAgain;  // torn again by a join, to be searched on
  std::multimap<size_t, size_t> FWays;  // a file's further ways, by the file's number
  size_t FCount = 0;                   // the torn files the pass was given
  std::map<int64_t, size_t> FListedAt;  // the listed files by their first byte
  std::vector<int64_t> FHeadStarts;     // where the files found with their heads begin, in order
  std::vector<int64_t> FRestPlaces;
  mutable TFigures FFigures;
};

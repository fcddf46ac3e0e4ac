// A way of recognising files: a recogniser of each format in the format
// list's order, asked at every sector start, and what the way does besides.
// The standard search is the standard recognisers and nothing more. The
// thorough search's recognisers may keep files whose structure broke off and
// look over every stretch of the volume as the scan passes it; at every grid
// point the scan visits, the torn files found before it are probed for their
// continuation there (TailSweep.h); after the scan, the torn files are
// rejoined (RejoinDriver.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "AllocationGrid.h"
#include "DiskBuffer.h"
#include "Globals.h"
#include "RejoinDriver.h"
#include "SectorRecogniser.h"
#include "StopRequest.h"
#include "TailSweep.h"

// The standard recognisers, or the thorough search (rules R1 to R15, set out
// in docs/thorough-search.md).
enum class TScanMode { Standard, Thorough };

class TRecognitionMode {
 public:
  TRecognitionMode(TScanMode Mode, TDiskBuffer& Buffer);
  ~TRecognitionMode();

  TScanMode Mode() const { return FMode; }
  // Called at every sector start the scan examines, before Judge: the
  // stretch from Offset on is looked over once by the recognisers that ask
  // for it, and the torn files found so far are probed here.
  void Visit(int64_t Offset) {
    if (!FExaminers.empty() && Offset >= FExaminedTo) ExamineFrom(Offset);
    if (FSweep != nullptr && FSweep->Searching()) Probe(Offset);
  }
  // The verdict of the first recogniser that says anything at Offset.
  TVerdict Judge(int64_t Offset);
  // Of the Sectors sector starts from Offset on, how many in a row, from the
  // first, the scan may pass over: no recogniser may begin at them (their
  // verdicts would all be no, at a cluster start also for a piece beginning
  // inside a file) and Visit has nothing to do there (no stretch to look
  // over begins, no grid point is probed). One view of them all, each
  // sector's first bytes tested in turn.
  uint64_t PassOver(int64_t Offset, uint64_t Sectors);
  // Keeps a torn file for the second pass; false when as many are kept as
  // may be (a crafted volume), and the file is let go.
  bool Keep(std::unique_ptr<TTornFile> Torn);
  // The same for a torn file found after the first pass: its continuation
  // is searched for in the second pass only.
  bool KeepLate(std::unique_ptr<TTornFile> Torn);
  // The scan went from one sector to [From, To) without examining the
  // sectors between: the bytes of a file found there, proved or not.
  void Jumped(int64_t From, int64_t To, bool Proved);

  // The second pass: the files found, from those the scan listed; any over
  // sectors that could not be read made partial (R20).
  TRecoveredFiles Finish(const TRecoveredFiles& Listed, const TStopRequest* Stop,
                         const TRejoinDriver::TProgress& Progress);
  // What the second pass did.
  const TRejoinDriver::TFigures& RejoinFigures() const { return FFigures; }

  // A card of songs holds a few hundred torn files, a disk of a quarter of a
  // million songs some thousands; this bounds a crafted volume's (each holds
  // half a KB or so of its walk: 15 MB).
  static constexpr size_t MostTorn = 25'000;
  // Cluster starts kept to be looked at for rests: one in every cluster of
  // 4 KiB of a 4 GiB card holding only songs nothing else recognised (8 MB).
  static constexpr size_t MostRestPlaces = 1u << 20;

 private:
  TRecoveredFiles Rejoin(const TRecoveredFiles& Listed, const TStopRequest* Stop,
                         const TRejoinDriver::TProgress& Progress);
  void ExamineFrom(int64_t Offset);
  // Where Visit next has something to do, from Offset on.
  int64_t NextVisit(int64_t Offset) const;
  void Probe(int64_t Offset);
  // Keeps the cluster start at Offset, whose first Size bytes are Look,
  // where a format may find a rest there, or Size is too few to tell.
  void KeepRestPlace(int64_t Offset, const uint8_t* Look, size_t Size);
  // Files with the rests of songs whose heads were lost, where they stand.
  TRecoveredFiles WithRests(TRecoveredFiles Files, const TStopRequest* Stop);

  TScanMode FMode;
  TDiskBuffer& FBuffer;
  std::vector<std::unique_ptr<TSectorRecogniser>> FRecognisers;
  std::vector<TSectorRecogniser*> FExaminers;
  int64_t FExaminedTo = 0;
  // The thorough search's: where pieces of files may begin, the torn files,
  // their search over the grid points the scan visits, and what it jumped
  // over unproved.
  std::unique_ptr<TAllocationGrid> FGrid;
  std::vector<std::unique_ptr<TTornFile>> FTorn;
  std::unique_ptr<TTailSweep> FSweep;
  std::unique_ptr<TFileBytes> FImage;
  std::vector<std::pair<int64_t, int64_t>> FJumped;
  // The cluster starts where a format may find the rest of a file whose
  // head was lost (MayBeginInside), in the order the scan passed them.
  std::vector<int64_t> FRestPlaces;
  TRejoinDriver::TFigures FFigures;
};

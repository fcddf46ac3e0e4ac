// The thorough search's second pass (R14, R15): each torn file is a head
// [S, S+F) and a tail [G, G+L-F) with F and G on the allocation grid and G
// behind the head. A file found where the head breaks marks the split and
// the gap; otherwise, for MP3s with a LAME CRC and MPEG-4 files, candidate
// splits and tails are probed with a few bytes and each join that passes is
// walked and checked whole. Joins no format proves are refused. Heads of MP3s
// whose tails are not found are reported as partial; files found inside a
// rebuilt file's tail are its own pieces and are dropped.
#pragma once

#include <cstdint>

#include "AllocationGrid.h"
#include "DiskBuffer.h"
#include "Globals.h"
#include "ThoroughSearch.h"

class TReassembly {
 public:
  TReassembly(TDiskBuffer& Buffer, const TAllocationGrid& Grid, TThoroughFinds& Finds)
      : FBuffer(Buffer), FGrid(Grid), FFinds(Finds) {}

  // The files the first pass listed, in order, become the files found: the
  // rebuilt and partial ones added, pieces of rebuilt ones dropped, in order
  // of their first byte.
  TRecoveredFiles Run(const TRecoveredFiles& Listed);

  // How far a tail is looked for behind a file found in the gap, and behind
  // a head whose gap holds no file found.
  static constexpr int64_t NearTail = 64 * 1024;
  static constexpr int MostNearTails = 256;
  static constexpr int64_t FarTail = int64_t{32} << 20;
  static constexpr int MostRounds = 4;

 private:
  struct TExtent {
    int64_t Start, End;
  };
  bool RebuildMp3(TTornMp3& Torn, TFileFound& Rebuilt);
  bool RebuildMp4(TTornMp4& Torn, TFileFound& Rebuilt);
  bool JoinMp3(const TTornMp3& Torn, int64_t Split, int64_t Tail, bool RequireTag, TFileFound& Rebuilt);
  bool JoinMp4(const TTornMp4& Torn, int64_t Split, int64_t Tail, TFileFound& Rebuilt);
  // The first file (listed, rebuilt, or the head of another torn file) that
  // begins in [From, To], and where the gap behind it ends.
  bool FileInZone(int64_t From, int64_t To, int64_t Self, int64_t& Split, int64_t& GapEnd) const;
  bool InsideWhole(int64_t At) const;
  int64_t VolumeEnd() const { return FBuffer.TotalSectors() * FBuffer.SectorSize(); }
  std::vector<TExtent> Starts() const;

  TDiskBuffer& FBuffer;
  const TAllocationGrid& FGrid;
  TThoroughFinds& FFinds;
  TRecoveredFiles FFiles;  // listed and rebuilt so far
};

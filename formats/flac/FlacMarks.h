// Where torn FLAC streams may go on. A frame's bytes cannot be told from
// other bytes by a probe at a grid point: only its header can, and the header
// of the frame behind the torn one lies somewhere within a frame's length of
// the tail. So the volume is looked over for frame headers numbered as a torn
// stream waits for (the scan passes each stretch once; the volumes' other
// parts once more when the rejoining pass asks), and each one seen is a mark
// that fixes where the tail may begin. The rejoining pass's look over the
// volume keeps every frame header it sees outside checked files, so a stream
// torn again after it (a song in three pieces) is answered from that record
// rather than by another look over the volume.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "FlacStream.h"
#include "TornFile.h"

class TFlacMarks {
 public:
  // A torn stream's wait: its settings, the numbers of the frame it broke in
  // and of the one behind it, and the headers seen so numbered.
  struct TWaiting {
    TFlacInfo Info;
    bool Variable = false;
    uint64_t TornNumber = 0;
    uint64_t NextNumber = UINT64_MAX;  // unknown where the torn frame's header is cut
    // The scan records headers behind this image offset only: those before
    // it were passed before the stream was found.
    int64_t After = 0;
    std::vector<int64_t> Marks;
    bool Swept = false;  // the whole volume was looked over for it
    bool InSweep = false;
  };

  // A stream waits from now on; none when too many wait already. After a
  // sweep whose record is whole, its marks are taken from the record and it
  // counts as swept.
  std::shared_ptr<TWaiting> Wait(const TWaiting& Waiting);
  bool Anyone() const { return !FByNumber.empty(); }
  // Headers in Data (Size bytes of the volume from Offset), for the streams
  // that wait behind Offset.
  void Examine(const uint8_t* Data, size_t Size, int64_t Offset);
  // Looks over the whole volume once for the streams not yet looked for
  // this way (those whose rest lies before their head, or where the scan
  // jumped). Stops when Context says so.
  void Sweep(TJoinContext& Context);

  // A stream's marks at most, and all streams' together.
  static constexpr size_t MostMarks = 1024;
  static constexpr size_t MostMarksInAll = 1'000'000;
  // Streams waiting for the same number at most: beyond, marks cost more
  // than they can tell.
  static constexpr size_t MostWaitingPerNumber = 256;
  // Headers kept by a sweep: beyond this many the record is not whole and
  // streams torn later sweep again (32 bytes each: 16 MB).
  static constexpr size_t MostSeen = 512 * 1024;

 private:
  struct TSeen {
    uint64_t Number;
    int64_t At;
    std::array<uint8_t, FlacHeaderBytes> Header;
  };
  void Look(const uint8_t* Data, size_t Size, int64_t Offset, bool Sweeping);
  void Mark(TWaiting& Waiting, int64_t At);
  bool Matches(const TWaiting& Waiting, std::span<const uint8_t, FlacHeaderBytes> Header) const;
  void MarkFromRecord(TWaiting& Waiting);

  std::unordered_multimap<uint64_t, std::weak_ptr<TWaiting>> FByNumber;
  std::vector<std::weak_ptr<TWaiting>> FAll;
  size_t FMarks = 0;
  // Sorted by number once the sweep is done; whole when nothing was left out.
  std::vector<TSeen> FSeen;
  bool FSeenWhole = false;
};

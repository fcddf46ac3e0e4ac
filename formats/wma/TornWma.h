// A WMA file whose packets broke off before the last: its pieces so far and
// the walk as it stood at the packet it broke in. Packets have one size, so
// the split lies in that packet, and a continuation is the packet's rest and
// the next packet behind it: a probe parses both, following on from the
// walk's send time and media object numbers. A join is taken only when it
// is its search's one candidate that does: ASF has no checksum, and files
// from one encoder look alike packet by packet.
#pragma once

#include <vector>

#include "AsfFile.h"
#include "TornFile.h"

// The file's record as far as its walk went: whole where every packet parsed
// and the indexes behind them reach the size the file properties give,
// partial ("tail missing") otherwise; Size is the bytes that may be its.
TFileFound WmaRecord(TFileBytes& Bytes, const TAsfWalk& Walk, int64_t Start, uint64_t Size);

class TTornWma : public TTornFile {
 public:
  // The file whose Walk broke at Walk.At(). Pieces: where its bytes lie so
  // far, the last running on; LastPieceFrom: the file offset the last one
  // begins at. Bytes: the file's bytes as read so far.
  TTornWma(const TAsfWalk& Walk, std::vector<TFragment> Pieces, uint64_t LastPieceFrom, TFileBytes& Bytes);

  uint64_t ProbeReach(int64_t Split) const override;
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;
  TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  bool SearchesUnknownGaps() const override { return true; }
  bool NeedsUniqueJoin() const override { return true; }

 private:
  TAsfWalk FWalk;
  // The torn packet as the head holds it.
  std::vector<uint8_t> FTornPacket;
};

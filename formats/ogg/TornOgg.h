// An Ogg file whose pages broke off before every stream's last: its pieces
// so far and the walk as it stood at the page it broke in. The split lies in
// that page, so a continuation is the page's rest, and the next page's header
// lies where the torn page's length (its lacing table) says, numbered as its
// stream waits for: a probe reads a few bytes there, and the joined page must
// check by its CRC-32. A join over any bytes is proved by the pages.
#pragma once

#include <array>
#include <optional>

#include "OggStream.h"
#include "TornFile.h"

class TTornOgg : public TTornFile {
 public:
  // The file whose Walk broke at Walk.At. Pieces: where its bytes lie so
  // far, the last running on; LastPieceFrom: the file offset the last one
  // begins at. Bytes: the file's bytes as read so far.
  TTornOgg(const TOggWalk& Walk, std::vector<TFragment> Pieces, uint64_t LastPieceFrom, TFileBytes& Bytes);

  uint64_t ProbeReach(int64_t Split) const override;
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;
  TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  bool SearchesUnknownGaps() const override { return true; }

 private:
  TOggWalk FWalk;
  // The torn page's header and lacing table as the head holds them, and the
  // page when they read as the one the walk waits for (its length right only
  // where a split leaves the lacing table whole in the head).
  std::array<uint8_t, 27 + 255> FAtBreak{};
  std::optional<TOggPage> FTornPage;
};

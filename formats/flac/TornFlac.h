// A FLAC stream whose frames broke off before its total samples: its pieces
// so far and the walk as it stood at the frame it broke in. The split lies
// within that frame, so a continuation is the frame's rest followed by the
// next frame's header, and the joined frame must check by its CRC-16: a join
// over any bytes is proved by the frames themselves. Where the continuation
// lies is told by the headers numbered as the next frame (TFlacMarks).
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "FlacMarks.h"
#include "FlacStream.h"
#include "TornFile.h"

class TTornFlac : public TTornFile {
 public:
  // The stream whose Walk broke at Walk.Chain.At. Pieces: where its bytes lie
  // so far, the last running on; LastPieceFrom: the file offset the last one
  // begins at. Bytes: the stream's bytes as read so far.
  TTornFlac(const TFlacWalk& Walk, std::vector<TFragment> Pieces, uint64_t LastPieceFrom, TFileBytes& Bytes,
            std::shared_ptr<TFlacMarks> Marks);

  uint64_t ProbeReach(int64_t /*Split*/) const override { return FlacHeaderBytes; }
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;
  TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  bool SearchesUnknownGaps() const override { return false; }
  std::vector<TJoinCandidate> Hints(TJoinContext& Context) override;

 private:
  // Image offset of the frame the walk broke in.
  int64_t BreakAt() const { return SplitFrom; }

  TFlacWalk FWalk;
  std::optional<TFlacFrame> FTornFrame;  // its header, where the head holds it whole
  std::array<uint8_t, FlacHeaderBytes> FAtBreak{};  // the head's bytes there
  uint64_t FLongest;
  std::shared_ptr<TFlacMarks> FMarks;
  std::shared_ptr<TFlacMarks::TWaiting> FWaiting;
};

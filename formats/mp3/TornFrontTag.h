// An MP3 cut inside the ID3v2 tag in front of its stream (a cover picture
// makes tags of hundreds of kilobytes, so a file system's split often falls
// there): the head holds the tag's first part and no frame to walk on from.
// It is joined only where a file found inside the tag marks the split and
// the gap (R14.1): the joined file must then open as an MP3 does, its
// stream beginning in the tail exactly where the tag and its padding end,
// and walk to its end as a split stream does (CompleteMp3Join); a tail
// further on, behind bytes nothing recognised, only with its music CRC
// matching. Nothing is
// listed of a head whose rest is not found: a tag alone does not play.
#pragma once

#include "Id3v2.h"
#include "TornFile.h"

class TTornMp3FrontTag : public TTornFile {
 public:
  // The tag at Start, of TagLength bytes, and where its padding ended in the
  // head (AudioStart, a file offset): bytes that do not begin a stream.
  TTornMp3FrontTag(int64_t Start, uint64_t TagLength, uint64_t AudioStart);

  uint64_t ProbeReach(int64_t Split) const override;
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;
  TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  // Bytes nothing recognised in the gap cannot be told from the tag's own.
  bool SearchesUnknownGaps() const override { return false; }
  // A stream without a music CRC may open at more than one candidate.
  bool NeedsUniqueJoin() const override { return true; }
  // A tail behind a deleted photo in the gap, proved by the music CRC.
  int64_t FarTailReach() const override { return int64_t{32} << 20; }
  TJoin JoinFar(TJoinContext& Context, int64_t Split, int64_t Tail) override;

 private:
  uint64_t FTagEnd;
};

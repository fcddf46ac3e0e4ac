// A FLAC stream cut inside its metadata blocks (TTornInHeader): a picture,
// or the 8 KiB of padding the encoder leaves by default, makes them long
// enough for a file system's split to fall there. Joined, the blocks must
// go on in the tail where the one the split cut ends, the first frame begin
// where the last ends, numbered 0, and every frame check by its CRC-16 up to
// the stream's total samples.
#pragma once

#include <memory>
#include <vector>

#include "FlacMarks.h"
#include "TornInHeader.h"

class TTornFlacMetadata : public TTornInHeader {
 public:
  // The stream at Start whose metadata blocks, as read in the head, end at
  // BlockEnds (file offsets, rising); AudioStart: where the last one ends,
  // where the head holds its header, else 0.
  TTornFlacMetadata(int64_t Start, std::vector<uint64_t> BlockEnds, uint64_t AudioStart,
                    std::shared_ptr<TFlacMarks> Marks);
  // The stream at Start cut inside the ID3v2 tags in front of it, which end
  // at TagsEnd: "fLaC" must follow them in the tail.
  static std::unique_ptr<TTornFlacMetadata> CutInFrontTags(int64_t Start, uint64_t TagsEnd,
                                                           std::shared_ptr<TFlacMarks> Marks);

  uint64_t ProbeReach(int64_t Split) const override;
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;

 protected:
  // Probe is asked directly: the block a split cuts tells what follows it.
  size_t ProbeSize() const override { return 2; }
  bool MayFollowHeader(std::span<const uint8_t> /*Bytes*/) const override { return true; }
  TJoin JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split, int64_t Tail) override;

 private:
  // Where the block holding file offset At ends.
  uint64_t BlockEndBehind(uint64_t At) const;

  std::vector<uint64_t> FBlockEnds;
  uint64_t FAudioStart;
  uint64_t FTagsEnd = 0;  // where "fLaC" must stand, where the cut is in the tags in front
  std::shared_ptr<TFlacMarks> FMarks;  // where a stream torn again looks for its next frame
};

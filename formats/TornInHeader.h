// A file cut inside the header in front of its content: an MP3's ID3v2 tag,
// an MPEG-4 file's movie box where it comes first. A cover picture makes
// either hundreds of kilobytes, so a file system's split often falls there.
// The head holds no content to walk on from, and the header's own bytes (a
// picture's) cannot show where the head's piece ends, so such a head is
// joined only where a file found inside the header marks the split and the
// gap (R14.1). The joined file must then be judged whole as the format's
// first pass judges a file, its content beginning in the tail exactly where
// the header ends; proved by its checksums, or the only near tail that is
// whole. A tail further on, behind bytes
// nothing recognised (a deleted photo), is taken only where the file's own
// checks prove all of its content, and is listed as partial: those checks
// do not cover the header's bytes in the clusters skipped, which may be its
// own. Nothing is listed of a head whose rest is not found: a header alone
// does not play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "TornFile.h"

class TTornInHeader : public TTornFile {
 public:
  // How far behind the file in the gap a tail is looked for: as far as an
  // MP3's tail over bytes nothing recognised.
  static constexpr int64_t FarReach = int64_t{32} << 20;

  // The file at Start whose header ends at file offset HeaderEnd, and whose
  // bytes in the head may be its own up to HeadEnd (padding behind the
  // header), where its content does not begin.
  TTornInHeader(int64_t Start, uint64_t HeaderEnd, uint64_t HeadEnd);

  uint64_t ProbeReach(int64_t Split) const override;
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;
  TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  bool SearchesUnknownGaps() const override { return false; }
  bool GapJoinUnprovedMustBeUnique() const override { return true; }
  int64_t FarTailReach() const override { return FarReach; }
  const char* SkippedGapNote() const override { return "header not confirmed"; }

 protected:
  // How many bytes at the header's end Probe looks at, and whether they may
  // begin what follows the header.
  virtual size_t ProbeSize() const = 0;
  virtual bool MayFollowHeader(std::span<const uint8_t> Bytes) const = 0;
  // The joined file (the head cut at Split, Tail on; content from file
  // offset Head on) judged as a whole file: complete, or refused.
  virtual TJoin JoinWhole(TJoinContext& Context, TFileBytes& Joined, uint64_t Head, int64_t Split, int64_t Tail) = 0;

 private:
  uint64_t FHeaderEnd;
};

// The samples of an MPEG-4 file's tracks (ISO/IEC 14496-12): from the sample
// tables (§8.7.3 to §8.7.5), and from the track fragments of a fragmented
// file (moof, traf, tfhd, trun: §8.8), in file order; and whether every
// sample lies in the file's media and begins as its codec's samples do.
// Nothing is allocated per sample: samples are read from the tables as they
// are walked, and the tables' declared counts are bounded by their boxes.
#pragma once

#include <cstdint>
#include <functional>

#include "FileBytes.h"
#include "Mp4Boxes.h"
#include "Mp4Movie.h"

// A track's samples in its sample table, in file order.
class TSampleWalk {
 public:
  TSampleWalk(TFileBytes& Bytes, const TTrack& Track);
  // The next sample's file offset and size; false at the end or where the
  // tables are inconsistent (Broken() then says so).
  bool Next(uint64_t& Offset, uint32_t& Size);
  bool Broken() const { return FBroken; }

 private:
  TFileBytes& FBytes;
  const TTrack& FTrack;
  uint32_t FSample = 0, FChunk = 0, FInChunk = 0, FPerChunk = 0, FRun = 0, FNextRunChunk = 0;
  uint64_t FOffset = 0;
  bool FBroken = false;
};

// Every sample of Track: its sample table's, then its fragments' (when the
// movie is fragmented), to Visit, which returns false to stop. False where
// the tables or fragments are inconsistent.
bool ForEachSample(TFileBytes& Bytes, const TMovie& Movie, const TMp4Layout& Layout, const TTrack& Track,
                   const std::function<bool(uint64_t Offset, uint32_t Size)>& Visit);

// What the samples of a movie say of the file around them.
struct TSampleCheck {
  bool Passed = false;
  uint64_t FirstFailing = UINT64_MAX;  // file offset of the first sample that fails (R10 or R11)
  uint64_t LastEnd = 0;                // the end of the last sample
  uint64_t Samples = 0;
  // The tables do not describe samples in the file's media (no file's).
  bool Inconsistent = false;
};

// R10 and R11: every sample inside a media payload of Layout, and every
// sample of a sound track beginning as its codec's do: AAC with the stream's
// channel element (the 3-bit element id and 4-bit instance tag most of its
// first samples have) or a DSE, PCE or FIL element, and in every run of 64
// samples none failing and three quarters with the channel element; ALAC
// with a channel element whose unused bits are zero; AC-3 with its sync
// word; MPEG audio with a frame header. The first bytes of samples before
// CheckFrom are not read again (they were checked before).
TSampleCheck CheckSamples(TFileBytes& Bytes, const TMovie& Movie, const TMp4Layout& Layout, uint64_t CheckFrom = 0);

// R11 alone for one sample's first byte, given the stream's channel element.
bool IsAacElementStart(uint8_t First, uint8_t ChannelElement);
// Whether a sample of a codec other than AAC, at At, begins as its samples do.
bool BeginsAsItsCodec(TCodec Codec, TFileBytes& Bytes, uint64_t At);

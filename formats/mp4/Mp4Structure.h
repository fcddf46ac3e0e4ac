// The structure of an MPEG-4 file (ISO/IEC 14496-12) as the thorough search
// checks it: the file-level boxes (§4.2, Table 1), the movie's tracks and
// their sample tables (§8.7.3 to §8.7.5), and whether every sample lies in
// the file's media and, for AAC (ISO/IEC 14496-3), begins as AAC does.
// Nothing is allocated per sample: samples are read from the tables as they
// are walked, and the tables' declared counts are bounded by their boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "FileBytes.h"
#include "Globals.h"

// The file-level boxes walked from the ftyp.
struct TMp4Layout {
  uint64_t End = 0;  // behind the last accepted box
  std::vector<std::pair<uint64_t, uint64_t>> Media;  // mdat payloads [from, to)
  int Movies = 0;
  uint64_t MovieAt = 0, MovieSize = 0;  // the (first) moov box
  bool MovieBeforeMedia = false;
  bool OpenEndedMedia = false;  // a last mdat of size 0: it ends with the last sample
  uint64_t FirstMedia() const { return Media.empty() ? 0 : Media.front().first; }
};

// Whether an ftyp box opens a file at At: 16 to 4,096 bytes, a multiple of
// 4, a major brand of printable characters.
bool OpensMp4(TFileBytes& Bytes, uint64_t At);

// Walks the file-level boxes from 0 to at most Limit: sizes of 32 or 64 bits,
// the accepted types only, a second ftyp or an unknown type ends the file.
TMp4Layout WalkMp4Boxes(TFileBytes& Bytes, uint64_t Limit);

// A track of the movie, with where its sample table's boxes are.
struct TTrack {
  uint32_t Handler = 0;  // 'soun', 'vide', ...
  uint64_t Stsz = 0, Stsc = 0, ChunkOffsets = 0;  // boxes' file offsets; 0 when missing
  bool Offsets64 = false;
  uint32_t SampleCount = 0, ConstantSize = 0, ChunkCount = 0, ChunkRuns = 0;
  bool Aac = false;       // mp4a with AudioSpecificConfig of object type 1-5 or 29, 1 or 2 channels
  uint8_t Channels = 0;
};

struct TMovie {
  std::vector<TTrack> Tracks;
  double Duration = 0;
  Tmusicinfo Texts;
  bool HasSound() const;
  bool HasVideo() const;
};

// The moov box at At, Size bytes; nothing when its tables cannot be read.
std::optional<TMovie> ReadMovie(TFileBytes& Bytes, uint64_t At, uint64_t Size);

// A track's samples in file order, read from its tables.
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

// What the samples of a movie say of the file around them.
struct TSampleCheck {
  bool Passed = false;
  uint64_t FirstFailing = UINT64_MAX;  // file offset of the first sample that fails (R10 or R11)
  uint64_t LastEnd = 0;                // the end of the last sample
  uint64_t Samples = 0;
  // The tables do not describe samples in the file's media (no file's).
  bool Inconsistent = false;
};

// R10 and R11: every sample inside a media payload of Layout, and every AAC
// sample beginning with the stream's channel element (the 3-bit element id
// and 4-bit instance tag most of its first samples have) or a DSE, PCE or
// FIL element; in every run of 64 samples none fails and at least three
// quarters begin with the channel element. The first bytes of samples before
// CheckFrom are not read again (they were checked before).
TSampleCheck CheckSamples(TFileBytes& Bytes, const TMovie& Movie, const TMp4Layout& Layout, uint64_t CheckFrom = 0);

// R11 alone for one sample's first byte, given the stream's channel element.
bool IsAacElementStart(uint8_t First, uint8_t ChannelElement);

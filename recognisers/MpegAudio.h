// MPEG audio frames (ISO/IEC 11172-3, 13818-3 and MPEG-2.5) as the thorough
// search reads them: the header's fields, whether a header goes on the same
// stream, and the recorded length and music checksum of a Xing/Info (with
// the LAME extension) or VBRI header in the first frame.
#pragma once

#include <cstdint>
#include <optional>

#include "FileBytes.h"

struct TMpegHeader {
  uint8_t Version = 0;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  uint8_t Layer = 0;    // 1 Layer III, 2 Layer II, 3 Layer I
  uint8_t BitrateIndex = 0;
  uint8_t RateIndex = 0;
  bool Protected = false;  // a CRC follows the header
  bool Mono = false;
  uint32_t Length = 0;   // the frame's bytes
  uint32_t Samples = 0;  // per channel
  uint32_t SampleRate = 0;
};

// The header at At, or nothing where no frame of a known length begins:
// no sync, a reserved version or layer, free format (bit-rate index 0) or
// the forbidden index 15, a reserved sample rate or emphasis 10.
std::optional<TMpegHeader> ReadMpegHeader(TFileBytes& Bytes, uint64_t At);

// Whether a first frame may open a stream here: Layer III, as the standard
// mode asks.
inline bool OpensStream(const TMpegHeader& Header) { return Header.Layer == 1; }

// A stream keeps its version, layer and sample rate; another stream spliced
// in mostly differs in one of them.
inline bool SameStream(const TMpegHeader& First, const TMpegHeader& Next) {
  return First.Version == Next.Version && First.Layer == Next.Layer && First.RateIndex == Next.RateIndex;
}

// What a first frame records of its stream.
struct TRecordedLength {
  uint64_t MusicLength = 0;  // from the first frame's start to the last audio byte; 0 when not recorded
  bool Lame = false;         // a LAME extension whose own CRC verifies: MusicCrc can be trusted
  uint16_t MusicCrc = 0;     // CRC-16 of every audio frame after the first
};

// The first frame's Xing or Info header (its byte count, or the LAME
// extension's music length when that verifies), or else its VBRI header.
TRecordedLength ReadRecordedLength(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header);

// Whether the frame at FrameStart carries a Xing, Info or VBRI header, which
// encoders write into a stream's first frame only: met later in a walk, it
// is where another file begins.
bool CarriesStreamTag(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header);

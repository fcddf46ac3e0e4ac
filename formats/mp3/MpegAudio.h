// MPEG audio frames (ISO/IEC 11172-3, 13818-3 and MPEG-2.5) as the thorough
// search reads them: the header's fields, whether a header goes on the same
// stream, and the recorded length and music checksum of a Xing/Info (with
// the LAME extension) or VBRI header in the first frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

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
std::optional<TMpegHeader> ReadMpegHeader(std::span<const uint8_t, 4> Bytes);

// The length of a frame of First's version, layer and sample rate at another
// bit rate and padding; 0 where there is none.
uint32_t FrameLengthOf(const TMpegHeader& First, uint8_t BitrateIndex, uint8_t Padding);

// Where a frame's side information ends: behind its header, its CRC and the
// side information itself (MPEG-1: 17 bytes mono, 32 stereo; MPEG-2 and 2.5:
// 9 mono, 17 stereo).
uint32_t SideInfoEnd(const TMpegHeader& Header);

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
  // A LAME-style extension gives the CRC-16 of every audio frame after the
  // first: a stream whose frames give it back is proved, byte for byte.
  bool HasMusicCrc = false;
  uint16_t MusicCrc = 0;
  // The extension's own CRC verified, as LAME takes it (over the frame up to
  // the field) or as ffmpeg does (over the frame's first 190 bytes, the field
  // zero): a music CRC that then fails says the music is not what was
  // written. Unverified (ffmpeg versions that leave the field zero), a
  // failing music CRC says nothing either way.
  bool TagVerified = false;
};

// The first frame's Xing or Info header (its byte count, or the LAME-style
// extension's music length), or else its VBRI header. Only fields that lie
// inside the frame are read: a short Info frame may not hold them all.
TRecordedLength ReadRecordedLength(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header);

// Layer III keeps a frame's main data in a reservoir: it may begin before the
// frame, main_data_begin bytes back into the main data room of the frames
// before it (ISO/IEC 11172-3 §2.4.1.7, 13818-3 §2.4.1.7), and it never
// reaches past the frame's own room. What a frame's side information says.
struct TMainData {
  uint32_t Begin = 0;   // main_data_begin: bytes back from this frame's room
  uint32_t Bytes = 0;   // its main data: the granules' part2_3_length, in bytes
  uint32_t Room = 0;    // the frame's own main data room: behind header, CRC and side information
  // The room this frame leaves unused behind its main data: the most the
  // next frame's main data may begin back from its own room.
  int64_t Slack() const { return int64_t{Room} + Begin - Bytes; }
};
// The side information of the Layer III frame at FrameStart, or in Frame
// (the frame's first bytes: header, CRC, side information).
inline constexpr size_t MostSideInfoEnd = 4 + 2 + 32;
TMainData ReadMainData(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header);
TMainData ReadMainData(std::span<const uint8_t, MostSideInfoEnd> Frame, const TMpegHeader& Header);

// Whether a frame of First's stream (its version, layer and sample rate, any
// bit rate and padding) Shortest bytes long or longer ends exactly at file
// offset End of Bytes.
bool StreamFrameEndsAt(TFileBytes& Bytes, uint64_t End, const TMpegHeader& First, uint32_t Shortest = 0);

// Where in the frame at FrameStart its Xing or Info header begins, if it
// has one: behind the side information, or, in a frame with a CRC, two
// bytes earlier, where LAME writes it.
std::optional<uint32_t> XingHeaderOffset(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header);

// Whether the frame at FrameStart carries a Xing, Info or VBRI header, which
// encoders write into a stream's first frame only: met later in a walk, it
// is where another file begins.
bool CarriesStreamTag(TFileBytes& Bytes, uint64_t FrameStart, const TMpegHeader& Header);

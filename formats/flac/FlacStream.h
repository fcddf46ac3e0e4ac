// A FLAC stream (RFC 9639) as the thorough search walks it: "fLaC" (behind
// ID3v2 tags, where a tagger put them), its metadata blocks (STREAMINFO's
// sample rate, channels, bits and total samples; the Vorbis comment's
// texts), then its frames, each found by its header (sync code, the
// stream's fixed settings, the next frame or sample number, CRC-8) and
// checked by the CRC-16 of all its bytes, until the total samples are in.
// A walk can be taken up again behind its last whole frame: a torn file is
// continued there over other bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "FileBytes.h"
#include "Globals.h"

struct TFlacInfo {
  uint32_t MinBlock = 0, MaxBlock = 0, MinFrame = 0, MaxFrame = 0;
  uint32_t SampleRate = 0;
  uint8_t Channels = 0, Bits = 0;
  uint64_t TotalSamples = 0;  // 0: not recorded
};

// A frame header's fields.
struct TFlacFrame {
  bool Variable = false;  // blocking strategy: numbered by sample, not frame
  uint64_t Number = 0;    // the frame's number, or its first sample's
  uint32_t BlockSize = 0;
  uint8_t Channels = 0, ChannelAssignment = 0, Bits = 0;
  uint32_t HeaderLength = 0;  // with its CRC-8
};

// The walk so far: where the next frame begins, what it must be numbered,
// and how far the samples have come.
struct TFlacChain {
  uint64_t At = 0;
  uint64_t Frames = 0;
  uint64_t Samples = 0;
  uint32_t LastBlock = 0;  // the last whole frame's samples
  bool Variable = false;
  uint8_t SyncSecond = 0;  // 0xF8 or 0xF9, as the first frame's
};

struct TFlacWalk {
  bool Opened = false;
  uint64_t MetadataStart = 0;  // "fLaC", behind any ID3v2 tags
  uint64_t FrontTagsEnd = 0;   // behind the ID3v2 tags in front, 0 where none is
  uint64_t AudioStart = 0;     // the first frame
  // Where each metadata block read ends (the last may be another file's
  // bytes read as one, where the stream was cut inside the blocks).
  std::vector<uint64_t> BlockEnds;
  TFlacInfo Info;
  Tmusicinfo Texts;       // the Vorbis comment's
  Tmusicinfo FrontTexts;  // the first ID3v2 tag's in front, where one is
  TFlacChain Chain;
  uint64_t AudioEnd = 0;  // behind the last whole frame
  bool Complete = false;  // the total samples are in, every frame checked
  bool Interrupted = false;
  // Runs of unreadable sectors the frames were found again behind.
  int HolesBridged = 0;
  double Seconds() const { return Info.SampleRate == 0 ? 0 : static_cast<double>(Chain.Samples) / Info.SampleRate; }
};

// A frame header is this long at most: sync, codes, a coded number of up to
// 7 bytes, block size and sample rate of up to 2 bytes each, CRC-8.
inline constexpr size_t FlacHeaderBytes = 16;

// The frame header at At, or in Header, read as one of Info's stream:
// nothing where none is.
std::optional<TFlacFrame> ReadFlacFrame(TFileBytes& Bytes, uint64_t At, const TFlacInfo& Info);
std::optional<TFlacFrame> ReadFlacFrame(std::span<const uint8_t, FlacHeaderBytes> Header, const TFlacInfo& Info);

// Whether Header is a frame header by its own codes and CRC-8, of whatever
// stream: what a record of headers for streams not yet known keeps.
bool FlacHeaderChecks(std::span<const uint8_t, FlacHeaderBytes> Header);

// The frame or sample number a frame header carries, read before its other
// fields: what a search for a given frame looks up first.
std::optional<uint64_t> FlacFrameNumber(std::span<const uint8_t, FlacHeaderBytes> Header);

// Opens the stream at file offset 0 (ID3v2 tags, "fLaC", the metadata
// blocks), within Limit bytes.
TFlacWalk OpenFlac(TFileBytes& Bytes, uint64_t Limit);

// Walks the frames from Walk.Chain.At on, each checked by its CRC-16, until
// the total samples are in, the chain breaks, Limit, or MostFrames more.
// Stop, asked now and then, gives up.
void WalkFlacFrames(TFileBytes& Bytes, TFlacWalk& Walk, uint64_t Limit, const std::function<bool()>& Stop = {},
                    uint64_t MostFrames = UINT64_MAX);

// The longest a frame of the stream can be: STREAMINFO's largest frame where
// it is given, else its largest block's samples stored verbatim.
uint64_t LongestFlacFrame(const TFlacInfo& Info);

#include "checkmp3.h"

#include "MessagePump.h"

namespace {

// Header fields (ISO/IEC 11172-3, ISO/IEC 13818-3 with MPEG-2.5):
//   AAAAAAAA AAABBCCD EEEEFFGH ...   A sync, B version, C layer, D protection,
//   E bit-rate index, F sample-rate index, G padding.
// Versions: 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1.
// Layers:   0 reserved, 1 Layer III, 2 Layer II, 3 Layer I.

using TBitrateRow = std::array<uint32_t, 16>;  // kbit/s by bit-rate index; 0 free format, 15 forbidden
constexpr TBitrateRow None{};
constexpr TBitrateRow Mpeg1LayerI{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
constexpr TBitrateRow Mpeg1LayerII{0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
constexpr TBitrateRow Mpeg1LayerIII{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr TBitrateRow LowRateLayerI{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
constexpr TBitrateRow LowRateLayerIIandIII{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// [version][layer][bit-rate index]
constexpr std::array<std::array<TBitrateRow, 4>, 4> BitrateTable{{
    {None, LowRateLayerIIandIII, LowRateLayerIIandIII, LowRateLayerI},  // MPEG-2.5
    {None, None, None, None},                                           // reserved
    {None, LowRateLayerIIandIII, LowRateLayerIIandIII, LowRateLayerI},  // MPEG-2
    {None, Mpeg1LayerIII, Mpeg1LayerII, Mpeg1LayerI},                   // MPEG-1
}};

// [version][sample-rate index], Hz
constexpr std::array<std::array<uint32_t, 4>, 4> SampleRateTable{{
    {11025, 12000, 8000, 0},   // MPEG-2.5
    {0, 0, 0, 0},              // reserved
    {22050, 24000, 16000, 0},  // MPEG-2
    {44100, 48000, 32000, 0},  // MPEG-1
}};

constexpr uint32_t LayerIII = 1, LayerII = 2, LayerI = 3, Mpeg1 = 3;

constexpr uint32_t Id3v1Length = 128;
constexpr uint32_t Id3v1FieldLength = 30;

}  // namespace

uint32_t TCheckmp3::SamplesPerFrame(uint8_t Byte1) {
  const uint32_t version = (Byte1 >> 3) & 3;
  switch ((Byte1 >> 1) & 3) {
    case LayerIII: return version == Mpeg1 ? 1152 : 576;
    case LayerII: return 1152;
    case LayerI: return 384;
    default: return 0;
  }
}

uint32_t TCheckmp3::SampleRate(uint8_t Byte1, uint8_t Byte2) {
  return SampleRateTable[(Byte1 >> 3) & 3][(Byte2 >> 2) & 3];
}

uint32_t TCheckmp3::FrameLength(uint8_t Byte1, uint8_t Byte2) {
  const uint32_t version = (Byte1 >> 3) & 3;
  const uint32_t layer = (Byte1 >> 1) & 3;
  const uint32_t bitrate = BitrateTable[version][layer][Byte2 >> 4] * 1000;
  const uint32_t rate = SampleRateTable[version][(Byte2 >> 2) & 3];
  const uint32_t padding = (Byte2 >> 1) & 1;
  if (bitrate == 0 || rate == 0) return 0;
  switch (layer) {
    case LayerIII: return (version == Mpeg1 ? 144 : 72) * bitrate / rate + padding;
    case LayerII: return 144 * bitrate / rate + padding;
    case LayerI: return (12 * bitrate / rate + padding) * 4;
    default: return 0;
  }
}

// The first two bytes of a Layer III header of MPEG-2.5, MPEG-2 or MPEG-1,
// with or without CRC.
bool TCheckmp3::MayBeginAt(const uint8_t* Head) const {
  const uint8_t second = Head[1] & 0xFE;
  return Head[0] == 0xFF && (second == 0xE2 || second == 0xF2 || second == 0xFA);
}

bool TCheckmp3::CheckSector(int64_t Offset) {
  FOffset = Offset;
  if (!MayBeginAt(HeadAt(FBuffer, Offset).data())) return false;
  TFileFound found;
  WalkFrames(found);
  FFileFound = found;
  return !FFileFound.FileType.Extension.empty();
}

uint32_t TCheckmp3::FrameBehindHole(const TByteView& Window, uint32_t At) const {
  if (FBuffer.UnreadableSectors() == 0 || At == 0) return 0;
  const uint32_t sector = FBuffer.SectorSize();
  // The hole may begin inside the frame before At, whose length led here.
  int64_t hole = FOffset + At;
  if (FBuffer.UnreadableSectorsIn(hole, 1) == 0) return 0;
  const int64_t windowEnd = FOffset + ScanWindowSize;
  hole = hole / sector * sector;
  while (hole < windowEnd && FBuffer.UnreadableSectorsIn(hole, 1) > 0) hole += sector;
  constexpr uint32_t LongestFrame = 2 * 2881, FramesInARow = 4;
  const auto from = static_cast<uint32_t>(hole - FOffset);
  for (uint32_t q = from; q < from + LongestFrame && q + 4 < ScanWindowSize; ++q) {
    uint32_t r = q;
    uint32_t chained = 0;
    for (; chained < FramesInARow && r + 4 < ScanWindowSize; ++chained) {
      if (Window[r] != 0xFF || (Window[r + 1] & 0xE0) != 0xE0) break;
      const uint32_t length = FrameLength(Window[r + 1], Window[r + 2]);
      if (length == 0) break;
      r += length;
    }
    if (chained == FramesInARow) return q;
  }
  return 0;
}

void TCheckmp3::WalkFrames(TFileFound& Found) {
  const TByteView window = FBuffer.View(ScanWindowSize, FOffset);
  // Every frame length is at least 1, so p only grows and the walk ends
  // within the window.
  uint32_t p = 0;
  double seconds = 0;
  while (p + 1 < ScanWindowSize) {
    ProcessMessages();
    if (window[p] == 0xFF && (window[p + 1] & 0xE0) == 0xE0) {
      const uint32_t length = FrameLength(window[p + 1], window[p + 2]);
      if (length == 0) break;
      // A frame of nonzero length has a known sample rate.
      seconds += static_cast<double>(SamplesPerFrame(window[p + 1])) / SampleRate(window[p + 1], window[p + 2]);
      p += length;
      continue;
    }
    // Sectors that could not be read are not the stream's end: it goes on
    // behind them, and the song is listed whole in length, marked damaged.
    if (const uint32_t behind = FrameBehindHole(window, p); behind > p) {
      seconds *= static_cast<double>(behind) / p;
      p = behind;
      continue;
    }
    // The first place without a frame ends the stream; an ID3v1 tag counts
    // only right there.
    if (window.Matches(p, "TAG")) {
      Found.MusicInfo.Title = window.Bytes(uint64_t{p} + 3, Id3v1FieldLength);
      Found.MusicInfo.Artist = window.Bytes(uint64_t{p} + 33, Id3v1FieldLength);
      Found.MusicInfo.Album = window.Bytes(uint64_t{p} + 63, Id3v1FieldLength);
      p += Id3v1Length;
    }
    break;
  }
  if (p <= MinFoundSize) return;
  Found.FileSize = p;
  Found.StartByte = FOffset;
  Found.FileType = {"MP3", "MP3 Music File"};
  Found.Duration = seconds;
}

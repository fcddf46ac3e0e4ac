#include "WavThorough.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "FileBytes.h"
#include "Id3v2.h"
#include "MessagePump.h"

namespace {

// Chunks looked at, at most, and the longest text kept.
constexpr int MostChunks = 4096;
constexpr uint32_t LongestText = 1024;
constexpr uint16_t Pcm = 1, Float = 3, ALaw = 6, MuLaw = 7, Extensible = 0xFFFE;

bool ChunkId(TFileBytes& Bytes, uint64_t At) {
  for (uint64_t i = At; i < At + 4; ++i)
    if (Bytes[i] < 0x20 || Bytes[i] > 0x7E) return false;
  return true;
}

struct TWave {
  uint16_t Channels = 0;
  uint16_t Bits = 0;
  bool Integers = false;  // PCM samples, not float, A-law or mu-law
  uint32_t Rate = 0, ByteRate = 0;
  bool Format = false;
  uint64_t Data = 0, DataSize = 0;
  bool HasData = false;
  Tmusicinfo Info, Id3;
};

// "fmt ": a format whose samples are plain numbers, its figures agreeing.
bool ReadFormat(TFileBytes& Bytes, uint64_t At, uint64_t Size, TWave& Wave) {
  if (Size < 16) return false;
  uint16_t tag = Bytes[At] | Bytes[At + 1] << 8;
  const uint16_t channels = Bytes[At + 2] | Bytes[At + 3] << 8;
  const uint32_t rate = Bytes.LittleEndian32(At + 4), byteRate = Bytes.LittleEndian32(At + 8);
  const uint16_t align = Bytes[At + 12] | Bytes[At + 13] << 8, bits = Bytes[At + 14] | Bytes[At + 15] << 8;
  if (tag == Extensible) {
    // The sub-format GUID's first two bytes are the format tag.
    if (Size < 40) return false;
    tag = Bytes[At + 24] | Bytes[At + 25] << 8;
  }
  if (tag != Pcm && tag != Float && tag != ALaw && tag != MuLaw) return false;
  if (channels == 0 || channels > 32 || rate < 1000 || rate > 768000 || bits == 0 || bits > 64) return false;
  if (align != channels * ((bits + 7u) / 8) || byteRate != uint64_t{rate} * align) return false;
  Wave.Channels = channels;
  Wave.Bits = bits;
  Wave.Integers = tag == Pcm;
  Wave.Rate = rate;
  Wave.ByteRate = byteRate;
  Wave.Format = true;
  return true;
}

// A text as taggers leave it: UTF-8 where it is, else Latin-1, up to its end
// or first zero.
std::string InfoText(TFileBytes& Bytes, uint64_t At, uint64_t Size) {
  std::string raw;
  for (uint64_t i = 0; i < std::min<uint64_t>(Size, LongestText) && Bytes[At + i] != 0; ++i)
    raw += static_cast<char>(Bytes[At + i]);
  size_t i = 0;
  while (i < raw.size()) {
    const auto c = static_cast<uint8_t>(raw[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > raw.size()) return Latin1Text(raw);
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<uint8_t>(raw[i + k]) & 0xC0) != 0x80) return Latin1Text(raw);
    i += length;
  }
  return raw;
}

// "LIST" "INFO": INAM, IART, IPRD.
void ReadInfo(TFileBytes& Bytes, uint64_t At, uint64_t Size, Tmusicinfo& Info) {
  if (Size < 4 || !Bytes.Matches(At, "INFO")) return;
  for (uint64_t p = At + 4; p + 8 <= At + Size;) {
    const uint64_t size = Bytes.LittleEndian32(p + 4);
    if (size > At + Size - p - 8) return;
    std::string* field = Bytes.Matches(p, "INAM") ? &Info.Title : Bytes.Matches(p, "IART") ? &Info.Artist
                       : Bytes.Matches(p, "IPRD") ? &Info.Album : nullptr;
    if (field != nullptr && field->empty()) *field = InfoText(Bytes, p + 8, size);
    p += 8 + size + (size & 1);
  }
}

}  // namespace

// Sound changes little from one sample to the next; bytes of another kind
// (a compressed song, a photo, random bytes) jump as far as they can: the
// mean step between a channel's samples in 16-bit terms is 21,845 for
// random bytes and a few thousand for loud music. Above this, a sector is
// no PCM sound.
constexpr double LargestSoundStep = 14000;

// The mean step between each channel's successive samples in the sector at
// file offset At (whole samples from the data's start on), in 16-bit terms.
double MeanStep(TFileBytes& Bytes, const TWave& Wave, uint64_t At, uint32_t Sector) {
  const uint32_t width = (Wave.Bits + 7u) / 8, frame = width * Wave.Channels;
  uint64_t first = At + (frame - (At - Wave.Data) % frame) % frame;
  auto sample = [&](uint64_t Offset) -> int32_t {
    if (width == 1) return (int32_t{Bytes[Offset]} - 128) << 8;  // 8-bit samples are unsigned
    return static_cast<int16_t>(Bytes[Offset + width - 2] | Bytes[Offset + width - 1] << 8);
  };
  double total = 0;
  uint64_t steps = 0;
  for (uint64_t p = first + frame; p + frame <= At + Sector; p += frame)
    for (uint32_t c = 0; c < Wave.Channels; ++c, ++steps)
      total += std::abs(sample(p + c * width) - sample(p - frame + c * width));
  return steps == 0 ? 0 : total / static_cast<double>(steps);
}

// Where the PCM samples stop looking like sound: the first of two sectors
// in a row whose steps are no sound's, or End. Only a cut is made of it,
// never a promise.
uint64_t SoundEnd(TFileBytes& Bytes, const TWave& Wave, uint64_t End, uint32_t Sector) {
  if (!Wave.Integers || Wave.Bits > 32) return End;
  const uint64_t firstSector = (Wave.Data + Sector - 1) / Sector * Sector;
  bool previous = false;
  for (uint64_t at = firstSector; at + Sector <= End; at += Sector) {
    if ((at & 0xFFFFF) == 0) ProcessMessages();
    const bool noise = MeanStep(Bytes, Wave, at, Sector) > LargestSoundStep;
    if (noise && previous) return at - Sector;
    previous = noise;
  }
  return End;
}

// A RIFF or RF64 file of the WAVE form.
bool TThoroughWav::MayBeginAt(const uint8_t* Head) const {
  return (std::memcmp(Head, "RIFF", 4) == 0 || std::memcmp(Head, "RF64", 4) == 0) &&
         std::memcmp(Head + 8, "WAVE", 4) == 0;
}

TVerdict TThoroughWav::Judge(int64_t Offset) {
  TVerdict verdict;
  const auto head = HeadAt(FBuffer, Offset);
  if (!MayBeginAt(head.data())) return verdict;
  const bool rf64 = std::memcmp(head.data(), "RF64", 4) == 0;
  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, 64 * 1024);
  const uint64_t onVolume = VolumeBytesFrom(FBuffer, Offset);
  uint64_t riffSize = bytes.LittleEndian32(4);
  uint64_t p = 12;
  TWave wave;
  if (rf64) {
    // ds64 first: the RIFF and data sizes in 64 bits.
    if (!bytes.Matches(12, "ds64") || bytes.LittleEndian32(16) < 24) return verdict;
    riffSize = bytes.LittleEndian32(20) | uint64_t{bytes.LittleEndian32(24)} << 32;
    wave.DataSize = bytes.LittleEndian32(28) | uint64_t{bytes.LittleEndian32(32)} << 32;
    p = 20 + bytes.LittleEndian32(16);
  }
  if (riffSize < 4 + 8 + 16 + 8) return verdict;
  const uint64_t end = riffSize + 8;  // the file's size, as its header gives it
  // The chunks up to the data's, each inside the file; behind the data
  // only as far as the volume goes.
  for (int chunk = 0; chunk < MostChunks && p + 8 <= end; ++chunk) {
    if (!ChunkId(bytes, p)) return verdict;
    uint64_t size = bytes.LittleEndian32(p + 4);
    const uint64_t body = p + 8;
    if (bytes.Matches(p, "data")) {
      if (!(rf64 && size == UINT32_MAX)) wave.DataSize = size;
      wave.Data = body;
      wave.HasData = true;
      size = wave.DataSize;
    }
    if (size > end - body) return verdict;
    if (body + size > onVolume) break;  // the volume ends inside it
    if (bytes.Matches(p, "fmt ") && !ReadFormat(bytes, body, size, wave)) return verdict;
    if (bytes.Matches(p, "LIST")) ReadInfo(bytes, body, size, wave.Info);
    if ((bytes.Matches(p, "id3 ") || bytes.Matches(p, "ID3 ")) && wave.Id3.Title.empty()) {
      if (const auto tag = ReadId3v2(bytes, body); tag && tag->Length <= size) wave.Id3 = ReadId3v2Texts(bytes, body, *tag);
    }
    p = body + size + (size & 1);
  }
  if (!wave.Format || !wave.HasData || wave.Data < 12) return verdict;
  // The chunks tile the size (the last one's padding byte may be left out).
  const bool tiled = p == end || p == end + 1;
  const uint64_t lying = std::min({end, onVolume, uint64_t{LongestFile}});
  // Samples that stop looking like sound are another file's: the file is
  // cut there, and the scan goes on there.
  const uint64_t sound = SoundEnd(bytes, wave, std::min(lying, wave.Data + wave.DataSize), FBuffer.SectorSize());
  const bool cut = sound < std::min(lying, wave.Data + wave.DataSize);
  const uint64_t size = cut ? sound : lying;
  TFileFound& found = verdict.File;
  found.FileType = {"WAV", "WAV Audio File"};
  found.StartByte = Offset;
  found.FileSize = static_cast<uint32_t>(size);
  found.Duration = static_cast<double>(std::min(wave.DataSize, size - std::min(size, wave.Data))) / wave.ByteRate;
  found.MusicInfo.Utf8 = true;
  for (auto field : {&Tmusicinfo::Title, &Tmusicinfo::Artist, &Tmusicinfo::Album})
    found.MusicInfo.*field = !(wave.Id3.*field).empty() ? wave.Id3.*field : wave.Info.*field;
  if (size < end || (!tiled && p < end)) {
    found.Status = TFoundStatus::Partial;
    found.Note = "tail missing";
  } else {
    found.Status = TFoundStatus::Unchecked;
    found.Note = "PCM samples cannot be checked";
  }
  // Samples written over by another file stop looking like sound: the scan
  // goes on where they do (float, A-law and mu-law samples are not judged:
  // it goes on right behind the header).
  const int64_t sector = FBuffer.SectorSize();
  const uint64_t resume = wave.Integers ? size : wave.Data;
  verdict.ResumeAt = std::max((Offset + static_cast<int64_t>(resume)) / sector * sector, Offset + sector);
  return verdict;
}

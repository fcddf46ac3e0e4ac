// The movie of an MPEG-4 file (ISO/IEC 14496-12 §8): its tracks, what each
// holds (the handler: sound, video, text; the sound's codec from its sample
// description), where each track's sample tables are (§8.7.3 to §8.7.5),
// the defaults its fragments take (mvex/trex, §8.8.3), and the iTunes items
// that name the song.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "FileBytes.h"
#include "Globals.h"
#include "Pictures.h"

// The sound codecs whose samples can be checked by their first bytes.
enum class TCodec { Unknown, Aac, Alac, Ac3, Mp3 };

struct TTrack {
  uint32_t Id = 0;
  uint32_t Handler = 0;  // 'soun', 'vide', 'text', ...
  uint64_t Stsz = 0, Stsc = 0, ChunkOffsets = 0;  // boxes' file offsets; 0 when missing
  bool Offsets64 = false;
  uint32_t SampleCount = 0, ConstantSize = 0, ChunkCount = 0, ChunkRuns = 0;
  TCodec Codec = TCodec::Unknown;
  uint8_t Channels = 0;
  uint32_t DefaultSampleSize = 0;  // for its fragments (trex)
  // AAC of object type 1 to 5 or 29 in one or two channels, as R11 checks it.
  bool Aac() const { return Codec == TCodec::Aac && (Channels == 1 || Channels == 2); }
  bool Sound() const;
};

struct TMovie {
  std::vector<TTrack> Tracks;
  double Duration = 0;
  Tmusicinfo Texts;
  std::vector<TPictureBytes> Pictures;  // the covers' bytes, file offsets
  static constexpr size_t MostCovers = 16;  // a song shows one; taggers keep a few
  bool Fragmented = false;  // an mvex: its samples lie in the file's fragments
  bool HasSound() const;
  // A video track with more samples than a picture has (a podcast's chapter
  // pictures, a cover): a video, not a song.
  bool HasVideo() const;
  // Whether every sound track's samples can be checked by their content.
  bool SoundChecked() const;
};

// The moov box at At, Size bytes; nothing when its tables cannot be read.
std::optional<TMovie> ReadMovie(TFileBytes& Bytes, uint64_t At, uint64_t Size);

#include "Mp4Movie.h"

#include <algorithm>

#include "Mp4Boxes.h"
#include "MovieHeader.h"

namespace {

// A movie larger than this is not a song's (a song's is tens of KB).
constexpr uint64_t LargestMovie = uint64_t{64} << 20;
// A track's samples: a day of AAC at 48 kHz is 4 million.
constexpr uint32_t MostSamples = 8'000'000;
// All tracks' samples together.
constexpr uint64_t MostSamplesInAll = 16'000'000;
// A song has a sound track and perhaps a chapter or picture track or two.
constexpr size_t MostTracks = 64;
// trak > mdia > minf > stbl: boxes of size 0 would otherwise nest for free.
constexpr int MostTrackDepth = 4;
// A picture track (cover art, a podcast's chapter pictures) holds a few
// pictures; a video track more.
constexpr uint32_t MostPictures = 64;

// An MPEG-4 descriptor's length (14496-1 §8.3.3): up to four bytes of 7 bits.
bool DescriptorLength(TFileBytes& Bytes, uint64_t& At, uint64_t End, uint32_t& Length) {
  Length = 0;
  for (int i = 0; i < 4 && At < End; ++i) {
    const uint8_t byte = Bytes[At++];
    Length = Length << 7 | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// Reads bits from the AudioSpecificConfig.
struct TBits {
  TFileBytes& Bytes;
  uint64_t At, End;
  uint32_t Bit = 0;
  uint32_t Read(int Count) {
    uint32_t value = 0;
    for (int i = 0; i < Count; ++i) {
      const uint64_t byte = At + Bit / 8;
      const uint8_t b = byte < End ? Bytes[byte] : 0;
      value = value << 1 | ((b >> (7 - Bit % 8)) & 1);
      ++Bit;
    }
    return value;
  }
};

// The esds box at At: AAC (and its AudioSpecificConfig's object type and
// channels) or MPEG audio layer III/II/I (object types 0x69, 0x6B).
void ReadEsds(TFileBytes& Bytes, uint64_t At, uint64_t Size, TTrack& Track) {
  const uint64_t end = At + Size;
  uint64_t p = At + 12;  // header, version and flags
  if (p >= end || Bytes[p++] != 0x03) return;  // ES_Descriptor
  uint32_t length = 0;
  if (!DescriptorLength(Bytes, p, end, length)) return;
  const uint8_t flags = Bytes[p + 2];
  p += 3;
  if (flags & 0x80) p += 2;                        // depends on another stream
  if (flags & 0x40) p += 1 + uint64_t{Bytes[p]};   // a URL
  if (flags & 0x20) p += 2;                        // OCR stream
  if (p >= end || Bytes[p++] != 0x04) return;      // DecoderConfigDescriptor
  if (!DescriptorLength(Bytes, p, end, length)) return;
  const uint8_t objectType = Bytes[p];
  if (objectType == 0x69 || objectType == 0x6B) {
    Track.Codec = TCodec::Mp3;
    return;
  }
  p += 13;
  if (objectType != 0x40 || p >= end || Bytes[p++] != 0x05) return;  // MPEG-4 audio; DecoderSpecificInfo
  if (!DescriptorLength(Bytes, p, end, length)) return;
  TBits bits{Bytes, p, std::min<uint64_t>(end, p + length)};
  uint32_t audioObjectType = bits.Read(5);
  if (audioObjectType == 31) audioObjectType = 32 + bits.Read(6);
  if (bits.Read(4) == 15) bits.Read(24);  // an explicit frequency
  const uint32_t channels = bits.Read(4);
  if ((audioObjectType >= 1 && audioObjectType <= 5) || audioObjectType == 29) Track.Codec = TCodec::Aac;
  Track.Channels = static_cast<uint8_t>(channels);
}

// The sample description's first entry: its codec, from its type (and an
// mp4a entry's esds).
void ReadStsd(TFileBytes& Bytes, uint64_t At, uint64_t Size, TTrack& Track) {
  const uint64_t end = At + Size;
  const uint64_t entry = At + 16;
  if (entry + 36 > end || Bytes.BigEndian32(At + 12) == 0) return;
  const uint64_t entrySize = Bytes.BigEndian32(entry);
  if (entrySize < 36 || entrySize > end - entry) return;
  const uint32_t type = Bytes.BigEndian32(entry + 4);
  // An audio sample entry: its channel count 24 bytes in.
  const uint16_t channels = Bytes.BigEndian16(entry + 24);
  if (type == BoxType("alac")) {
    Track.Codec = TCodec::Alac;
    Track.Channels = static_cast<uint8_t>(std::min<uint16_t>(channels, 255));
  } else if (type == BoxType("ac-3") || type == BoxType("ec-3")) {
    Track.Codec = TCodec::Ac3;
  } else if (type == BoxType(".mp3")) {
    Track.Codec = TCodec::Mp3;
  } else if (type == BoxType("mp4a")) {
    // QuickTime's sound descriptions of versions 1 and 2 are longer.
    const uint16_t version = Bytes.BigEndian16(entry + 16);
    const uint64_t children = entry + 36 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    ForEachChild(Bytes, children, entry + entrySize, [&](uint32_t child, uint64_t at, uint64_t size) {
      if (child == BoxType("esds")) ReadEsds(Bytes, at, size, Track);
    });
  }
}

void ReadSampleTable(TFileBytes& Bytes, uint64_t From, uint64_t To, TTrack& Track) {
  ForEachChild(Bytes, From, To, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == BoxType("stsd")) {
      ReadStsd(Bytes, at, size, Track);
    } else if (type == BoxType("stsz") && size >= 20) {
      Track.Stsz = at;
      Track.ConstantSize = Bytes.BigEndian32(at + 12);
      Track.SampleCount = Bytes.BigEndian32(at + 16);
      // The sizes must fit in the box.
      if (Track.ConstantSize == 0 && Track.SampleCount > (size - 20) / 4) Track.Stsz = 0;
    } else if (type == BoxType("stsc") && size >= 16) {
      Track.Stsc = at;
      Track.ChunkRuns = Bytes.BigEndian32(at + 12);
      if (Track.ChunkRuns > (size - 16) / 12) Track.Stsc = 0;
    } else if ((type == BoxType("stco") || type == BoxType("co64")) && size >= 16) {
      Track.ChunkOffsets = at;
      Track.Offsets64 = type == BoxType("co64");
      Track.ChunkCount = Bytes.BigEndian32(at + 12);
      if (Track.ChunkCount > (size - 16) / (Track.Offsets64 ? 8 : 4)) Track.ChunkOffsets = 0;
    }
  });
}

void ReadTrack(TFileBytes& Bytes, uint64_t From, uint64_t To, TTrack& Track, int Depth = 0) {
  ForEachChild(Bytes, From, To, [&](uint32_t type, uint64_t at, uint64_t size) {
    const uint64_t payload = at + BoxHeaderLength(Bytes, at);
    if (type == BoxType("mdia") || type == BoxType("minf")) {
      if (Depth < MostTrackDepth) ReadTrack(Bytes, payload, at + size, Track, Depth + 1);
    } else if (type == BoxType("tkhd") && size >= 32) {
      Track.Id = Bytes.BigEndian32(at + (Bytes[at + 8] == 1 ? 28 : 20));  // behind 32- or 64-bit times
    } else if (type == BoxType("hdlr") && size >= 20) {
      Track.Handler = Bytes.BigEndian32(at + 16);
    } else if (type == BoxType("stbl")) {
      ReadSampleTable(Bytes, payload, at + size, Track);
    }
  });
}

// The iTunes items of an ilst: name, artist and album texts, as stored, and
// where the cover pictures lie.
void ReadItems(TFileBytes& Bytes, uint64_t From, uint64_t To, TMovie& Movie) {
  ForEachChild(Bytes, From, To, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == BoxType("covr")) {
      ForEachChild(Bytes, at + 8, at + size, [&](uint32_t child, uint64_t data, uint64_t dataSize) {
        if (child == BoxType("data") && dataSize > 16 && Movie.Pictures.size() < TMovie::MostCovers)
          Movie.Pictures.push_back({data + 16, dataSize - 16});
      });
      return;
    }
    std::string* field = type == BoxType("\xA9nam") ? &Movie.Texts.Title
                         : type == BoxType("\xA9" "ART") ? &Movie.Texts.Artist
                         : type == BoxType("\xA9" "alb") ? &Movie.Texts.Album
                                                        : nullptr;
    if (field == nullptr) return;
    ForEachChild(Bytes, at + 8, at + size, [&](uint32_t child, uint64_t data, uint64_t dataSize) {
      if (child != BoxType("data") || dataSize < 16 || !field->empty()) return;
      const uint64_t length = std::min<uint64_t>(dataSize - 16, 4096);
      field->assign(static_cast<size_t>(length), '\0');
      for (uint64_t i = 0; i < length; ++i) (*field)[i] = static_cast<char>(Bytes[data + 16 + i]);
    });
  });
}

// A meta box, full (14496-12) or plain (QuickTime).
void ReadMeta(TFileBytes& Bytes, uint64_t At, uint64_t Size, TMovie& Movie) {
  const uint64_t children = At + 8 + (Bytes.BigEndian32(At + 8) == 0 ? 4 : 0);
  ForEachChild(Bytes, children, At + Size, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == BoxType("ilst")) ReadItems(Bytes, at + 8, at + size, Movie);
  });
}

// The track fragments' defaults (trex): their sample size, by track.
void ReadMovieExtends(TFileBytes& Bytes, uint64_t At, uint64_t Size, TMovie& Movie) {
  ForEachChild(Bytes, At + 8, At + Size, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type != BoxType("trex") || size < 32) return;
    const uint32_t id = Bytes.BigEndian32(at + 12);
    for (TTrack& track : Movie.Tracks)
      if (track.Id == id) track.DefaultSampleSize = Bytes.BigEndian32(at + 24);
  });
}

}  // namespace

bool TTrack::Sound() const { return Handler == BoxType("soun"); }

bool TMovie::HasSound() const {
  return std::any_of(Tracks.begin(), Tracks.end(), [](const TTrack& t) { return t.Sound(); });
}

bool TMovie::HasVideo() const {
  return std::any_of(Tracks.begin(), Tracks.end(), [this](const TTrack& t) {
    // A fragmented video's samples are not counted here: its track is one.
    return t.Handler == BoxType("vide") && (Fragmented || t.SampleCount > MostPictures);
  });
}

bool TMovie::SoundChecked() const {
  return std::all_of(Tracks.begin(), Tracks.end(), [](const TTrack& t) {
    return !t.Sound() || t.Aac() || t.Codec == TCodec::Alac || t.Codec == TCodec::Ac3 || t.Codec == TCodec::Mp3;
  });
}

std::optional<TMovie> ReadMovie(TFileBytes& Bytes, uint64_t At, uint64_t Size) {
  if (Size > LargestMovie || Size < 8) return std::nullopt;
  TMovie movie;
  bool broken = false;
  uint64_t samples = 0;
  uint64_t extendsAt = 0, extendsSize = 0;
  ForEachChild(Bytes, At + BoxHeaderLength(Bytes, At), At + Size, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == BoxType("mvhd")) {
      movie.Duration = MovieDuration(Bytes, at);
    } else if (type == BoxType("trak")) {
      if (movie.Tracks.size() >= MostTracks) {
        broken = true;
        return;
      }
      TTrack track;
      ReadTrack(Bytes, at + BoxHeaderLength(Bytes, at), at + size, track);
      if (track.Stsz == 0 || track.Stsc == 0 || track.ChunkOffsets == 0 || track.SampleCount > MostSamples)
        broken = true;
      samples += track.SampleCount;
      movie.Tracks.push_back(track);
    } else if (type == BoxType("mvex")) {
      movie.Fragmented = true;
      extendsAt = at;
      extendsSize = size;
    } else if (type == BoxType("udta")) {
      ForEachChild(Bytes, at + 8, at + size, [&](uint32_t child, uint64_t meta, uint64_t metaSize) {
        if (child == BoxType("meta")) ReadMeta(Bytes, meta, metaSize, movie);
      });
    } else if (type == BoxType("meta")) {
      ReadMeta(Bytes, at, size, movie);
    }
  });
  if (broken || movie.Tracks.empty() || samples > MostSamplesInAll) return std::nullopt;
  if (movie.Fragmented) ReadMovieExtends(Bytes, extendsAt, extendsSize, movie);
  return movie;
}

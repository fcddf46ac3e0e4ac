#include "Mp4Structure.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "MessagePump.h"
#include "MovieHeader.h"

namespace {

constexpr uint32_t Type(const char (&Name)[5]) {
  return uint32_t(uint8_t(Name[0])) << 24 | uint32_t(uint8_t(Name[1])) << 16 | uint32_t(uint8_t(Name[2])) << 8 |
         uint32_t(uint8_t(Name[3]));
}

// The boxes a file may hold at its top level (14496-12 Table 1), and
// QuickTime's wide, pnot and PICT.
constexpr std::array<uint32_t, 19> FileLevelTypes{
    Type("ftyp"), Type("pdin"), Type("moov"), Type("moof"), Type("mfra"), Type("mdat"), Type("free"),
    Type("skip"), Type("meta"), Type("uuid"), Type("styp"), Type("sidx"), Type("ssix"), Type("prft"),
    Type("emsg"), Type("meco"), Type("wide"), Type("pnot"), Type("PICT")};

// What a song's file can hold, with a wide margin: bounds on every walk, so
// that crafted boxes cost no more than a real file.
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
// The children of one box: tags' items, tracks and the like.
constexpr int MostChildren = 100'000;
// File-level boxes before the first moov, mdat or moof: an ftyp and a few of
// free, skip, wide, uuid, pdin, meta.
constexpr int MostLeadingBoxes = 16;
// Padding boxes (free, skip, wide) in a row.
constexpr int MostPaddingInRow = 16;
// mdat boxes that do not follow a moof: a plain file has one or two.
constexpr int MostPlainMedia = 8;
// File-level boxes in all: a fragmented song has a moof and an mdat per
// fragment, a few thousand for an hour.
constexpr int MostFileLevelBoxes = 1'000'000;
constexpr uint32_t RunLength = 64;
// The channel element is the one most of a track's first this many samples
// begin with: a stream's elements do not change along it.
constexpr size_t ElementSamples = 256;

// The children of the box whose payload is [From, To): each child's type,
// offset and size (its header included); stops at a child that does not fit.
void ForEachChild(TFileBytes& Bytes, uint64_t From, uint64_t To,
                  const std::function<void(uint32_t Type, uint64_t At, uint64_t Size)>& Visit) {
  uint64_t p = From;
  for (int children = 0; p + 8 <= To && children < MostChildren; ++children) {
    uint64_t size = Bytes.BigEndian32(p);
    const uint32_t type = Bytes.BigEndian32(p + 4);
    if (size == 1) {
      if (p + 16 > To) return;
      size = Bytes.BigEndian64(p + 8);
    } else if (size == 0) {
      size = To - p;
    }
    if (size < 8 || size > To - p) return;
    Visit(type, p, size);
    p += size;
  }
}

// The header's length of the box at At (8, or 16 for a 64-bit size).
uint64_t HeaderLength(TFileBytes& Bytes, uint64_t At) { return Bytes.BigEndian32(At) == 1 ? 16 : 8; }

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

// The esds box at At: whether it describes AAC as R11 checks it.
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
  p += 13;
  if (objectType != 0x40 || p >= end || Bytes[p++] != 0x05) return;  // MPEG-4 audio; DecoderSpecificInfo
  if (!DescriptorLength(Bytes, p, end, length)) return;
  TBits bits{Bytes, p, std::min<uint64_t>(end, p + length)};
  uint32_t audioObjectType = bits.Read(5);
  if (audioObjectType == 31) audioObjectType = 32 + bits.Read(6);
  if (bits.Read(4) == 15) bits.Read(24);  // an explicit frequency
  const uint32_t channels = bits.Read(4);
  const bool aac = (audioObjectType >= 1 && audioObjectType <= 5) || audioObjectType == 29;
  Track.Aac = aac && (channels == 1 || channels == 2);
  Track.Channels = static_cast<uint8_t>(channels);
}

// The sample description's first entry: an mp4a entry's esds.
void ReadStsd(TFileBytes& Bytes, uint64_t At, uint64_t Size, TTrack& Track) {
  const uint64_t end = At + Size;
  const uint64_t entry = At + 16;
  if (entry + 36 > end || Bytes.BigEndian32(At + 12) == 0) return;
  const uint64_t entrySize = Bytes.BigEndian32(entry);
  if (entrySize < 36 || entrySize > end - entry || Bytes.BigEndian32(entry + 4) != Type("mp4a")) return;
  // QuickTime's sound descriptions of versions 1 and 2 are longer.
  const uint16_t version = Bytes.BigEndian16(entry + 16);
  const uint64_t children = entry + 36 + (version == 1 ? 16 : version == 2 ? 36 : 0);
  ForEachChild(Bytes, children, entry + entrySize, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == Type("esds")) ReadEsds(Bytes, at, size, Track);
  });
}

void ReadSampleTable(TFileBytes& Bytes, uint64_t From, uint64_t To, TTrack& Track) {
  ForEachChild(Bytes, From, To, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == Type("stsd")) {
      ReadStsd(Bytes, at, size, Track);
    } else if (type == Type("stsz") && size >= 20) {
      Track.Stsz = at;
      Track.ConstantSize = Bytes.BigEndian32(at + 12);
      Track.SampleCount = Bytes.BigEndian32(at + 16);
      // The sizes must fit in the box.
      if (Track.ConstantSize == 0 && Track.SampleCount > (size - 20) / 4) Track.Stsz = 0;
    } else if (type == Type("stsc") && size >= 16) {
      Track.Stsc = at;
      Track.ChunkRuns = Bytes.BigEndian32(at + 12);
      if (Track.ChunkRuns > (size - 16) / 12) Track.Stsc = 0;
    } else if ((type == Type("stco") || type == Type("co64")) && size >= 16) {
      Track.ChunkOffsets = at;
      Track.Offsets64 = type == Type("co64");
      Track.ChunkCount = Bytes.BigEndian32(at + 12);
      if (Track.ChunkCount > (size - 16) / (Track.Offsets64 ? 8 : 4)) Track.ChunkOffsets = 0;
    }
  });
}

void ReadTrack(TFileBytes& Bytes, uint64_t From, uint64_t To, TTrack& Track, int Depth = 0) {
  ForEachChild(Bytes, From, To, [&](uint32_t type, uint64_t at, uint64_t size) {
    const uint64_t payload = at + HeaderLength(Bytes, at);
    if (type == Type("mdia") || type == Type("minf")) {
      if (Depth < MostTrackDepth) ReadTrack(Bytes, payload, at + size, Track, Depth + 1);
    } else if (type == Type("hdlr") && size >= 20) {
      Track.Handler = Bytes.BigEndian32(at + 16);
    } else if (type == Type("stbl")) {
      ReadSampleTable(Bytes, payload, at + size, Track);
    }
  });
}

// The iTunes items of an ilst: name, artist and album texts, as stored.
void ReadItems(TFileBytes& Bytes, uint64_t From, uint64_t To, Tmusicinfo& Texts) {
  ForEachChild(Bytes, From, To, [&](uint32_t type, uint64_t at, uint64_t size) {
    std::string* field = type == Type("\xA9nam") ? &Texts.Title
                         : type == Type("\xA9" "ART") ? &Texts.Artist
                         : type == Type("\xA9" "alb") ? &Texts.Album
                                                     : nullptr;
    if (field == nullptr) return;
    ForEachChild(Bytes, at + 8, at + size, [&](uint32_t child, uint64_t data, uint64_t dataSize) {
      if (child != Type("data") || dataSize < 16 || !field->empty()) return;
      const uint64_t length = std::min<uint64_t>(dataSize - 16, 4096);
      field->assign(static_cast<size_t>(length), '\0');
      for (uint64_t i = 0; i < length; ++i) (*field)[i] = static_cast<char>(Bytes[data + 16 + i]);
    });
  });
}

// A meta box, full (14496-12) or plain (QuickTime).
void ReadMeta(TFileBytes& Bytes, uint64_t At, uint64_t Size, Tmusicinfo& Texts) {
  const uint64_t children = At + 8 + (Bytes.BigEndian32(At + 8) == 0 ? 4 : 0);
  ForEachChild(Bytes, children, At + Size, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == Type("ilst")) ReadItems(Bytes, at + 8, at + size, Texts);
  });
}

}  // namespace

bool OpensMp4(TFileBytes& Bytes, uint64_t At) {
  const uint32_t size = Bytes.BigEndian32(At);
  if (size < 16 || size > 4096 || size % 4 != 0 || !Bytes.Matches(At + 4, "ftyp")) return false;
  for (int i = 8; i < 12; ++i)
    if (Bytes[At + i] < 0x20 || Bytes[At + i] > 0x7E) return false;
  return true;
}

TMp4Layout WalkMp4Boxes(TFileBytes& Bytes, uint64_t Limit) {
  TMp4Layout layout;
  uint64_t p = 0;
  int boxes = 0, paddingInRow = 0, plainMedia = 0;
  bool structure = false;  // a moov, mdat or moof met
  uint32_t previous = 0;
  while (p <= Limit && Limit - p >= 8 && boxes++ < MostFileLevelBoxes) {
    if ((boxes & 0xFF) == 0) ProcessMessages();
    const uint32_t size32 = Bytes.BigEndian32(p);
    const uint32_t type = Bytes.BigEndian32(p + 4);
    if (std::find(FileLevelTypes.begin(), FileLevelTypes.end(), type) == FileLevelTypes.end()) break;
    if (type == Type("ftyp") && p > 0) break;  // the next file's
    const bool padding = type == Type("free") || type == Type("skip") || type == Type("wide");
    paddingInRow = padding ? paddingInRow + 1 : 0;
    structure = structure || type == Type("moov") || type == Type("mdat") || type == Type("moof");
    if (paddingInRow > MostPaddingInRow || (!structure && boxes > MostLeadingBoxes)) break;
    if (type == Type("mdat") && previous != Type("moof") && ++plainMedia > MostPlainMedia) break;
    previous = type;
    uint64_t header = 8, size = size32;
    if (size32 == 1) {
      header = 16;
      size = Bytes.BigEndian64(p + 8);
    } else if (size32 == 0) {
      // "To the end of the file": only a last mdat, ended by its samples.
      if (type != Type("mdat")) break;
      layout.OpenEndedMedia = true;
      layout.Media.emplace_back(p + header, Limit);
      p = Limit;
      break;
    }
    if (size < header || size > Limit - p) break;
    if (type == Type("mdat")) layout.Media.emplace_back(p + header, p + size);
    if (type == Type("moov")) {
      if (layout.Movies++ == 0) {
        layout.MovieAt = p;
        layout.MovieSize = size;
        layout.MovieBeforeMedia = layout.Media.empty();
      }
    }
    p += size;
  }
  layout.End = p;
  return layout;
}

bool TMovie::HasSound() const {
  return std::any_of(Tracks.begin(), Tracks.end(), [](const TTrack& t) { return t.Handler == Type("soun"); });
}

bool TMovie::HasVideo() const {
  return std::any_of(Tracks.begin(), Tracks.end(), [](const TTrack& t) { return t.Handler == Type("vide"); });
}

std::optional<TMovie> ReadMovie(TFileBytes& Bytes, uint64_t At, uint64_t Size) {
  if (Size > LargestMovie || Size < 8) return std::nullopt;
  TMovie movie;
  bool broken = false;
  uint64_t samples = 0;
  ForEachChild(Bytes, At + HeaderLength(Bytes, At), At + Size, [&](uint32_t type, uint64_t at, uint64_t size) {
    if (type == Type("mvhd")) {
      movie.Duration = MovieDuration(Bytes, at);
    } else if (type == Type("trak")) {
      TTrack track;
      if (movie.Tracks.size() >= MostTracks) {
        broken = true;
        return;
      }
      ReadTrack(Bytes, at + HeaderLength(Bytes, at), at + size, track);
      if (track.Stsz == 0 || track.Stsc == 0 || track.ChunkOffsets == 0 || track.SampleCount > MostSamples)
        broken = true;
      samples += track.SampleCount;
      movie.Tracks.push_back(track);
    } else if (type == Type("udta")) {
      ForEachChild(Bytes, at + 8, at + size, [&](uint32_t child, uint64_t meta, uint64_t metaSize) {
        if (child == Type("meta")) ReadMeta(Bytes, meta, metaSize, movie.Texts);
      });
    } else if (type == Type("meta")) {
      ReadMeta(Bytes, at, size, movie.Texts);
    }
  });
  if (broken || movie.Tracks.empty() || samples > MostSamplesInAll) return std::nullopt;
  return movie;
}

TSampleWalk::TSampleWalk(TFileBytes& Bytes, const TTrack& Track) : FBytes(Bytes), FTrack(Track) {
  if (Track.ChunkRuns == 0 || Bytes.BigEndian32(Track.Stsc + 16) != 1) FBroken = true;
  FNextRunChunk = Track.ChunkRuns > 1 ? Bytes.BigEndian32(Track.Stsc + 28) : UINT32_MAX;
}

bool TSampleWalk::Next(uint64_t& Offset, uint32_t& Size) {
  if (FBroken || FSample >= FTrack.SampleCount) return false;
  if (FInChunk == FPerChunk) {
    // A new chunk: its run of the sample-to-chunk table, its offset.
    if (++FChunk > FTrack.ChunkCount) {
      FBroken = true;
      return false;
    }
    while (FChunk >= FNextRunChunk) {
      const uint32_t next = ++FRun + 1 < FTrack.ChunkRuns ? FBytes.BigEndian32(FTrack.Stsc + 16 + 12 * (FRun + 1))
                                                          : UINT32_MAX;
      if (next <= FNextRunChunk) {  // first chunks must rise
        FBroken = true;
        return false;
      }
      FNextRunChunk = next;
    }
    FPerChunk = FBytes.BigEndian32(FTrack.Stsc + 16 + 12 * FRun + 4);
    if (FPerChunk == 0) {
      FBroken = true;
      return false;
    }
    const uint64_t entry = FTrack.ChunkOffsets + 16 + uint64_t{FChunk - 1} * (FTrack.Offsets64 ? 8 : 4);
    FOffset = FTrack.Offsets64 ? FBytes.BigEndian64(entry) : FBytes.BigEndian32(entry);
    FInChunk = 0;
  }
  Size = FTrack.ConstantSize != 0 ? FTrack.ConstantSize : FBytes.BigEndian32(FTrack.Stsz + 20 + 4 * uint64_t{FSample});
  Offset = FOffset;
  if (Size > UINT64_MAX - FOffset) {
    FBroken = true;
    return false;
  }
  FOffset += Size;
  ++FInChunk;
  ++FSample;
  return true;
}

bool IsAacElementStart(uint8_t First, uint8_t ChannelElement) {
  const uint8_t id = First >> 5;
  return id == 4 || id == 5 || id == 6 || (First >> 1) == ChannelElement;  // DSE, PCE, FIL, or the channel's
}

TSampleCheck CheckSamples(TFileBytes& Bytes, const TMovie& Movie, const TMp4Layout& Layout, uint64_t CheckFrom) {
  TSampleCheck check;
  uint64_t mediaBytes = 0;
  for (const auto& [from, to] : Layout.Media) mediaBytes += to - from;
  // The media payloads lie in file order: the one a sample may lie in is
  // found by binary search.
  auto inMedia = [&](uint64_t Offset, uint32_t Size) {
    auto media = std::upper_bound(Layout.Media.begin(), Layout.Media.end(), Offset,
                                  [](uint64_t At, const auto& Media) { return At < Media.first; });
    if (media == Layout.Media.begin()) return false;
    --media;
    return Offset <= media->second && Size <= media->second - Offset;
  };
  auto fail = [&](uint64_t Offset) { check.FirstFailing = std::min(check.FirstFailing, Offset); };
  for (const TTrack& track : Movie.Tracks) {
    // Tables that do not fit the media they describe are no file's: the
    // media box gives its whole length even where the file was cut.
    if (track.ConstantSize != 0 && uint64_t{track.ConstantSize} * track.SampleCount > mediaBytes) {
      check.Inconsistent = true;
      return check;
    }
    // The channel element most of the first samples begin with (3-bit id,
    // 4-bit tag): read as the walk below reads them, so nothing is read twice.
    const uint8_t channelId = track.Channels == 1 ? 0 : 1;  // SCE, CPE
    std::array<uint32_t, 16> tags{};
    uint8_t element = static_cast<uint8_t>(channelId << 4);
    bool elementKnown = !track.Aac;
    std::vector<std::pair<uint64_t, uint8_t>> early;  // samples met before the element was known
    TSampleWalk walk(Bytes, track);
    uint64_t offset = 0;
    uint32_t size = 0, inRun = 0, channelInRun = 0;
    uint64_t runStart = 0;
    auto judge = [&](uint64_t Offset, uint8_t First) {
      if (inRun == 0) runStart = Offset;
      if (!IsAacElementStart(First, element)) fail(Offset);
      channelInRun += (First >> 1) == element;
      if (++inRun == RunLength) {
        if (channelInRun * 4 < RunLength * 3) fail(runStart);
        inRun = channelInRun = 0;
      }
    };
    auto settleElement = [&] {
      element = static_cast<uint8_t>(channelId << 4 | (std::max_element(tags.begin(), tags.end()) - tags.begin()));
      elementKnown = true;
      for (const auto& [at, first] : early) judge(at, first);
      early.clear();
    };
    while (walk.Next(offset, size)) {
      if ((++check.Samples & 0xFFF) == 0) ProcessMessages();
      check.LastEnd = std::max(check.LastEnd, offset + size);
      if (!inMedia(offset, size)) {
        check.Inconsistent = true;
        return check;
      }
      if (!track.Aac || size == 0 || offset < CheckFrom) continue;
      const uint8_t first = Bytes[offset];
      if (elementKnown) {
        judge(offset, first);
        continue;
      }
      if ((first >> 5) == channelId) ++tags[(first >> 1) & 0xF];
      early.emplace_back(offset, first);
      if (early.size() == ElementSamples) settleElement();
    }
    if (!elementKnown) settleElement();
    if (track.Aac && inRun > 0 && channelInRun * 4 < inRun * 3) fail(runStart);
    if (walk.Broken()) {
      check.Inconsistent = true;
      return check;
    }
  }
  check.Passed = check.FirstFailing == UINT64_MAX && check.Samples > 0;
  return check;
}

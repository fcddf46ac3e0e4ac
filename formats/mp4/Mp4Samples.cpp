#include "Mp4Samples.h"

#include <algorithm>
#include <array>

#include "MessagePump.h"
#include "Unreadable.h"

namespace {

constexpr uint32_t RunLength = 64;
// The channel element is the one most of a track's first this many samples
// begin with: a stream's elements do not change along it.
constexpr size_t ElementSamples = 256;
// A track's samples in its fragments at most: as in a sample table.
constexpr uint64_t MostFragmentSamples = 8'000'000;


// A track's samples in the file's fragments: each moof's track fragments
// (traf) for the track, their runs (trun) of samples, placed from the
// fragment's base (tfhd's base offset, or the moof itself) and each run's
// data offset.
bool ForEachFragmentSample(TFileBytes& Bytes, const TMp4Layout& Layout, const TTrack& Track,
                           const std::function<bool(uint64_t Offset, uint32_t Size)>& Visit) {
  uint64_t samples = 0;
  bool ok = true, going = true;
  for (const auto& fragment : Layout.Fragments) {
    // Plain names: clang 14 lambdas cannot capture structured bindings.
    const uint64_t moof = fragment.first, moofSize = fragment.second;
    uint64_t previousEnd = moof;  // where a traf without a base of its own places its data
    ForEachChild(Bytes, moof + 8, moof + moofSize, [&](uint32_t type, uint64_t traf, uint64_t trafSize) {
      if (type != BoxType("traf") || !ok || !going) return;
      uint64_t base = previousEnd, next = base;
      uint32_t defaultSize = Track.DefaultSampleSize;
      bool mine = false;
      ForEachChild(Bytes, traf + 8, traf + trafSize, [&](uint32_t child, uint64_t at, uint64_t size) {
        if (!ok || !going) return;
        if (child == BoxType("tfhd") && size >= 16) {
          const uint32_t flags = Bytes.BigEndian32(at + 8) & 0xFFFFFF;
          mine = Bytes.BigEndian32(at + 12) == Track.Id;
          uint64_t p = at + 16;
          if (flags & 0x01) {
            base = Bytes.BigEndian64(p);
            p += 8;
          } else if (flags & 0x20000) {
            base = moof;  // default-base-is-moof
          }
          if (flags & 0x02) p += 4;  // sample description index
          if (flags & 0x08) p += 4;  // default duration
          if (flags & 0x10) defaultSize = Bytes.BigEndian32(p);
          next = base;
        } else if (child == BoxType("trun") && mine && size >= 16) {
          const uint32_t flags = Bytes.BigEndian32(at + 8) & 0xFFFFFF;
          const uint32_t count = Bytes.BigEndian32(at + 12);
          uint64_t p = at + 16;
          if (flags & 0x01) {
            next = base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Bytes.BigEndian32(p))));
            p += 4;
          }
          if (flags & 0x04) p += 4;  // first sample's flags
          const uint32_t perSample = 4 * ((flags & 0x100 ? 1 : 0) + (flags & 0x200 ? 1 : 0) + (flags & 0x400 ? 1 : 0) +
                                          (flags & 0x800 ? 1 : 0));
          // The entries must fit in the box.
          if (p > at + size || (perSample > 0 && count > (at + size - p) / perSample) ||
              samples + count > MostFragmentSamples) {
            ok = false;
            return;
          }
          for (uint32_t i = 0; i < count && going; ++i, ++samples) {
            if (flags & 0x100) p += 4;  // duration
            uint32_t sampleSize = defaultSize;
            if (flags & 0x200) {
              sampleSize = Bytes.BigEndian32(p);
              p += 4;
            }
            if (flags & 0x400) p += 4;  // flags
            if (flags & 0x800) p += 4;  // composition time offset
            going = Visit(next, sampleSize);
            next += sampleSize;
          }
        }
      });
      previousEnd = next;
    });
    if (!ok || !going) break;
  }
  return ok;
}

}  // namespace

// A sample of a codec other than AAC begins as its samples do: ALAC with a
// channel element (SCE, CPE or LFE) whose twelve unused bits are zero; AC-3
// and E-AC-3 with the sync word 0x0B77; MPEG audio with a frame header.
bool BeginsAsItsCodec(TCodec Codec, TFileBytes& Bytes, uint64_t At) {
  const uint8_t b0 = Bytes[At], b1 = Bytes[At + 1], b2 = Bytes[At + 2];
  switch (Codec) {
    case TCodec::Alac: {
      const uint8_t element = b0 >> 5;
      return (element == 0 || element == 1 || element == 3) && (b0 & 1) == 0 && b1 == 0 && (b2 & 0xE0) == 0;
    }
    case TCodec::Ac3: return b0 == 0x0B && b1 == 0x77;
    case TCodec::Mp3:
      return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != 1 && ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 15 &&
             ((b2 >> 2) & 3) != 3;
    default: return true;
  }
}

TSampleWalk::TSampleWalk(TFileBytes& Bytes, const TTrack& Track) : FBytes(Bytes), FTrack(Track) {
  if (Track.SampleCount == 0) return;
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

bool ForEachSample(TFileBytes& Bytes, const TMovie& Movie, const TMp4Layout& Layout, const TTrack& Track,
                   const std::function<bool(uint64_t Offset, uint32_t Size)>& Visit) {
  // The samples are visited a few behind the walk through the tables, which
  // asks memory for each one's first bytes as it meets it: those lie a few
  // hundred bytes apart, and waiting for each in turn was most of a check's
  // time.
  constexpr size_t Ahead = 16;
  std::array<std::pair<uint64_t, uint32_t>, Ahead> ahead;
  size_t first = 0, waiting = 0;
  TSampleWalk walk(Bytes, Track);
  bool walking = true;
  for (;;) {
    uint64_t offset = 0;
    uint32_t size = 0;
    while (walking && waiting < Ahead && (walking = walk.Next(offset, size))) {
      Bytes.Touch(offset);
      ahead[(first + waiting++) % Ahead] = {offset, size};
    }
    if (waiting == 0) break;
    const auto [visited, visitedSize] = ahead[first];
    first = (first + 1) % Ahead;
    --waiting;
    if (!Visit(visited, visitedSize)) return true;
  }
  if (walk.Broken()) return false;
  return !Movie.Fragmented || ForEachFragmentSample(Bytes, Layout, Track, Visit);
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
    const bool aac = track.Sound() && track.Aac();
    const bool content = track.Sound() && !aac && track.Codec != TCodec::Unknown;
    // AAC's channel element: the one most of the first samples begin with
    // (3-bit id, 4-bit tag), read as the walk below reads them, so nothing
    // is read twice.
    const uint8_t channelId = track.Channels == 1 ? 0 : 1;  // SCE, CPE
    std::array<uint32_t, 16> tags{};
    uint8_t element = static_cast<uint8_t>(channelId << 4);
    bool elementKnown = !aac;
    std::vector<std::pair<uint64_t, uint8_t>> early;  // samples met before the element was known
    uint32_t inRun = 0, channelInRun = 0;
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
    const bool consistent = ForEachSample(Bytes, Movie, Layout, track, [&](uint64_t Offset, uint32_t Size) {
      if ((++check.Samples & 0xFFF) == 0) ProcessMessages();
      check.LastEnd = std::max(check.LastEnd, Offset + Size);
      if (!inMedia(Offset, Size)) {
        check.Inconsistent = true;
        return false;
      }
      if (Size == 0 || Offset < CheckFrom) return true;
      // A sample in sectors the disk could not read is not judged by its
      // zeros: the tables still place the samples behind it.
      if (ReadsUnreadable(Bytes, Offset, 1)) return true;
      if (content) {
        if (!BeginsAsItsCodec(track.Codec, Bytes, Offset)) fail(Offset);
        return true;
      }
      if (!aac) return true;
      const uint8_t first = Bytes[Offset];
      if (elementKnown) {
        judge(Offset, first);
        return true;
      }
      if ((first >> 5) == channelId) ++tags[(first >> 1) & 0xF];
      early.emplace_back(Offset, first);
      if (early.size() == ElementSamples) settleElement();
      return true;
    });
    if (check.Inconsistent || !consistent) {
      check.Inconsistent = true;
      return check;
    }
    if (!elementKnown) settleElement();
    if (aac && inRun > 0 && channelInRun * 4 < inRun * 3) fail(runStart);
  }
  check.Passed = check.FirstFailing == UINT64_MAX && check.Samples > 0;
  return check;
}

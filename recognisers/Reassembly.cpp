#include "Reassembly.h"

#include <algorithm>

#include "FileBytes.h"
#include "MessagePump.h"
#include "Mp4Structure.h"
#include "TailTags.h"
#include "ThoroughMp3.h"
#include "ThoroughMp4.h"

namespace {

// A join without a recorded length, or with one but no LAME CRC, must chain
// this many frames behind the split and end in a tag (R14.3, R15).
constexpr uint64_t FewestFramesBehindSplit = 64;
// Samples probed behind a split (R14.2, R14.3).
constexpr int ProbedSamples = 4;
// The second pass reads through small runs: pieces lie far apart.
constexpr uint32_t Hold = 1u << 20;
// Joins checked whole for one torn file, at most: media that make more pass
// their probes are not proving anything.
constexpr int MostJoins = 256;
// How many samples before the first failing one a split is looked for.
constexpr std::ptrdiff_t SamplesBeforeFailing = 16;
// The most samples whose first bytes are compared, to place a split.
constexpr uint64_t MostComparedSamples = 4'000'000;

std::vector<TFragment> TwoPieces(int64_t Start, uint64_t HeadLength, int64_t Tail) {
  return {TFragment{Start, HeadLength}, TFragment{Tail, UINT64_MAX}};
}

void MakeRebuilt(TFileFound& Found, int64_t Start, uint64_t HeadLength, int64_t Tail) {
  Found.StartByte = Start;
  Found.Status = TFoundStatus::Rebuilt;
  Found.Fragments = {TFragment{Start, HeadLength}, TFragment{Tail, Found.FileSize - HeadLength}};
}

// The channel element most of a track's samples begin with, from their
// first bytes as read by Byte.
template <typename TRead>
uint8_t ChannelElement(const TTrack& Track, const std::vector<uint64_t>& Offsets, TRead Byte) {
  const uint8_t id = Track.Channels == 1 ? 0 : 1;
  std::array<uint32_t, 16> tags{};
  for (const uint64_t offset : Offsets) {
    const uint8_t first = Byte(offset);
    if ((first >> 5) == id) ++tags[(first >> 1) & 0xF];
  }
  return static_cast<uint8_t>(id << 4 | (std::max_element(tags.begin(), tags.end()) - tags.begin()));
}

// The first sound track's sample offsets, in file order (at most Most).
bool SoundSamples(TFileBytes& Bytes, const TMovie& Movie, uint64_t Most, const TTrack*& Track,
                  std::vector<uint64_t>& Offsets) {
  for (const TTrack& track : Movie.Tracks) {
    if (track.Handler != 0x736F756Eu || !track.Aac) continue;  // 'soun'
    TSampleWalk walk(Bytes, track);
    uint64_t offset = 0;
    uint32_t size = 0;
    while (walk.Next(offset, size)) {
      if (Offsets.size() >= Most) return false;
      Offsets.push_back(offset);
    }
    if (walk.Broken() || Offsets.empty()) return false;
    std::sort(Offsets.begin(), Offsets.end());
    Track = &track;
    return true;
  }
  return false;
}

}  // namespace

std::vector<TReassembly::TExtent> TReassembly::Starts() const {
  std::vector<TExtent> extents;
  for (const TFileFound& found : FFiles) {
    const TFragment first = Pieces(found).front();
    extents.push_back({first.StartByte, first.StartByte + static_cast<int64_t>(first.Length)});
  }
  for (const TTornMp3& torn : FFinds.TornMp3)
    if (!torn.Resolved && !torn.OpenEnded)
      extents.push_back({torn.Head.StartByte, torn.Head.StartByte + static_cast<int64_t>(torn.TornFrame)});
  for (const TTornMp4& torn : FFinds.TornMp4)
    if (!torn.Resolved) extents.push_back({torn.Start, torn.Start + static_cast<int64_t>(torn.MediaStart)});
  std::sort(extents.begin(), extents.end(), [](const TExtent& A, const TExtent& B) { return A.Start < B.Start; });
  return extents;
}

bool TReassembly::FileInZone(int64_t From, int64_t To, int64_t Self, int64_t& Split, int64_t& GapEnd) const {
  const std::vector<TExtent> extents = Starts();
  const auto first = std::find_if(extents.begin(), extents.end(),
                                  [&](const TExtent& E) { return E.Start >= From && E.Start <= To && E.Start != Self; });
  if (first == extents.end()) return false;
  Split = first->Start;
  GapEnd = first->End;
  // The gap goes on behind each further file that starts by the next grid point.
  for (bool grew = true; grew;) {
    grew = false;
    const int64_t next = FGrid.NextAtOrAfter(GapEnd);
    for (const TExtent& extent : extents) {
      if (extent.Start > Split && extent.Start >= GapEnd && extent.Start <= next && extent.End > GapEnd) {
        GapEnd = extent.End;
        grew = true;
      }
    }
  }
  return true;
}

bool TReassembly::InsideWhole(int64_t At) const {
  return std::any_of(FFiles.begin(), FFiles.end(), [&](const TFileFound& Found) {
    for (const TFragment& piece : Pieces(Found))
      if (At >= piece.StartByte && At < piece.StartByte + static_cast<int64_t>(piece.Length)) return true;
    return false;
  });
}

bool TReassembly::JoinMp3(const TTornMp3& Torn, int64_t Split, int64_t Tail, bool RequireTag, TFileFound& Rebuilt) {
  const int64_t start = Torn.Head.StartByte;
  const auto head = static_cast<uint64_t>(Split - start);
  TFileBytes joined(FBuffer, TwoPieces(start, head, Tail), Hold);
  const TMp3Walk walk = WalkMp3(joined, LongestFile, head);
  if (!walk.Opened) return false;
  if (Torn.Recorded.MusicLength > 0 && !walk.ReachedRecorded) return false;
  if (Torn.Recorded.Lame && !walk.MusicCrcGood) return false;
  const TTailTags tags = ReadTailTags(joined, walk.AudioEnd);
  if (RequireTag && (tags.Length == 0 || walk.FramesFrom < FewestFramesBehindSplit)) return false;
  const uint64_t size = walk.AudioEnd + tags.Length;
  if (size <= head || size > LongestFile || size - head > VolumeBytesFrom(FBuffer, Tail)) return false;
  Rebuilt = Mp3Record(walk, start, size, tags.Id3v1, tags.HasId3v1);
  MakeRebuilt(Rebuilt, start, head, Tail);
  return true;
}

bool TReassembly::RebuildMp3(TTornMp3& Torn, TFileFound& Rebuilt) {
  const int64_t start = Torn.Head.StartByte;
  const bool lame = Torn.Recorded.Lame;
  // Without a LAME CRC, a join must end in a tag behind enough frames.
  const bool requireTag = !lame;
  int64_t split = 0, gapEnd = 0;
  // R14.1: a file found where the head breaks marks the split and the gap.
  if (FileInZone(start + static_cast<int64_t>(Torn.TornFrame) + 1, start + static_cast<int64_t>(Torn.TornFrameEnd) + 3,
                 start, split, gapEnd)) {
    const auto head = static_cast<uint64_t>(split - start);
    int tried = 0;
    for (int64_t tail = FGrid.NextAtOrAfter(gapEnd); tail <= gapEnd + NearTail && tried < MostNearTails;
         tail += FGrid.UnitAt(tail), ++tried) {
      ProcessMessages();
      TFileBytes joined(FBuffer, TwoPieces(start, head, tail), Hold);
      const auto next = ReadMpegHeader(joined, Torn.TornFrameEnd);
      if (!next || !SameStream(Torn.First, *next)) continue;
      if (JoinMp3(Torn, split, tail, requireTag, Rebuilt)) return true;
    }
    // The file found there may be only the gap's first part, with bytes
    // nothing recognises (a deleted photo) behind it: searched on as below.
  }
  // R14.2: no file marks the whole gap. Only the music CRC can tell a join
  // of unrecognised bytes; MP3s without one are not searched (R15).
  if (!lame || Torn.OpenEnded) return false;
  std::vector<int64_t> splits;
  for (int64_t g = FGrid.NextAtOrAfter(start + static_cast<int64_t>(Torn.TornFrame) + 1);
       g <= start + static_cast<int64_t>(Torn.TornFrameEnd); g += FGrid.UnitAt(g))
    splits.push_back(g);
  if (splits.empty()) return false;
  // One sweep over the grid points ahead, each probed for every split: the
  // next frame header must lie where the cut frame's rest would end.
  const int64_t sweepFrom = FGrid.NextAtOrAfter(splits.front() + 1);
  const int64_t sweepTo = std::min(splits.back() + FarTail, VolumeEnd());
  if (sweepTo <= sweepFrom) return false;
  TFileBytes region(FBuffer, {TFragment{sweepFrom, static_cast<uint64_t>(sweepTo - sweepFrom) + 8192}}, Hold);
  int joins = 0;
  for (int64_t tail = sweepFrom; tail <= sweepTo; tail += FGrid.UnitAt(tail)) {
    if (((tail - sweepFrom) & 0xFFFFF) == 0) ProcessMessages();
    for (const int64_t split : splits) {
      if (tail <= split) continue;
      const uint64_t rest = Torn.TornFrameEnd - static_cast<uint64_t>(split - start);
      const auto header = ReadMpegHeader(region, static_cast<uint64_t>(tail - sweepFrom) + rest);
      if (!header || !SameStream(Torn.First, *header)) continue;
      if (JoinMp3(Torn, split, tail, requireTag, Rebuilt)) return true;
      if (++joins >= MostJoins) return false;
    }
  }
  return false;
}

bool TReassembly::JoinMp4(const TTornMp4& Torn, int64_t Split, int64_t Tail, TFileFound& Rebuilt) {
  const auto head = static_cast<uint64_t>(Split - Torn.Start);
  TFileBytes joined(FBuffer, TwoPieces(Torn.Start, head, Tail), Hold);
  const TMp4Verdict verdict = JudgeMp4(joined, LongestFile);
  if (verdict.Kind != TMp4Verdict::Whole || verdict.Size <= head || verdict.Size - head > VolumeBytesFrom(FBuffer, Tail))
    return false;
  Rebuilt = verdict.Record;
  MakeRebuilt(Rebuilt, Torn.Start, head, Tail);
  return true;
}

bool TReassembly::RebuildMp4(TTornMp4& Torn, TFileFound& Rebuilt) {
  const int64_t start = Torn.Start;
  int64_t split = 0, gapEnd = 0;
  // The head's own movie, when it came first: its samples probe tails.
  std::optional<TMovie> movie;
  std::vector<uint64_t> offsets;
  const TTrack* track = nullptr;
  uint8_t element = 0;
  if (Torn.MovieFirst) {
    TFileBytes head(FBuffer, {TFragment{start, Torn.MediaEnd}}, Hold);
    const TMp4Layout layout = WalkMp4Boxes(head, Torn.MediaEnd);
    if (layout.Movies != 1 || !(movie = ReadMovie(head, layout.MovieAt, layout.MovieSize))) return false;
    if (!SoundSamples(head, *movie, MostComparedSamples, track, offsets)) return false;
    // The channel element, from the samples the head holds whole.
    std::vector<uint64_t> before;
    for (const uint64_t offset : offsets)
      if (offset < Torn.FirstFailing) before.push_back(offset);
    element = ChannelElement(*track, before, [&](uint64_t At) { return head[At]; });
  }
  // Whether the samples behind a split probe well in a tail: each begins as
  // AAC does, and at least three of the four with the channel element itself
  // (foreign bytes pass the looser test one time in three).
  auto probes = [&](int64_t Split, int64_t Tail, TFileBytes& Region, int64_t RegionStart) {
    const auto head = static_cast<uint64_t>(Split - start);
    auto behind = std::lower_bound(offsets.begin(), offsets.end(), head);
    int probed = 0, channel = 0;
    for (; behind != offsets.end() && probed < ProbedSamples; ++behind, ++probed) {
      const uint8_t first = Region[static_cast<uint64_t>(Tail - RegionStart) + (*behind - head)];
      if (!IsAacElementStart(first, element)) return false;
      channel += (first >> 1) == element;
    }
    return probed == ProbedSamples && channel >= ProbedSamples - 1;
  };

  // R14.1: a file found in the media marks the split and the gap.
  if (FileInZone(start + static_cast<int64_t>(Torn.MediaStart), start + static_cast<int64_t>(Torn.MediaEnd) - 1, start,
                 split, gapEnd)) {
    const auto head = static_cast<uint64_t>(split - start);
    int tried = 0;
    for (int64_t tail = FGrid.NextAtOrAfter(gapEnd); tail <= gapEnd + NearTail && tried < MostNearTails;
         tail += FGrid.UnitAt(tail), ++tried) {
      ProcessMessages();
      TFileBytes region(FBuffer, {TFragment{tail, Torn.MediaEnd + 16}}, Hold);
      const bool probe = Torn.MovieFirst ? probes(split, tail, region, tail)
                                         : region.Matches(Torn.MediaEnd - head + 4, "moov");
      if (probe && JoinMp4(Torn, split, tail, Rebuilt)) return true;
    }
    // As for MP3s: the gap may run on behind the file found there.
  }

  if (!Torn.MovieFirst) {
    // R14.2, moov last: a moov seen where the walk needs it, outside any
    // whole find, whose samples lie in this head's media, fixes the gap; the
    // split is the one grid point at which the samples before it (read in the
    // head) and behind it (read in the tail) all begin as AAC does.
    const int64_t unit = FGrid.UnitAt(start);
    for (const int64_t moov : FFinds.MoviesSeen) {
      const int64_t tailToMoov = moov - (start + static_cast<int64_t>(Torn.MediaEnd));
      if (moov <= start + static_cast<int64_t>(Torn.MediaStart) || tailToMoov % unit != 0 || InsideWhole(moov)) continue;
      ProcessMessages();
      TFileBytes atMoov(FBuffer, {TFragment{moov, UINT64_MAX}}, Hold);
      const auto tailMovie = ReadMovie(atMoov, 0, atMoov.BigEndian32(0));
      std::vector<uint64_t> samples;
      const TTrack* tailTrack = nullptr;
      if (!tailMovie || !SoundSamples(atMoov, *tailMovie, MostComparedSamples, tailTrack, samples)) continue;
      if (samples.front() < Torn.MediaStart || samples.back() >= Torn.MediaEnd) continue;  // the table must fit
      // Each sample's first byte read in the head and in the tail, whose
      // bytes sit at moov - MediaEnd + offset whatever the split.
      TFileBytes head(FBuffer, {TFragment{start, Torn.MediaEnd}}, Hold);
      const int64_t tailBase = moov - static_cast<int64_t>(Torn.MediaEnd);
      TFileBytes tailBytes(FBuffer, {TFragment{tailBase + static_cast<int64_t>(Torn.MediaStart),
                                               Torn.MediaEnd - Torn.MediaStart}}, Hold);
      const uint8_t channel = ChannelElement(*tailTrack, samples, [&](uint64_t At) { return head[At]; });
      const size_t n = samples.size();
      std::vector<uint8_t> headPasses(n + 1, 1), tailPasses(n + 1, 1);  // prefix, suffix
      for (size_t i = 0; i < n; ++i)
        headPasses[i + 1] = headPasses[i] && IsAacElementStart(head[samples[i]], channel);
      for (size_t i = n; i-- > 0;)
        tailPasses[i] = tailPasses[i + 1] && IsAacElementStart(tailBytes[samples[i] - Torn.MediaStart], channel);
      int64_t found = -1;
      int count = 0;
      for (size_t k = 1; k <= n && count < 2; ++k) {
        if (!headPasses[k] || !tailPasses[k]) continue;
        // Grid points in (samples[k-1], samples[k]] split between sample k-1 and k.
        const int64_t low = start + static_cast<int64_t>(samples[k - 1]) + 1;
        const int64_t high = start + static_cast<int64_t>(k < n ? samples[k] : Torn.MediaEnd - 1);
        for (int64_t g = FGrid.NextAtOrAfter(low); g <= high && count < 2; g += FGrid.UnitAt(g)) {
          if (tailBase + (g - start) <= g) continue;  // the tail lies behind the head
          found = g;
          ++count;
        }
      }
      if (count == 1 && JoinMp4(Torn, found, tailBase + (found - start), Rebuilt)) return true;
    }
    return false;
  }

  // R14.2, moov first: the split near the first failing sample, tails on the
  // grid up to 32 MiB on, each probed with the four samples behind the split;
  // the pair that validates must be the only one. A sample read from foreign
  // bytes passes the first-byte test by chance about one time in three, so
  // the split may lie a few samples before the first that fails.
  TFileBytes head(FBuffer, {TFragment{start, Torn.MediaEnd}}, Hold);
  const auto failing = std::find_if(offsets.begin(), offsets.end(), [&](uint64_t Offset) {
    return Offset >= Torn.MediaEnd || !IsAacElementStart(head[Offset], element);
  });
  if (failing == offsets.begin() || failing == offsets.end()) return false;
  const auto earliest = failing - std::min<std::ptrdiff_t>(SamplesBeforeFailing, failing - offsets.begin());
  std::vector<int64_t> splits;
  for (int64_t g = FGrid.NextAtOrAfter(start + static_cast<int64_t>(*earliest) + 1);
       g <= start + static_cast<int64_t>(*failing); g += FGrid.UnitAt(g))
    splits.push_back(g);
  if (splits.empty()) return false;
  const int64_t sweepFrom = FGrid.NextAtOrAfter(splits.front() + 1);
  const int64_t sweepTo = std::min(splits.back() + FarTail, VolumeEnd());
  if (sweepTo <= sweepFrom) return false;
  TFileBytes region(FBuffer, {TFragment{sweepFrom, static_cast<uint64_t>(sweepTo - sweepFrom) + Torn.MediaEnd}}, Hold);
  TFileFound candidate;
  int valid = 0, joins = 0;
  for (int64_t tail = sweepFrom; tail <= sweepTo && valid < 2; tail += FGrid.UnitAt(tail)) {
    if (((tail - sweepFrom) & 0xFFFFF) == 0) ProcessMessages();
    for (const int64_t split : splits) {
      if (tail <= split || !probes(split, tail, region, sweepFrom)) continue;
      TFileFound joined;
      if (JoinMp4(Torn, split, tail, joined)) {
        candidate = joined;
        ++valid;
      }
      if (++joins >= MostJoins) return false;
    }
  }
  if (valid != 1) return false;
  Rebuilt = candidate;
  return true;
}

TRecoveredFiles TReassembly::Run(const TRecoveredFiles& Listed) {
  FFiles = Listed;
  auto add = [&](const TFileFound& Rebuilt) {
    // A listed stream that turned out torn (no recorded length) gives way.
    const auto same = std::find_if(FFiles.begin(), FFiles.end(),
                                   [&](const TFileFound& F) { return F.StartByte == Rebuilt.StartByte; });
    if (same != FFiles.end()) *same = Rebuilt;
    else FFiles.push_back(Rebuilt);
  };
  for (int round = 0; round < MostRounds; ++round) {
    bool rebuilt = false;
    for (TTornMp3& torn : FFinds.TornMp3) {
      TFileFound found;
      if (torn.Resolved || !RebuildMp3(torn, found)) continue;
      torn.Resolved = rebuilt = true;
      add(found);
    }
    for (TTornMp4& torn : FFinds.TornMp4) {
      TFileFound found;
      if (torn.Resolved || !RebuildMp4(torn, found)) continue;
      torn.Resolved = rebuilt = true;
      add(found);
    }
    if (!rebuilt) break;
  }
  // Heads of MP3s whose tails were not found play: partial (R15).
  for (const TTornMp3& torn : FFinds.TornMp3)
    if (!torn.Resolved && !torn.OpenEnded && torn.Head.FileSize > MinFoundSize) FFiles.push_back(torn.Head);
  // What was found inside a rebuilt file's tail is a piece of it.
  std::vector<TFragment> tails;
  for (const TFileFound& found : FFiles)
    if (found.Status == TFoundStatus::Rebuilt) tails.push_back(found.Fragments.back());
  std::erase_if(FFiles, [&](const TFileFound& Found) {
    return Found.Status != TFoundStatus::Rebuilt && std::any_of(tails.begin(), tails.end(), [&](const TFragment& T) {
             return Found.StartByte >= T.StartByte && Found.StartByte < T.StartByte + static_cast<int64_t>(T.Length);
           });
  });
  std::sort(FFiles.begin(), FFiles.end(),
            [](const TFileFound& A, const TFileFound& B) { return A.StartByte < B.StartByte; });
  return FFiles;
}

#include "TornMp4.h"

#include <algorithm>
#include <array>

#include "MessagePump.h"

namespace {

// Samples probed before a join is read whole.
constexpr size_t DeepProbedSamples = 64;
// How many samples before the first failing one a split is looked for.
constexpr size_t SamplesBeforeFailing = 16;
// The most samples of one track read for a join: a day of AAC at 48 kHz.
constexpr uint64_t MostComparedSamples = 4'000'000;
// The channel element is taken from this many samples: a stream's elements
// do not change along it.
constexpr size_t ElementSamples = 256;
// A movie-last head and a movie seen elsewhere are first compared on this
// many of the head's samples, most of them read where another song's movie
// would put no sample start.
constexpr size_t QuickSamples = 16;
// R11's runs of samples.
constexpr size_t RunLength = 64;
// Reads of the second pass hold this much at a time at most.
constexpr uint32_t Hold = 1u << 20;
// A movie's tables are read through this much at a time.
constexpr uint32_t MovieHold = 64 * 1024;


// The channel element most of Offsets' samples begin with, from their first
// bytes as read by Byte.
template <typename TRead>
uint8_t ChannelElement(const TTrack& Track, const std::vector<uint64_t>& Offsets, size_t Count, TRead Byte) {
  const uint8_t id = Track.Channels == 1 ? 0 : 1;
  std::array<uint32_t, 16> tags{};
  for (size_t i = 0; i < std::min(Count, Offsets.size()); ++i) {
    const uint8_t first = Byte(Offsets[i]);
    if ((first >> 5) == id) ++tags[(first >> 1) & 0xF];
  }
  return static_cast<uint8_t>(id << 4 | (std::max_element(tags.begin(), tags.end()) - tags.begin()));
}

// The first AAC sound track's sample offsets, in file order (at most Most).
bool SoundSamples(TFileBytes& Bytes, const TMovie& Movie, uint64_t Most, const TTrack*& Track,
                  std::vector<uint64_t>& Offsets) {
  for (const TTrack& track : Movie.Tracks) {
    if (!track.Sound() || !track.Aac()) continue;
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

// R11's runs over samples' first bytes: in each run of 64, three quarters
// begin with the channel element.
bool RunsPass(const std::vector<uint8_t>& First, uint8_t ChannelElement) {
  for (size_t from = 0; from < First.size(); from += RunLength) {
    const size_t to = std::min(First.size(), from + RunLength);
    size_t channel = 0;
    for (size_t i = from; i < to; ++i) channel += (First[i] >> 1) == ChannelElement;
    if (channel * 4 < (to - from) * 3) return false;
  }
  return true;
}

uint64_t SampleCount(const TMovie& Movie) {
  uint64_t samples = 0;
  for (const TTrack& track : Movie.Tracks) samples += track.SampleCount;
  return samples;
}

}  // namespace

TTornMp4::TTornMp4(int64_t Start, const TMp4Verdict& Verdict, std::shared_ptr<TMoviePlaces> Movies, TFileBytes& Head)
    : FMediaStart(Verdict.Layout.FirstMedia()),
      FMediaEnd(Verdict.Layout.Media.back().second),
      FFirstFailing(Verdict.FirstFailing),
      FMovieFirst(Verdict.MovieFirst),
      FMovies(std::move(Movies)) {
  Pieces = {TFragment{Start, FMediaEnd}};
  // A file found anywhere in the media may mark the split (R14.1).
  SplitFrom = Start + static_cast<int64_t>(FMediaStart);
  SplitTo = Start + static_cast<int64_t>(FMediaEnd) - 1;
  KeepNearFailing(Verdict, Head);
}

TTornMp4::TTornMp4(std::vector<TFragment> PiecesSoFar, uint64_t LastPieceFrom, const TMp4Verdict& Verdict,
                   std::shared_ptr<TMoviePlaces> Movies, TFileBytes& Joined)
    : FMediaStart(Verdict.Layout.FirstMedia()),
      FMediaEnd(Verdict.Layout.Media.back().second),
      FFirstFailing(Verdict.FirstFailing),
      FLastPieceFrom(LastPieceFrom),
      FMovieFirst(true),
      FMovies(std::move(Movies)) {
  Pieces = std::move(PiecesSoFar);
  KeepNearFailing(Verdict, Joined);
  // The split lies in the piece joined last, at the sample that failed or
  // before it: a file found there may mark it, and the piece may reach no
  // further (where another piece lies behind it).
  SplitFrom = ImageAt(std::max(FMediaStart, LastPieceFrom));
  SplitTo = ImageAt(FFailing > LastPieceFrom ? std::min(FFailing, FMediaEnd - 1) : FMediaEnd - 1);
  Pieces.back().Length = static_cast<uint64_t>(SplitTo - Pieces.back().StartByte);
}

void TTornMp4::KeepNearFailing(const TMp4Verdict& Verdict, TFileBytes& Head) {
  if (!FMovieFirst || !Verdict.Movie) return;
  // The samples around the first that fails, and the channel element, while
  // the head's bytes are at hand: the first pass searches for its tail.
  std::vector<uint64_t> offsets;
  const TTrack* track = nullptr;
  if (!SoundSamples(Head, *Verdict.Movie, MostComparedSamples, track, offsets)) return;
  const auto checked = std::lower_bound(offsets.begin(), offsets.end(), FFirstFailing);
  FElement = ChannelElement(*track, offsets, std::min<size_t>(ElementSamples, checked - offsets.begin()),
                            [&](uint64_t At) { return Head[At]; });
  // The split lies before the first sample that does not begin as the
  // stream's do (a run's poor share may have failed the file earlier).
  const auto failing = std::find_if(checked, offsets.end(), [&](uint64_t At) {
    return At >= FMediaEnd || !IsAacElementStart(Head[At], FElement);
  });
  FFailing = failing == offsets.end() ? FMediaEnd : *failing;
  const auto from = failing - std::min<std::ptrdiff_t>(SamplesBeforeFailing, failing - offsets.begin());
  const auto to = failing + std::min<std::ptrdiff_t>(DeepProbedSamples + SamplesBeforeFailing, offsets.end() - failing);
  FNear.assign(from, to);
}

TFileBytes TTornMp4::HeadBytes(TJoinContext& Context) const {
  std::vector<TFragment> pieces = Pieces;
  pieces.back().Length = FMediaEnd - FLastPieceFrom;
  return TFileBytes(Context.Buffer(), std::move(pieces), Hold, TFileBytes::OwnMemory);
}

bool TTornMp4::Prepare(TJoinContext& Context) {
  if (!FMovieFirst || FPrepared) return true;
  TFileBytes head = HeadBytes(Context);
  const TMp4Layout layout = WalkMp4Boxes(head, FMediaEnd);
  if (layout.Movies != 1) return false;
  const auto movie = ReadMovie(head, layout.MovieAt, layout.MovieSize);
  const TTrack* track = nullptr;
  if (!movie || !Context.Afford(SampleCount(*movie)) ||
      !SoundSamples(head, *movie, MostComparedSamples, track, FOffsets)) {
    FOffsets.clear();
    return false;
  }
  FPrepared = true;
  FProbed.clear();
  return true;
}

void TTornMp4::Forget() {
  FOffsets = {};
  FPrepared = false;
  FProbed.clear();
}

std::vector<int64_t> TTornMp4::Splits(const TAllocationGrid& Grid) const {
  // Movie first (R14.2): the split near the first failing sample. A sample
  // read from foreign bytes passes the first-byte test by chance about one
  // time in three, so the split may lie a few samples before the first that
  // fails.
  std::vector<int64_t> splits;
  const std::vector<uint64_t>& offsets = Offsets();
  const auto failing = std::lower_bound(offsets.begin(), offsets.end(), FFailing);
  if (failing == offsets.begin() || failing == offsets.end()) return splits;
  auto earliest = failing - std::min<std::ptrdiff_t>(SamplesBeforeFailing, failing - offsets.begin());
  // Joined already as far as its last piece: the split lies in that piece.
  earliest = std::max(earliest, std::lower_bound(offsets.begin(), failing, FLastPieceFrom));
  if (earliest == failing) return splits;
  for (int64_t g = Grid.NextAtOrAfter(ImageAt(*earliest) + 1); g <= ImageAt(*failing); g += Grid.UnitAt(g))
    splits.push_back(g);
  return splits;
}

uint64_t TTornMp4::ProbeReach(int64_t Split) const {
  const uint64_t head = FileOffsetOf(Split);
  if (!FMovieFirst) return FMediaEnd - head + 8;
  const std::vector<uint64_t>& offsets = Offsets();
  const auto behind = std::lower_bound(offsets.begin(), offsets.end(), head);
  const auto last = behind + std::min<std::ptrdiff_t>(ProbedSamples, offsets.end() - behind);
  return last == behind ? 1 : *(last - 1) - head + 1;
}

const TTornMp4::TProbedSamples& TTornMp4::ProbedSamplesAt(uint64_t Head) {
  // A sweep probes the same few splits at every grid point of the volume:
  // the samples behind each are looked up once.
  for (const TProbedSamples& known : FProbed)
    if (known.Head == Head) return known;
  TProbedSamples probed{Head, {}, 0};
  const std::vector<uint64_t>& offsets = Offsets();
  for (auto behind = std::lower_bound(offsets.begin(), offsets.end(), Head);
       behind != offsets.end() && probed.Count < ProbedSamples; ++behind)
    probed.Behind[probed.Count++] = *behind - Head;
  FProbed.push_back(probed);
  return FProbed.back();
}

bool TTornMp4::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  const auto tail = static_cast<uint64_t>(Tail);
  if (!FMovieFirst) return Image.Matches(tail + (FMediaEnd - head) + 4, "moov");
  // Each sample behind the split begins as AAC does, and at least three of
  // the four with the channel element itself (foreign bytes pass the looser
  // test one time in three).
  const TProbedSamples& probed = ProbedSamplesAt(head);
  if (probed.Count < ProbedSamples) return false;
  size_t channel = 0;
  for (const uint64_t behind : probed.Behind) {
    const uint8_t first = Image[tail + behind];
    if (!IsAacElementStart(first, FElement)) return false;
    channel += (first >> 1) == FElement;
  }
  return channel >= ProbedSamples - 1;
}

bool TTornMp4::ProbeDeeper(TFileBytes& Joined, uint64_t Head) const {
  // The samples behind the split, as far as they are known, read where the
  // join puts them: none may fail, and three quarters begin with the
  // channel element (R11's run), before the whole file is read.
  const std::vector<uint64_t>& offsets = Offsets();
  auto behind = std::lower_bound(offsets.begin(), offsets.end(), Head);
  size_t probed = 0, channel = 0;
  for (; behind != offsets.end() && probed < DeepProbedSamples; ++behind, ++probed) {
    const uint8_t first = Joined[*behind];
    if (!IsAacElementStart(first, FElement)) return false;
    channel += (first >> 1) == FElement;
  }
  return channel * 4 >= probed * 3;
}

TJoin TTornMp4::Join(TJoinContext& Context, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  if (FMovieFirst && !ProbeDeeper(joined, head)) return TJoin::Refuse();
  // The head's samples before its first failing one were checked in the
  // first pass; a movie-last head's were never checked, but for the join its
  // hint found, whose every sample was.
  const bool hinted = Split == FCheckedJoin.Split && Tail == FCheckedJoin.Tail;
  const uint64_t checked = hinted ? UINT64_MAX : FMovieFirst ? std::min(head, FFirstFailing) : 0;
  const TMp4Verdict verdict = JudgeMp4(joined, LongestFile, checked);
  if (FMovieFirst && verdict.Kind == TMp4Verdict::TornHead) return TornAgain(joined, verdict, head, Split, Tail);
  if (verdict.Kind != TMp4Verdict::Whole || verdict.Size <= head ||
      verdict.Size - head > VolumeBytesFrom(Context.Buffer(), Tail))
    return TJoin::Refuse();
  TJoin join = Rebuilt(verdict.Record, verdict.Size, Split, Tail);
  if (join.File.Status == TFoundStatus::Rebuilt && verdict.Movie &&
      !SplitPinned(Context, joined, *verdict.Movie, head, Tail)) {
    join.File.Status = TFoundStatus::Partial;
    join.File.Note = "join not confirmed";
    join.File.Proved = false;
  }
  return join;
}

TJoin TTornMp4::TornAgain(TFileBytes& Joined, const TMp4Verdict& Verdict, uint64_t Head, int64_t Split,
                          int64_t Tail) {
  // Its samples check past the split and fail again further on: a piece
  // more, where enough of them check behind the split that foreign bytes
  // would not (as many as a join is probed on before it is read whole).
  if (!Verdict.MovieFirst || !Verdict.Movie || Verdict.FirstFailing <= Head) return TJoin::Refuse();
  const std::vector<uint64_t>& offsets = Offsets();
  const auto behind = std::lower_bound(offsets.begin(), offsets.end(), Head);
  if (offsets.end() - behind <= static_cast<std::ptrdiff_t>(DeepProbedSamples) ||
      *(behind + DeepProbedSamples) >= Verdict.FirstFailing)
    return TJoin::Refuse();
  TJoin join;
  join.Kind = TJoin::TornAgain;
  join.Next = std::make_unique<TTornMp4>(JoinedPieces(Split, Tail), Head, Verdict, FMovies, Joined);
  return join;
}

bool TTornMp4::SplitPinned(TJoinContext& Context, TFileBytes& Joined, const TMovie& Movie, uint64_t Head,
                           int64_t Tail) const {
  // The checks look at where samples begin. The head may have ended at a
  // grid point g before the split, foreign bytes behind it up to the file
  // that marks the split, and the tail have begun as much earlier: that
  // join reads the samples beginning in [g, split) from the bytes before the
  // tail instead. Where they all begin as their codec's do there too, it
  // checks alike, and the split is not known. Samples are looked at back
  // from the split to the first that fails there.
  struct TStart {
    uint64_t Offset;
    const TTrack* Track;
    uint8_t Element;
  };
  std::vector<TStart> starts;
  for (const TTrack& track : Movie.Tracks) {
    const bool aac = track.Sound() && track.Aac();
    if (!aac && !(track.Sound() && track.Codec != TCodec::Unknown)) continue;
    std::vector<uint64_t> offsets;
    TSampleWalk walk(Joined, track);
    uint64_t offset = 0;
    uint32_t size = 0;
    while (walk.Next(offset, size) && offsets.size() < MostComparedSamples)
      if (size > 0) offsets.push_back(offset);
    std::sort(offsets.begin(), offsets.end());
    const uint8_t element =
        aac ? ChannelElement(track, offsets, ElementSamples, [&](uint64_t At) { return Joined[At]; }) : 0;
    for (const uint64_t at : offsets)
      if (at >= FLastPieceFrom && at < Head) starts.push_back({at, &track, element});
  }
  std::sort(starts.begin(), starts.end(), [](const TStart& A, const TStart& B) { return A.Offset > B.Offset; });
  // The bytes before the tail, at the file offsets the other join gives them.
  const int64_t shift = Tail - static_cast<int64_t>(Head);
  TFileBytes before(Context.Buffer(), {TFragment{std::max<int64_t>(shift, 0), Head}}, 64 * 1024,
                    TFileBytes::OwnMemory);
  const uint64_t skipped = shift < 0 ? static_cast<uint64_t>(-shift) : 0;  // offsets before the volume
  const int64_t split = ImageAt(Head);
  for (const TStart& start : starts) {
    const bool passes = start.Offset >= skipped &&
                        (start.Track->Aac() ? IsAacElementStart(before[start.Offset - skipped], start.Element)
                                            : BeginsAsItsCodec(start.Track->Codec, before, start.Offset - skipped));
    // The other joins' heads end behind the first sample that fails there:
    // none where no grid point lies between it and the split.
    if (!passes) return Context.Grid().NextAtOrAfter(ImageAt(start.Offset) + 1) >= split;
  }
  // All pass: pinned only where no other grid point lies in the last piece
  // before the split.
  return FLastPieceFrom == 0 ? starts.empty() : Context.Grid().NextAtOrAfter(Pieces.back().StartByte + 1) >= split;
}

std::vector<TJoinCandidate> TTornMp4::Hints(TJoinContext& Context) {
  std::vector<TJoinCandidate> hints;
  if (FMovieFirst || FMovies == nullptr) return hints;
  // R14.2, moov last: a moov seen where the walk needs it, outside any
  // checked file, whose samples lie in this head's media, fixes the gap; the
  // split is the one grid point at which the samples before it (read in the
  // head) and behind it (read in the tail) all begin as AAC does.
  const int64_t start = Start();
  const TAllocationGrid& grid = Context.Grid();
  const int64_t unit = grid.UnitAt(start);
  const int64_t mediaEnd = start + static_cast<int64_t>(FMediaEnd);
  const std::vector<int64_t>& places = FMovies->Places;
  for (auto place = std::upper_bound(places.begin(), places.end(), start + static_cast<int64_t>(FMediaStart));
       place != places.end(); ++place) {
    const int64_t moov = *place;
    if ((moov - mediaEnd) % unit != 0 || Context.InsideCheckedFile(moov)) continue;
    // Each movie is read once: whether it can be any head's is kept.
    auto seen = FMovies->Seen.find(moov);
    if (seen != FMovies->Seen.end() &&
        (!seen->second.Usable || seen->second.Front < FMediaStart || seen->second.Back >= FMediaEnd))
      continue;
    if (Context.StopRequested()) break;
    ProcessMessages();
    TFileBytes atMoov(Context.Buffer(), {TFragment{moov, UINT64_MAX}}, MovieHold, TFileBytes::OwnMemory);
    const auto tailMovie = ReadMovie(atMoov, 0, atMoov.BigEndian32(0));
    std::vector<uint64_t> samples;
    const TTrack* track = nullptr;
    const bool usable = tailMovie && Context.Afford(SampleCount(*tailMovie)) &&
                        SoundSamples(atMoov, *tailMovie, MostComparedSamples, track, samples);
    FMovies->Seen[moov] = {usable, usable ? samples.front() : 0, usable ? samples.back() : 0};
    if (!usable || samples.front() < FMediaStart || samples.back() >= FMediaEnd) continue;  // the table must fit
    TFileBytes head(Context.Buffer(), {TFragment{start, FMediaEnd}}, Hold, TFileBytes::OwnMemory);
    const uint8_t channel = ChannelElement(*track, samples, ElementSamples, [&](uint64_t At) { return head[At]; });
    const size_t n = samples.size();
    // Each sample's first byte, as the joined file would have it: read in the
    // head from the first sample on, forward, while they pass (a movie that
    // is not this head's fails within its first few); read in the tail, whose
    // bytes sit at moov - MediaEnd + offset whatever the split, from the last
    // sample back while they pass. The split lies where the two meet.
    std::vector<uint8_t> first(n);
    size_t headPassing = 0;
    for (; headPassing < n; ++headPassing) {
      first[headPassing] = head[samples[headPassing]];
      if (!IsAacElementStart(first[headPassing], channel)) break;
    }
    if (headPassing < std::min(n, QuickSamples)) continue;
    const int64_t tailBase = moov - static_cast<int64_t>(FMediaEnd);
    TFileBytes tailBytes(Context.Buffer(), {TFragment{tailBase + static_cast<int64_t>(FMediaStart),
                                                      FMediaEnd - FMediaStart}}, Hold, TFileBytes::OwnMemory);
    size_t tailPassingFrom = n;  // samples from here on pass in the tail
    while (tailPassingFrom > 0) {
      const uint64_t at = samples[tailPassingFrom - 1] - FMediaStart;
      // Backwards a block at a time, each block read forward.
      if (!tailBytes.Has(at)) tailBytes.Prefetch(at >= Hold - 1 ? at - (Hold - 1) : 0, std::min<uint64_t>(at + 1, Hold));
      const uint8_t byte = tailBytes[at];
      if (!IsAacElementStart(byte, channel)) break;
      first[--tailPassingFrom] = byte;
    }
    int64_t found = -1;
    size_t foundAt = 0;
    int count = 0;
    for (size_t k = std::max<size_t>(1, tailPassingFrom); k <= std::min(n, headPassing) && count < 2; ++k) {
      // Grid points in (samples[k-1], samples[k]] split between sample k-1 and k.
      const int64_t low = start + static_cast<int64_t>(samples[k - 1]) + 1;
      const int64_t high = start + static_cast<int64_t>(k < n ? samples[k] : FMediaEnd - 1);
      for (int64_t g = grid.NextAtOrAfter(low); g <= high && count < 2; g += grid.UnitAt(g)) {
        if (tailBase + (g - start) <= g) continue;  // the tail lies behind the head
        found = g;
        foundAt = k;
        ++count;
      }
    }
    if (count != 1) continue;
    // The head's samples up to the split and the tail's behind it are the
    // joined file's: R11's runs are checked on them here, and the join need
    // not read them again.
    for (size_t i = foundAt; i < tailPassingFrom; ++i) first[i] = tailBytes[samples[i] - FMediaStart];
    if (!RunsPass(first, channel)) continue;
    FCheckedJoin = {found, tailBase + (found - start)};
    hints.push_back(FCheckedJoin);
  }
  return hints;
}

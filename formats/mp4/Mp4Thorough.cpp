#include "Mp4Thorough.h"

#include <algorithm>
#include <cstring>

#include "MoovSearch.h"
#include "TornMovieHead.h"
#include "TornMp4.h"

namespace {
// A movie up to this size is copied whole to be read (a song's is tens of KB).
constexpr uint64_t LargestKeptMovie = uint64_t{16} << 20;
// A moov box of a song lies between these sizes.
constexpr uint32_t SmallestMovie = 16;
constexpr uint32_t LargestMovieSeen = 64u << 20;
// How far before a moov-first head's first failing sample the scan goes on:
// the split may lie a few samples (a few KB) before it.
constexpr uint64_t ResumeBeforeFailing = 64 * 1024;
}  // namespace

TMp4Verdict JudgeMp4(TFileBytes& Bytes, uint64_t Limit, uint64_t CheckFrom) {
  TMp4Verdict verdict;
  if (!OpensMp4(Bytes, 0)) return verdict;
  verdict.Layout = WalkMp4Boxes(Bytes, Limit);
  TMp4Layout& layout = verdict.Layout;
  if (layout.Media.empty()) return verdict;
  if (layout.Movies == 0) {
    // The walk ran out at the end of the media, where a last moov should be.
    if (layout.End != layout.Media.back().second || layout.OpenEndedMedia) return verdict;
    verdict.Kind = TMp4Verdict::TornHead;
    return verdict;
  }
  if (layout.Movies > 1) return verdict;
  // The movie's tables are read between the samples: kept in memory.
  if (layout.MovieSize <= LargestKeptMovie) Bytes.Keep(layout.MovieAt, layout.MovieSize);
  const std::optional<TMovie>& movie = verdict.Movie = ReadMovie(Bytes, layout.MovieAt, layout.MovieSize);
  if (!movie) return verdict;
  const TSampleCheck check = CheckSamples(Bytes, *movie, layout, CheckFrom);
  if (check.Inconsistent) return verdict;
  if (layout.OpenEndedMedia) {
    // A last mdat "to the end of the file" ends with its last sample (R9).
    if (check.Samples == 0 || check.LastEnd < layout.Media.back().first) return verdict;
    layout.Media.back().second = check.LastEnd;
    layout.End = check.LastEnd;
  }
  verdict.Size = layout.End;
  if (!movie->HasSound() || movie->HasVideo()) {
    verdict.Kind = TMp4Verdict::NotASong;  // videos with sound are not songs (R8)
    return verdict;
  }
  if (!check.Passed) {
    // Torn in its media: only a file whose moov came first can be rebuilt.
    if (!layout.MovieBeforeMedia) return verdict;
    verdict.MovieFirst = true;
    verdict.FirstFailing = check.FirstFailing;
    verdict.Kind = TMp4Verdict::TornHead;
    return verdict;
  }
  if (verdict.Size > LongestFile) return verdict;
  verdict.Kind = TMp4Verdict::Whole;
  TFileFound& found = verdict.Record;
  found.FileType = {"M4A", "Ipod / ITunes AAC M4A File"};
  found.FileSize = static_cast<uint32_t>(verdict.Size);
  found.MusicInfo = movie->Texts;
  found.Duration = movie->Duration;
  // Every sound sample's start checked by its codec's rule: no other file's
  // piece lies inside. A codec no check is made for leaves the file as it
  // lies, unchecked.
  found.Proved = movie->SoundChecked();
  if (!found.Proved) {
    found.Status = TFoundStatus::Unchecked;
    found.Note = "its sound's codec cannot be checked";
  } else if (const char* note = CoversNote(Bytes, movie->Pictures)) {
    // The sound is all there; a cluster of the cover is another file's, or may be.
    found.Status = TFoundStatus::Partial;
    found.Note = note;
    found.Proved = false;
  }
  return verdict;
}

bool TThoroughMp4::MayBeginAt(const uint8_t* Head) const { return std::memcmp(Head + 4, "ftyp", 4) == 0; }

TVerdict TThoroughMp4::Judge(int64_t Offset) {
  TVerdict verdict;
  if (!MayBeginAt(HeadAt(FBuffer, Offset).data())) return verdict;

  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold);
  TMp4Verdict mp4 = JudgeMp4(bytes, std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset)));
  const int64_t sector = FBuffer.SectorSize();
  switch (mp4.Kind) {
    case TMp4Verdict::NotAFile: {
      // A movie first and nothing of the file behind it: cut inside the
      // movie, or in the media box's header behind it.
      const TMp4Layout& layout = mp4.Layout;
      if (layout.Movies == 1 && layout.Media.empty() && layout.Fragments.empty() &&
          layout.End == layout.MovieAt + layout.MovieSize && layout.End < VolumeBytesFrom(FBuffer, Offset))
        verdict.Torn = std::make_unique<TTornMp4MovieHead>(Offset, layout.End);
      break;
    }
    case TMp4Verdict::NotASong:
      // Nothing is reported, and nothing inside the video either.
      verdict.ResumeAt = Offset + static_cast<int64_t>(mp4.Size);
      break;
    case TMp4Verdict::TornHead: {
      // The scan goes on at the first media byte (R12), or, where the movie
      // came first, a little before the first sample that fails: the samples
      // before it began as the stream's do, so no other file begins there.
      uint64_t resume = mp4.Layout.FirstMedia();
      if (mp4.MovieFirst && mp4.FirstFailing > resume + ResumeBeforeFailing)
        resume = mp4.FirstFailing - ResumeBeforeFailing;
      verdict.Torn = std::make_unique<TTornMp4>(Offset, mp4, FMovies, bytes);
      verdict.ResumeAt = std::max((Offset + static_cast<int64_t>(resume)) / sector * sector, Offset + sector);
      break;
    }
    case TMp4Verdict::Whole:
      verdict.File = mp4.Record;
      verdict.File.StartByte = Offset;
      break;
  }
  return verdict;
}

void TThoroughMp4::Examine(const uint8_t* Data, size_t Size, int64_t Offset) {
  // The places whose whole box header lies in the stretch: stretches that
  // overlap by 7 bytes miss none, and each place counts once.
  std::vector<int64_t>& places = FMovies->Places;
  for (size_t at = 4; at + 4 <= Size;) {
    at = NextMoovType(Data, Size, at);
    if (at + 4 > Size) break;
    const int64_t place = Offset + static_cast<int64_t>(at) - 4;
    const uint32_t size = uint32_t{Data[at - 4]} << 24 | uint32_t{Data[at - 3]} << 16 | uint32_t{Data[at - 2]} << 8 |
                          Data[at - 1];
    if (place >= FExaminedTo && size >= SmallestMovie && size <= LargestMovieSeen &&
        places.size() < TMoviePlaces::MostPlaces)
      places.push_back(place);
    ++at;
  }
  if (Size >= 8) FExaminedTo = std::max(FExaminedTo, Offset + static_cast<int64_t>(Size) - 7);
}

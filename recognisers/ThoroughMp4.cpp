#include "ThoroughMp4.h"

#include "ThoroughMp3.h"

namespace {
// A movie up to this size is copied whole to be read (a song's is tens of KB).
constexpr uint64_t LargestKeptMovie = uint64_t{16} << 20;
}  // namespace

TMp4Verdict JudgeMp4(TFileBytes& Bytes, uint64_t Limit) {
  TMp4Verdict verdict;
  if (!OpensMp4(Bytes, 0)) return verdict;
  verdict.Layout = WalkMp4Boxes(Bytes, Limit);
  TMp4Layout& layout = verdict.Layout;
  if (layout.Media.empty()) return verdict;
  verdict.Torn.MediaStart = layout.FirstMedia();
  verdict.Torn.MediaEnd = layout.Media.back().second;
  if (layout.Movies == 0) {
    // The walk ran out at the end of the media, where a last moov should be.
    if (layout.End != layout.Media.back().second || layout.OpenEndedMedia) return verdict;
    verdict.Kind = TMp4Verdict::TornHead;
    return verdict;
  }
  if (layout.Movies > 1) return verdict;
  // The movie's tables are read between the samples: kept in memory.
  if (layout.MovieSize <= LargestKeptMovie) Bytes.Keep(layout.MovieAt, layout.MovieSize);
  const auto movie = ReadMovie(Bytes, layout.MovieAt, layout.MovieSize);
  if (!movie) return verdict;
  const TSampleCheck check = CheckSamples(Bytes, *movie, layout);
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
    verdict.Torn.MovieFirst = true;
    verdict.Torn.FirstFailing = check.FirstFailing;
    verdict.Kind = TMp4Verdict::TornHead;
    return verdict;
  }
  if (verdict.Size > LongestFile || verdict.Size < SmallestVerified) return verdict;
  verdict.Kind = TMp4Verdict::Whole;
  TFileFound& found = verdict.Record;
  found.FileType = {"M4A", "Ipod / ITunes AAC M4A File"};
  found.FileSize = static_cast<uint32_t>(verdict.Size);
  found.MusicInfo = movie->Texts;
  found.Duration = movie->Duration;
  return verdict;
}

bool TThoroughMp4::CheckSector(int64_t Offset) {
  StartSector();
  const TByteView head = FBuffer.View(12, Offset);
  if (!head.Matches(4, "ftyp")) return false;

  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}});
  TMp4Verdict verdict = JudgeMp4(bytes, std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset)));
  const int64_t sector = FBuffer.SectorSize();
  switch (verdict.Kind) {
    case TMp4Verdict::NotAFile:
      return false;
    case TMp4Verdict::NotASong:
      // Nothing is reported, and nothing inside the video either.
      FListed = false;
      FResumeAt = Offset + static_cast<int64_t>(verdict.Size);
      return true;
    case TMp4Verdict::TornHead: {
      if (FFinds.TornMp4.size() >= TThoroughFinds::MostTorn) return false;
      verdict.Torn.Start = Offset;
      FFinds.TornMp4.push_back(verdict.Torn);
      FListed = false;
      // The scan goes on at the first media byte (R12).
      FResumeAt = std::max((Offset + static_cast<int64_t>(verdict.Torn.MediaStart)) / sector * sector, Offset + sector);
      return true;
    }
    case TMp4Verdict::Whole:
      if (verdict.Size <= MinFoundSize && verdict.Size < SmallestVerified) return false;
      FFileFound = verdict.Record;
      FFileFound.StartByte = Offset;
      return true;
  }
  return false;
}

#include "FlacThorough.h"

#include <cstring>

#include "Id3v2.h"
#include "TornFlac.h"
#include "TornFlacMetadata.h"

TFileFound FlacRecord(const TFlacWalk& Walk, int64_t Start, uint64_t Size, const TTailTags& Tags) {
  TFileFound found;
  found.FileType = {"FLAC", "FLAC Audio File"};
  found.StartByte = Start;
  found.FileSize = static_cast<uint32_t>(Size);
  found.Duration = Walk.Seconds();
  Tmusicinfo& texts = found.MusicInfo;
  texts.Utf8 = true;
  for (auto field : {&Tmusicinfo::Title, &Tmusicinfo::Artist, &Tmusicinfo::Album}) {
    for (const Tmusicinfo* source : {&Walk.Texts, &Walk.FrontTexts, &Tags.Id3v2})
      if ((texts.*field).empty()) texts.*field = source->*field;
    if ((texts.*field).empty() && Tags.HasId3v1) texts.*field = Latin1Text(Tags.Id3v1.*field);
  }
  return found;
}

// The stream's marker, or an ID3v2 tag in front of it.
bool TThoroughFlac::MayBeginAt(const uint8_t* Head) const {
  return std::memcmp(Head, "fLaC", 4) == 0 || std::memcmp(Head, "ID3", 3) == 0;
}

TVerdict TThoroughFlac::Judge(int64_t Offset) {
  TVerdict verdict;
  if (!MayBeginAt(HeadAt(FBuffer, Offset).data())) return verdict;
  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold);
  const uint64_t limit = std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset));
  TFlacWalk walk = OpenFlac(bytes, limit);
  if (!walk.Opened) {
    // Its STREAMINFO read, and no first frame behind the blocks: the stream
    // may have been cut inside them.
    if (!walk.BlockEnds.empty())
      verdict.Torn = std::make_unique<TTornFlacMetadata>(Offset, walk.BlockEnds, walk.AudioStart, FMarks);
    // ID3v2 tags and no stream behind them: the stream may have been cut
    // inside the tags (MP3 keeps a head of its own there too).
    else if (walk.FrontTagsEnd > 0 && walk.FrontTagsEnd < limit)
      verdict.Torn = TTornFlacMetadata::CutInFrontTags(Offset, walk.FrontTagsEnd, FMarks);
    return verdict;
  }
  WalkFlacFrames(bytes, walk, limit);

  if (walk.Complete) {
    const TTailTags tags = ReadTailTags(bytes, walk.AudioEnd);
    const uint64_t size = walk.AudioEnd + tags.Length;
    if (size > LongestFile) return verdict;
    verdict.File = FlacRecord(walk, Offset, size, tags);
    verdict.File.Proved = true;
    return verdict;
  }
  if (walk.Info.TotalSamples == 0) {
    // No total recorded (a stream written where the encoder could not go
    // back): it ends where its frames do, which is sure only where the last
    // was shorter than the rest, as only a fixed-size stream's last is.
    if (walk.Chain.Frames == 0) return verdict;
    const TTailTags tags = ReadTailTags(bytes, walk.AudioEnd);
    verdict.File = FlacRecord(walk, Offset, walk.AudioEnd + tags.Length, tags);
    if (walk.Chain.Variable || walk.Chain.LastBlock >= walk.Info.MaxBlock) {
      verdict.File.Status = TFoundStatus::Partial;
      verdict.File.Note = "end not confirmed";
    }
    return verdict;
  }
  // Torn: kept for the second pass, the scan going on inside it from the
  // frame it broke in.
  const int64_t sector = FBuffer.SectorSize();
  const int64_t breakAt = Offset + static_cast<int64_t>(walk.Chain.At);
  verdict.Torn = std::make_unique<TTornFlac>(walk, std::vector<TFragment>{{Offset, UINT64_MAX}}, 0, bytes, FMarks);
  verdict.ResumeAt = (breakAt + sector - 1) / sector * sector;
  return verdict;
}

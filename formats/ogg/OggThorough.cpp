/*
 * Judges whether an Ogg file begins at a disk offset and turns a page walk into a file record.
 * Judge opens the streams' first pages, walks on from there, and takes its verdict from where the
 * walk stopped: a proved file, a torn head, or just a place to resume. OggRecord also serves
 * TTornOgg for partial and rejoined files.
 */
#include "OggThorough.h"

#include <cstring>

#include "TornOgg.h"

TFileFound OggRecord(const TOggWalk& Walk, int64_t Start, uint64_t Size) {
  TFileFound found;
  const TOggStream* audio = Walk.AudioStream();
  const TOggCodec codec = audio != nullptr ? audio->Codec : TOggCodec::Unknown;
  found.FileType = codec == TOggCodec::Opus  ? TFileType{"OPUS", "Ogg Opus Audio File"}
                   : codec == TOggCodec::Flac ? TFileType{"OGA", "Ogg FLAC Audio File"}
                                              : TFileType{"OGG", "Ogg Vorbis Audio File"};
  if (codec == TOggCodec::Speex) found.FileType.Description = "Ogg Speex Audio File";
  found.StartByte = Start;
  found.FileSize = static_cast<uint32_t>(Size);
  // Counted from the last granule position walked, so a torn head gets the time of its whole pages
  // only.
  found.Duration = Walk.Seconds();
  found.MusicInfo = Walk.Texts;
  found.MusicInfo.Utf8 = true;
  return found;
}

// A page that begins a stream.
bool TThoroughOgg::MayBeginAt(const uint8_t* Head) const {
  return std::memcmp(Head, "OggS", 4) == 0 && (Head[5] & OggFirst) != 0;
}

TVerdict TThoroughOgg::Judge(int64_t Offset) {
  TVerdict verdict;
  if (!MayBeginAt(HeadAt(FBuffer, Offset).data())) return verdict;
  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold);
  const uint64_t limit = std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset));
  TOggWalk walk = OpenOgg(bytes, limit);
  if (!walk.Opened) return verdict;
  const int64_t sector = FBuffer.SectorSize();
  if (walk.HasVideo() || walk.AudioStream() == nullptr) {
    // A video, or streams of no sound: passed over as far as its pages go.
    WalkOggPages(bytes, walk, limit);
    // Rounded up to a whole sector: with 512-byte sectors, Offset 1024 and At 1000 give 2024, so
    // 2048.
    verdict.ResumeAt = (Offset + static_cast<int64_t>(walk.At) + sector - 1) / sector * sector;
    return verdict;
  }
  WalkOggPages(bytes, walk, limit);
  if (walk.Complete) {
    verdict.File = OggRecord(walk, Offset, walk.At);
    verdict.File.Proved = true;
    return verdict;
  }
  // Torn: kept for the second pass, the scan going on inside it from the
  // page it broke in.
  const int64_t breakAt = Offset + static_cast<int64_t>(walk.At);
  // The one piece starts at file offset 0, and its open length is cut by the constructor to end
  // with the torn page.
  verdict.Torn = std::make_unique<TTornOgg>(walk, std::vector<TFragment>{{Offset, UINT64_MAX}}, 0, bytes);
  // An opened walk holds at least one page, so this lies behind Offset and the scan moves on.
  verdict.ResumeAt = (breakAt + sector - 1) / sector * sector;
  return verdict;
}

#include "Mp3Thorough.h"

#include "TailTags.h"
#include "TornMp3.h"

TFileFound Mp3Record(const TMp3Walk& Walk, int64_t Start, uint64_t Size, const Tmusicinfo& Id3v1, bool HasId3v1) {
  TFileFound found;
  found.FileType = {"MP3", "MP3 Music File"};
  found.StartByte = Start;
  found.FileSize = static_cast<uint32_t>(Size);
  found.Duration = Walk.Seconds();
  if (Walk.FrontTag) found.MusicInfo = Walk.FrontTexts;
  if (HasId3v1 && found.MusicInfo.Title.empty()) found.MusicInfo = Id3v1;
  return found;
}

TVerdict TThoroughMp3::Judge(int64_t Offset) {
  TVerdict verdict;
  const TByteView head = FBuffer.View(4, Offset);
  const uint8_t second = head[1] & 0xFE;
  const bool frame = head[0] == 0xFF && (second == 0xE2 || second == 0xF2 || second == 0xFA);
  if (!frame && !head.Matches(0, "ID3")) return verdict;

  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold);
  const uint64_t limit = std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset));
  TMp3Walk walk = OpenMp3(bytes, limit);
  if (!walk.Opened) return verdict;
  WalkMp3Frames(bytes, walk, limit);
  const int64_t sector = FBuffer.SectorSize();
  const int64_t afterLastFrame = (Offset + static_cast<int64_t>(walk.LastFrame())) / sector * sector + sector;

  const bool recorded = walk.Recorded.MusicLength > 0;
  if (recorded && !walk.ReachedRecorded) {
    // Torn (R4): the head is kept for the second pass, and the scan goes on
    // inside it, behind the torn frame's start (R12).
    verdict.Torn = std::make_unique<TTornMp3>(walk, Offset, false, TFileFound{}, bytes);
    verdict.ResumeAt = afterLastFrame;
    return verdict;
  }

  if (walk.Recorded.Lame && walk.ReachedRecorded && !walk.MusicCrcGood) {
    // Every frame is there, but not the music that was written (R4): only the
    // frames, as a partial file.
    if (walk.AudioEnd <= MinFoundSize) return verdict;
    verdict.File = Mp3Record(walk, Offset, walk.AudioEnd, {}, false);
    verdict.File.Status = TFoundStatus::Partial;
    return verdict;
  }

  const TTailTags tags = ReadTailTags(bytes, walk.AudioEnd);
  const uint64_t size = walk.AudioEnd + tags.Length;
  const bool bigEnough = size > MinFoundSize || (walk.Verified() && size >= SmallestVerified);
  if (!bigEnough || size > LongestFile) return verdict;
  verdict.File = Mp3Record(walk, Offset, size, tags.Id3v1, tags.HasId3v1);
  verdict.File.Proved = walk.Verified();
  if (!recorded && tags.Length == 0) {
    // No recorded length and no tag: the last frame may be cut by a file
    // that begins inside it (R12); the scan looks there, and the second pass
    // decides.
    walk.Recorded = {};
    verdict.Torn = std::make_unique<TTornMp3>(walk, Offset, true, verdict.File, bytes);
    verdict.ResumeAt = afterLastFrame;
  }
  return verdict;
}

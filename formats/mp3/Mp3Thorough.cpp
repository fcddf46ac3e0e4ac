#include "Mp3Thorough.h"

#include <algorithm>
#include <cstring>

#include "TailTags.h"
#include "TornFrontTag.h"
#include "TornMp3.h"
#include "Unreadable.h"

TFileFound Mp3Record(const TMp3Walk& Walk, int64_t Start, uint64_t Size, const TTailTags& Tags) {
  TFileFound found;
  found.FileType = {"MP3", "MP3 Music File"};
  found.StartByte = Start;
  found.FileSize = static_cast<uint32_t>(Size);
  found.Duration = Walk.Seconds();
  found.Proved = Walk.Verified() && Walk.CoversNote == nullptr;
  if (Walk.CoversNote != nullptr) {
    // The music may be all there; a cluster of the cover is another file's,
    // or may be.
    found.Status = TFoundStatus::Partial;
    found.Note = Walk.CoversNote;
  }
  const bool id3v2 = Walk.FrontTag || !Tags.Id3v2.Title.empty() || !Tags.Id3v2.Artist.empty();
  if (!id3v2) {
    // The ID3v1 tag's bytes as they are, as the standard search keeps them.
    if (Tags.HasId3v1) found.MusicInfo = Tags.Id3v1;
    return found;
  }
  Tmusicinfo& texts = found.MusicInfo;
  texts.Utf8 = true;
  for (auto field : {&Tmusicinfo::Title, &Tmusicinfo::Artist, &Tmusicinfo::Album}) {
    texts.*field = !(Walk.FrontTexts.*field).empty() ? Walk.FrontTexts.*field : Tags.Id3v2.*field;
    if ((texts.*field).empty() && Tags.HasId3v1) texts.*field = Latin1Text(Tags.Id3v1.*field);
  }
  return found;
}

namespace {
// A Layer III frame's longest length: MPEG-1 at 320 kb/s and 32 kHz, or
// MPEG-2.5 at 160 kb/s and 8 kHz, padded.
constexpr uint64_t LongestLayer3Frame = 1441;

// The first two bytes of a Layer III frame header (MPEG-1, 2 or 2.5).
bool BeginsLayer3Frame(const uint8_t* Head) {
  const uint8_t second = Head[1] & 0xFE;
  return Head[0] == 0xFF && (second == 0xE2 || second == 0xF2 || second == 0xFA);
}
}  // namespace

// Whether a frame of the stream ends exactly at Offset: the stream goes on
// before where it was found, and what was found is not its head.
bool GoesOnBefore(TDiskBuffer& Buffer, int64_t Offset, const TMpegHeader& First) {
  const uint32_t longest = FrameLengthOf(First, 14, 1);
  if (Offset < static_cast<int64_t>(longest)) return false;
  TFileBytes before(Buffer, {{Offset - static_cast<int64_t>(longest), longest}}, longest);
  return StreamFrameEndsAt(before, longest, First);
}

// A Layer III frame header, or an ID3v2 tag in front of one.
bool TThoroughMp3::MayBeginAt(const uint8_t* Head) const {
  return BeginsLayer3Frame(Head) || std::memcmp(Head, "ID3", 3) == 0;
}

bool TThoroughMp3::MayBeginInside(const uint8_t* Data, size_t Size) const {
  const size_t end = std::min<size_t>(Size, LongestLayer3Frame + 1);
  for (const uint8_t* p = Data + 1; p + 1 < Data + end;) {
    p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(Data + end - 1 - p)));
    if (p == nullptr) return false;
    if (BeginsLayer3Frame(p)) return true;
    ++p;
  }
  return false;
}

TVerdict TThoroughMp3::Judge(int64_t Offset) {
  TVerdict verdict;
  if (!MayBeginAt(HeadAt(FBuffer, Offset).data())) return verdict;

  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold);
  const uint64_t limit = std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset));
  TMp3Walk walk = OpenMp3(bytes, limit);
  if (!walk.Opened) {
    // A tag with no stream behind it: the file may have been cut inside the
    // tag or its padding (FLAC behind a tag is FLAC's to say).
    if (walk.FrontTag && walk.AudioStart >= walk.FrontTag->Length && !bytes.Matches(walk.AudioStart, "fLaC"))
      verdict.Torn = std::make_unique<TTornMp3FrontTag>(Offset, walk.FrontTag->Length, walk.AudioStart);
    return verdict;
  }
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
  // Without a recorded length, the chain is the evidence: long enough, its
  // reservoir holding.
  if (!recorded && walk.Frames() < FewestEvidenceFrames) return verdict;

  const TTailTags tags = ReadTailTags(bytes, walk.AudioEnd);
  const uint64_t size = walk.AudioEnd + tags.Length;
  if (size > LongestFile) return verdict;
  verdict.File = Mp3Record(walk, Offset, size, tags);
  if (walk.Recorded.TagVerified && walk.ReachedRecorded && !walk.MusicCrcGood && walk.HolesBridged == 0 &&
      !ReadsUnreadable(bytes, 0, walk.AudioEnd)) {
    // Every frame is there, but not the music that was written (R4): its
    // frames, as a partial file.
    verdict.File.FileSize = static_cast<uint32_t>(walk.AudioEnd);
    verdict.File.Status = TFoundStatus::Partial;
    verdict.File.Note = "music does not match its checksum";
    return verdict;
  }
  if (!recorded && !walk.FrontTag && (walk.FirstBegin > 0 || GoesOnBefore(FBuffer, Offset, walk.First))) {
    // Found in the middle of a stream: its first frame's main data reaches
    // back into frames before it, or a frame of it ends right before it.
    verdict.File.Status = TFoundStatus::Partial;
    verdict.File.Note = HeadMissing;
  }
  if (!recorded && tags.Length == 0) {
    // No recorded length and no tag: the last frame may be cut by a file
    // that begins inside it (R12); the scan looks there, and the second pass
    // decides.
    verdict.Torn = std::make_unique<TTornMp3>(walk, Offset, true, verdict.File, bytes);
    verdict.ResumeAt = afterLastFrame;
  }
  return verdict;
}

TFileFound TThoroughMp3::JudgeInside(int64_t Offset) {
  // A piece of a song whose head was lost begins inside a frame, and the
  // next frame begins within the longest frame's length: the first MPEG sync
  // there behind which a chain of the stream holds as long as a song's must
  // (R6) is taken. The part runs from the chain's second frame (the cluster
  // may begin with the end of the newer file that took the song's head, and
  // a sync in its bytes may pass for the first) to the tag behind the
  // stream; with none, to the last frame's start, as that frame may run on
  // into the next file's bytes.
  const uint64_t limit = std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset));
  // Asked after the scan: memory of its own, read a little at first.
  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}}, WalkHold, TFileBytes::OwnMemory);
  uint8_t head[2];
  for (uint64_t at = 1; at < LongestLayer3Frame && at < limit; ++at) {
    head[0] = bytes[at];
    if (head[0] != 0xFF) continue;
    head[1] = bytes[at + 1];
    if (!BeginsLayer3Frame(head)) continue;
    TMp3Walk walk;
    // A LAME or Xing frame is a song's first, which begins a file, not a piece.
    if (!OpenMp3StreamAt(bytes, walk, at) || walk.Recorded.MusicLength > 0) continue;
    // Syncs in a frame's other bytes are mostly no frame another follows.
    const auto next = ReadMpegHeader(bytes, at + walk.First.Length);
    if (!next || !SameStream(walk.First, *next)) continue;
    WalkMp3Frames(bytes, walk, limit);
    if (walk.Frames() < FewestEvidenceFrames) continue;
    const TTailTags tags = ReadTailTags(bytes, walk.AudioEnd);
    const uint64_t from = at + walk.First.Length;
    const uint64_t end = tags.Length > 0 ? walk.AudioEnd + tags.Length : walk.LastFrame();
    if (end - from > LongestFile) return {};
    TFileFound part = Mp3Record(walk, Offset + static_cast<int64_t>(from), end - from, tags);
    const double first = static_cast<double>(walk.First.Samples) / walk.First.SampleRate;
    part.Duration = (tags.Length > 0 ? walk.Seconds() : walk.AtLastFrame.Seconds) - first;
    part.Status = TFoundStatus::Partial;
    part.Note = HeadMissing;
    return part;
  }
  return {};
}

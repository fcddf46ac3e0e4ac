#include "ThoroughMp3.h"

#include "Crc16.h"
#include "MessagePump.h"
#include "TailTags.h"

namespace {

// Zero padding behind an ID3v2 tag is skipped up to this far (R1).
constexpr uint64_t LongestPadding = 64 * 1024;

uint16_t MusicCrc(TFileBytes& Bytes, uint16_t Crc, uint64_t From, uint64_t To) {
  for (uint64_t at = From; at < To;) {
    const auto run = Bytes.Run(at, To - at);
    Crc = Crc16Update(Crc, run);
    at += run.size();
  }
  return Crc;
}

}  // namespace

TMp3Walk WalkMp3(TFileBytes& Bytes, uint64_t Limit, uint64_t CountFrom) {
  TMp3Walk walk;
  if ((walk.FrontTag = ReadId3v2(Bytes, 0))) {
    uint64_t p = walk.FrontTag->Length;
    const uint64_t paddingEnd = p + LongestPadding;
    while (p < paddingEnd && Bytes[p] == 0) ++p;
    walk.AudioStart = p;
    // Read now, while the tag is in the buffer: going back for it after a
    // long walk would read the whole file again.
    walk.FrontTexts = ReadId3v2Texts(Bytes, 0, *walk.FrontTag);
  }
  auto header = ReadMpegHeader(Bytes, walk.AudioStart);
  if (!header || !OpensStream(*header)) return walk;
  walk.Opened = true;
  walk.First = *header;
  walk.Recorded = ReadRecordedLength(Bytes, walk.AudioStart, walk.First);
  const uint64_t recordedEnd = walk.Recorded.MusicLength > 0 ? walk.AudioStart + walk.Recorded.MusicLength : UINT64_MAX;
  // The music CRC (every frame behind the LAME tag's) is taken frame by frame
  // as the walk goes, so the file is read once.
  const bool checksMusic = walk.Recorded.Lame;
  uint16_t crc = 0;
  uint64_t p = walk.AudioStart;
  for (;;) {
    walk.LastFrame = p;
    ++walk.Frames;
    if (checksMusic && walk.Frames > 1) crc = MusicCrc(Bytes, crc, p, p + header->Length);
    walk.FramesFrom += p >= CountFrom;
    walk.Seconds += static_cast<double>(header->Samples) / header->SampleRate;
    p += header->Length;
    if ((walk.Frames & 0xFF) == 0) ProcessMessages();
    if (p == recordedEnd) {
      walk.ReachedRecorded = true;
      break;
    }
    if (p > recordedEnd || p >= Limit) break;
    header = ReadMpegHeader(Bytes, p);
    if (!header || !SameStream(walk.First, *header) || CarriesStreamTag(Bytes, p, *header)) break;
  }
  walk.AudioEnd = p;
  walk.MusicCrcGood = checksMusic && walk.ReachedRecorded && crc == walk.Recorded.MusicCrc;
  return walk;
}

TFileFound Mp3Record(const TMp3Walk& Walk, int64_t Start, uint64_t Size, const Tmusicinfo& Id3v1,
                     bool HasId3v1) {
  TFileFound found;
  found.FileType = {"MP3", "MP3 Music File"};
  found.StartByte = Start;
  found.FileSize = static_cast<uint32_t>(Size);
  found.Duration = Walk.Seconds;
  if (Walk.FrontTag) found.MusicInfo = Walk.FrontTexts;
  if (HasId3v1 && found.MusicInfo.Title.empty()) found.MusicInfo = Id3v1;
  return found;
}

namespace {

// The stream from Start as a head for the second pass: its whole frames, the
// last one begun perhaps cut.
TTornMp3 TornHead(const TMp3Walk& Walk, int64_t Start) {
  TTornMp3 torn;
  torn.Head = Mp3Record(Walk, Start, Walk.LastFrame, {}, false);
  torn.Head.Status = TFoundStatus::Partial;
  torn.AudioStart = Walk.AudioStart;
  torn.TornFrame = Walk.LastFrame;
  torn.TornFrameEnd = Walk.AudioEnd;
  torn.First = Walk.First;
  torn.Recorded = Walk.Recorded;
  return torn;
}

}  // namespace

bool TThoroughMp3::CheckSector(int64_t Offset) {
  StartSector();
  const TByteView head = FBuffer.View(4, Offset);
  const uint8_t second = head[1] & 0xFE;
  const bool frame = head[0] == 0xFF && (second == 0xE2 || second == 0xF2 || second == 0xFA);
  if (!frame && !head.Matches(0, "ID3")) return false;

  TFileBytes bytes(FBuffer, {{Offset, UINT64_MAX}});
  const TMp3Walk walk = WalkMp3(bytes, std::min<uint64_t>(LongestFile, VolumeBytesFrom(FBuffer, Offset)));
  if (!walk.Opened) return false;
  const int64_t sector = FBuffer.SectorSize();
  const int64_t afterLastFrame = (Offset + static_cast<int64_t>(walk.LastFrame)) / sector * sector + sector;

  const bool recorded = walk.Recorded.MusicLength > 0;
  if (recorded && !walk.ReachedRecorded) {
    // Torn (R4): the head is kept for the second pass, and the scan goes on
    // inside it, behind the torn frame's start (R12).
    if (FFinds.TornMp3.size() >= TThoroughFinds::MostTorn) return false;
    FFinds.TornMp3.push_back(TornHead(walk, Offset));
    FListed = false;
    FResumeAt = afterLastFrame;
    return true;
  }

  if (walk.Recorded.Lame && walk.ReachedRecorded && !walk.MusicCrcGood) {
    // Every frame is there, but not the music that was written (R4): only the
    // frames, as a partial file.
    if (walk.AudioEnd <= MinFoundSize) return false;
    FFileFound = Mp3Record(walk, Offset, walk.AudioEnd, {}, false);
    FFileFound.Status = TFoundStatus::Partial;
    return true;
  }

  const TTailTags tags = ReadTailTags(bytes, walk.AudioEnd);
  const uint64_t size = walk.AudioEnd + tags.Length;
  const bool bigEnough = size > MinFoundSize || (walk.Verified() && size >= SmallestVerified);
  if (!bigEnough || size > LongestFile) return false;
  FFileFound = Mp3Record(walk, Offset, size, tags.Id3v1, tags.HasId3v1);
  if (!recorded && tags.Length == 0 && FFinds.TornMp3.size() < TThoroughFinds::MostTorn) {
    // No recorded length and no tag: the last frame may be cut by a file
    // that begins inside it (R12); the scan looks there, and the second pass
    // decides.
    TTornMp3 open = TornHead(walk, Offset);
    open.Recorded = {};  // no length recorded: nothing to hold a join to
    open.OpenEnded = true;
    FFinds.TornMp3.push_back(std::move(open));
    FResumeAt = afterLastFrame;
  }
  return true;
}

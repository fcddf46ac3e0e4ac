#include "Mp3Walk.h"

#include <algorithm>
#include <cstring>

#include "Crc16.h"
#include "MessagePump.h"
#include "Unreadable.h"

namespace {

// Zero padding behind an ID3v2 tag is skipped up to this far (R1).
constexpr uint64_t LongestPadding = 64 * 1024;
// ID3v2 tags one behind the other in front: a tagger that prepends without
// looking makes two; more is no file's.
constexpr int MostFrontTags = 4;
// The stop request is asked this often (frames): a few milliseconds of walking.
constexpr uint64_t FramesBetweenStopChecks = 4096;
// The music CRC is taken over at most this many bytes of frames at a time,
// and before the walk reads on where fewer than HeldAheadForCrc bytes are
// held (a frame's header and side information lie well inside it).
constexpr uint64_t LongestCrcRun = 64 * 1024;
constexpr uint64_t HeldAheadForCrc = 2048;
// How many frames ahead of the walk their first bytes are asked of memory:
// far enough to arrive in time, near enough to be where frames of about this
// one's length lie (measured: 4 to 8 alike, 3 to 5 % off a thorough scan of
// a card of songs read from a fast page cache).
constexpr uint64_t FramesAskedAhead = 6;

uint16_t MusicCrc(TFileBytes& Bytes, uint16_t Crc, uint64_t From, uint64_t To) {
  for (uint64_t at = From; at < To;) {
    const auto run = Bytes.Run(at, To - at);
    Crc = Crc16Update(Crc, run);
    at += run.size();
  }
  return Crc;
}

}  // namespace

// How many zero bytes Run begins with, eight at a time.
size_t LeadingZeros(std::span<const uint8_t> Run) {
  size_t zeros = 0;
  for (; zeros + 8 <= Run.size(); zeros += 8) {
    uint64_t word = 0;
    std::memcpy(&word, Run.data() + zeros, 8);
    if (word != 0) break;
  }
  while (zeros < Run.size() && Run[zeros] == 0) ++zeros;
  return zeros;
}

TMp3Walk OpenMp3(TFileBytes& Bytes, uint64_t Limit) {
  TMp3Walk walk;
  walk.FrontTag = ReadId3v2(Bytes, 0);
  uint64_t p = 0;
  for (auto tag = walk.FrontTag; tag && walk.FrontTags < MostFrontTags; tag = ReadId3v2(Bytes, p)) {
    // A tag that reaches the volume's end has no stream behind it.
    if (tag->Length >= Limit - p) return walk;
    // Its texts read now, while the tag is in the buffer: going back for them
    // after a long walk would read the whole file again. The first tag's
    // texts stand; a later one's fill what the first lacks.
    const Tmusicinfo texts = ReadId3v2Texts(Bytes, p, *tag);
    for (auto field : {&Tmusicinfo::Title, &Tmusicinfo::Artist, &Tmusicinfo::Album})
      if ((walk.FrontTexts.*field).empty()) walk.FrontTexts.*field = texts.*field;
    walk.FrontTexts.Utf8 = true;
    // Its pictures checked now too, for the same reason.
    const std::vector<TPictureBytes> pictures = ReadId3v2Pictures(Bytes, p, *tag);
    if (const char* note = CoversNote(Bytes, pictures); note != nullptr && walk.CoversNote != CoverDamagedNote)
      walk.CoversNote = note;
    walk.FrontPictures.insert(walk.FrontPictures.end(), pictures.begin(), pictures.end());
    ++walk.FrontTags;
    p += tag->Length;
    const uint64_t paddingEnd = std::min(p + LongestPadding, Limit);
    while (p < paddingEnd) {
      // The padding is read a run at a time, not a byte at a time.
      const auto run = Bytes.Run(p, paddingEnd - p);
      const size_t zeros = LeadingZeros(run);
      p += zeros;
      if (zeros < run.size()) break;
    }
  }
  OpenMp3StreamAt(Bytes, walk, p);
  return walk;
}

bool OpenMp3StreamAt(TFileBytes& Bytes, TMp3Walk& Walk, uint64_t At) {
  Walk.AudioStart = At;
  const auto header = ReadMpegHeader(Bytes, At);
  if (!header || !OpensStream(*header)) return false;
  Walk.Opened = true;
  Walk.First = *header;
  Walk.Recorded = ReadRecordedLength(Bytes, At, Walk.First);
  Walk.Chain.At = At;
  Walk.ChecksReservoir = Walk.Recorded.MusicLength == 0;
  if (Walk.ChecksReservoir) Walk.FirstBegin = ReadMainData(Bytes, At, Walk.First).Begin;
  return true;
}

namespace {

// Frames of the stream in a row behind a hole that show the chain found again.
constexpr int FramesAfterHole = 4;

// Where the chain, broken at Walk.Chain.At, goes on behind a run of
// unreadable sectors in the frame it stood at or the one it broke in: the
// first place behind the run where FramesAfterHole frames of the stream
// follow each other. The skipped bytes count as the stream's, at its
// average rate.
std::optional<TMpegHeader> FindChainBehindHole(TFileBytes& Bytes, TMp3Walk& Walk, uint64_t Limit) {
  TMp3Chain& chain = Walk.Chain;
  const uint64_t longest = FrameLengthOf(Walk.First, 14, 1);
  const TUnreadableRun hole = FindUnreadable(Bytes, chain.LastFrame, chain.At + longest - chain.LastFrame);
  if (!hole.Found()) return std::nullopt;
  const uint64_t end = std::min({Limit, Walk.RecordedEnd(), hole.To + 2 * longest});
  for (uint64_t p = std::max(hole.To, chain.At); p < end; ++p) {
    auto header = ReadMpegHeader(Bytes, p);
    if (!header || !SameStream(Walk.First, *header) || CarriesStreamTag(Bytes, p, *header)) continue;
    uint64_t q = p + header->Length;
    int chained = 1;
    for (; chained < FramesAfterHole && q < Limit; ++chained) {
      const auto next = ReadMpegHeader(Bytes, q);
      if (!next || !SameStream(Walk.First, *next)) break;
      q += next->Length;
    }
    if (chained < FramesAfterHole) continue;
    if (chain.At > Walk.AudioStart) chain.Seconds *= static_cast<double>(p - Walk.AudioStart) / (chain.At - Walk.AudioStart);
    chain.At = p;
    chain.Slack = INT64_MAX / 2;  // main data may lie in the lost frames
    ++Walk.HolesBridged;
    return header;
  }
  return std::nullopt;
}

}  // namespace

void WalkMp3Frames(TFileBytes& Bytes, TMp3Walk& Walk, uint64_t Limit, uint64_t CountFrom,
                   const std::function<bool()>& Stop) {
  const uint64_t recordedEnd = Walk.RecordedEnd();
  // The music CRC (every frame behind the LAME tag's) is taken as the walk
  // goes, so the file is read once: over runs of frames while their bytes
  // are still held (a frame's few hundred bytes alone make a slow run), the
  // last frame's apart so that the chain as it stood there keeps its own.
  const bool checksMusic = Walk.Recorded.HasMusicCrc;
  TMp3Chain& chain = Walk.Chain;
  uint64_t runFrom = 0, runTo = 0;  // frames counted whose CRC is not yet taken
  uint16_t crcBeforeLast = chain.Crc;
  bool lastFrameInCrc = false;
  const auto takeRun = [&] {
    if (runTo == runFrom) return;
    chain.Crc = MusicCrc(Bytes, chain.Crc, runFrom, chain.LastFrame);
    crcBeforeLast = chain.Crc;
    chain.Crc = MusicCrc(Bytes, chain.Crc, chain.LastFrame, runTo);
    runFrom = runTo;
  };
  auto header = ReadMpegHeader(Bytes, chain.At);
  // The chain goes on only where the frame it stands at keeps the stream.
  if (!header || !SameStream(Walk.First, *header) ||
      (chain.Frames > 0 && CarriesStreamTag(Bytes, chain.At, *header))) {
    Walk.AudioEnd = chain.At;
    return;
  }
  for (;;) {
    // A frame that runs past the end of what may be walked (the volume's
    // end) is not the stream's whole frame.
    if (header->Length > Limit - std::min(Limit, chain.At)) break;
    if (Walk.ChecksReservoir) {
      // The frame's main data within the room the frames before it left
      // (none before the first), and within its own.
      const TMainData data = ReadMainData(Bytes, chain.At, *header);
      if ((chain.Frames > 0 && int64_t{data.Begin} > chain.Slack) || data.Slack() < 0) {
        header = FindChainBehindHole(Bytes, Walk, Limit);
        if (!header) break;
        continue;
      }
      chain.Slack = data.Slack();
    }
    Walk.AtLastFrame = chain;
    const uint64_t p = chain.At;
    const bool crcOfFrame = checksMusic && chain.Frames > 0;
    if (crcOfFrame && (p != runTo || runTo - runFrom >= LongestCrcRun)) takeRun();
    chain.LastFrame = p;
    ++chain.Frames;
    lastFrameInCrc = crcOfFrame;
    if (crcOfFrame) {
      if (runFrom == runTo) runFrom = p;
      runTo = p + header->Length;
    }
    chain.FramesFrom += p >= CountFrom;
    chain.Seconds += static_cast<double>(header->Samples) / header->SampleRate;
    chain.At = p + header->Length;
    // Each frame's header and tag place are the walk's first touch of its
    // bytes, a wait on memory a frame: they are asked for a few frames ahead.
    const uint64_t ahead = chain.At + FramesAskedAhead * header->Length;
    Bytes.Touch(ahead);
    Bytes.Touch(ahead + MostSideInfoEnd);
    if ((chain.Frames & 0xFF) == 0) ProcessMessages();
    if (Stop && chain.Frames % FramesBetweenStopChecks == 0 && Stop()) {
      Walk.Interrupted = true;
      break;
    }
    if (chain.At == recordedEnd) {
      Walk.ReachedRecorded = true;
      break;
    }
    if (chain.At > recordedEnd || chain.At >= Limit) break;
    // The next frame's reading may move the bytes held on.
    if (!Bytes.Has(chain.At + HeldAheadForCrc)) takeRun();
    header = ReadMpegHeader(Bytes, chain.At);
    if (!header || !SameStream(Walk.First, *header) || CarriesStreamTag(Bytes, chain.At, *header)) {
      header = FindChainBehindHole(Bytes, Walk, Limit);
      if (!header) break;
    }
  }
  if (lastFrameInCrc) {
    takeRun();
    Walk.AtLastFrame.Crc = crcBeforeLast;
  }
  Walk.AudioEnd = chain.At;
  Walk.MusicCrcGood = checksMusic && Walk.ReachedRecorded && chain.Crc == Walk.Recorded.MusicCrc;
}

TMp3Walk WalkMp3(TFileBytes& Bytes, uint64_t Limit) {
  TMp3Walk walk = OpenMp3(Bytes, Limit);
  if (walk.Opened) WalkMp3Frames(Bytes, walk, Limit);
  return walk;
}

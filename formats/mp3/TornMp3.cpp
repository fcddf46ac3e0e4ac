#include "TornMp3.h"

#include <algorithm>

#include "Mp3Thorough.h"
#include "SectorRecogniser.h"
#include "TailTags.h"

void TTornMp3::KeepTornFrame(TFileBytes& Bytes) {
  const uint64_t tornFrame = FWalk.Chain.At;
  if (const auto header = ReadMpegHeader(Bytes, tornFrame)) {
    FTornFrame = ReadMainData(Bytes, tornFrame, *header);
    FTornFrameKnown = true;
  }
  for (size_t i = 0; i < FAfterTorn.size(); ++i) FAfterTorn[i] = Bytes[FTornFrameEnd + i];
}

TTornMp3::TTornMp3(const TMp3Walk& Walk, std::vector<TFragment> PiecesSoFar, uint64_t LastPieceFrom, TFileBytes& Joined)
    : FWalk(Walk), FTornFrameEnd(Walk.AudioEnd), FOpenEnded(false) {
  FWalk.Chain = Walk.AtLastFrame;
  KeepTornFrame(Joined);
  const uint64_t tornFrame = Walk.LastFrame();
  Pieces = std::move(PiecesSoFar);
  TFragment& last = Pieces.back();
  last.Length = FTornFrameEnd + 3 - LastPieceFrom;
  SplitFrom = last.StartByte + static_cast<int64_t>(tornFrame - LastPieceFrom) + 1;
  SplitTo = last.StartByte + static_cast<int64_t>(FTornFrameEnd - LastPieceFrom) + 3;
  if (Walk.Frames() > FewestEvidenceFrames) {
    Partial = Mp3Record(Walk, Start(), tornFrame);
    Partial.Status = TFoundStatus::Partial;
    Partial.Note = "tail missing";
    Partial.Fragments = Pieces;
    Partial.Fragments.back().Length = tornFrame - LastPieceFrom;
  }
}

TTornMp3::TTornMp3(const TMp3Walk& Walk, int64_t Start, bool OpenEnded, const TFileFound& Listed, TFileBytes& Head)
    : FWalk(Walk), FTornFrameEnd(Walk.AudioEnd), FOpenEnded(OpenEnded) {
  FWalk.Chain = Walk.AtLastFrame;
  KeepTornFrame(Head);
  const uint64_t tornFrame = Walk.LastFrame();
  // The split lies within the torn frame or its next header's first bytes (R14.1).
  Pieces = {TFragment{Start, FTornFrameEnd + 3}};
  SplitFrom = Start + static_cast<int64_t>(tornFrame) + 1;
  SplitTo = Start + static_cast<int64_t>(FTornFrameEnd) + 3;
  if (OpenEnded) {
    Partial = Listed;
    this->Listed = true;
  } else if (Walk.Frames() > FewestEvidenceFrames) {
    // Its whole frames play (R15); a head of a few frames is nothing to hear.
    Partial = Mp3Record(Walk, Start, tornFrame);
    Partial.Status = TFoundStatus::Partial;
    Partial.Note = "tail missing";
  }
}

// The next frame's header and side information, behind the split.
uint64_t TTornMp3::ProbeReach(int64_t Split) const {
  const uint64_t head = FileOffsetOf(Split);
  const uint64_t end = FTornFrameEnd + SideInfoEnd(FWalk.First);
  return end > head ? end - head : 1;
}

bool TTornMp3::Probe(TFileBytes& Image, int64_t Split, int64_t Tail) {
  // The next frame's first bytes as the join would have them: from the head
  // before the split, from Image at Tail behind it.
  const uint64_t head = FileOffsetOf(Split);
  std::array<uint8_t, MostSideInfoEnd> next{};
  auto byte = [&](size_t I) {
    const uint64_t at = FTornFrameEnd + I;
    return at < head ? FAfterTorn[I] : Image[static_cast<uint64_t>(Tail) + (at - head)];
  };
  for (size_t i = 0; i < 4; ++i) next[i] = byte(i);
  const auto header = ReadMpegHeader(std::span<const uint8_t, 4>(next.data(), 4));
  if (!header || !SameStream(FWalk.First, *header)) return false;
  // A tail inside a run of the stream is not at a piece's start: runs of a
  // song of the same settings pass every other probe at grid point after
  // grid point, and would crowd out the tail.
  if (TailInsideRun(Image, head, Tail)) return false;
  // The torn frame's side information tells how much of its room it left
  // unused; where the split cuts into it, what was kept of it came from the
  // bytes behind the split, which are not the song's.
  if (!FTornFrameKnown || FWalk.Chain.At + SideInfoEnd(FWalk.First) > head) return true;
  // The next frame's main data may reach back into the torn frame's room
  // only as far as the torn frame left it unused.
  for (size_t i = 4; i < next.size(); ++i) next[i] = byte(i);
  return int64_t{ReadMainData(next, *header).Begin} <= FTornFrame.Slack();
}

bool TTornMp3::MayComplete(TJoinContext& Context, int64_t Split, int64_t Tail) {
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  return EndsAsRecorded(joined);
}

bool TTornMp3::EndsAsRecorded(TFileBytes& Joined) const {
  const uint64_t end = FWalk.RecordedEnd();
  if (end == UINT64_MAX) return true;
  // The last frame is one of the stream's: some bit rate and padding give
  // the length that ends it exactly there. All such places in one read.
  const uint32_t longest = FrameLengthOf(FWalk.First, 14, 1);
  Joined.Prefetch(end > longest ? end - longest : 0, longest + 4);
  return StreamFrameEndsAt(Joined, end, FWalk.First);
}

bool StreamRunsInto(TFileBytes& Image, const TMpegHeader& First, int64_t Frame, int64_t Tail) {
  const uint32_t longest = FrameLengthOf(First, 14, 1);
  if (Frame < Tail || Frame < static_cast<int64_t>(longest)) return false;
  // All the places such a frame may begin, in one read.
  Image.Prefetch(static_cast<uint64_t>(Frame) - longest, longest + MostSideInfoEnd);
  return StreamFrameEndsAt(Image, static_cast<uint64_t>(Frame), First, static_cast<uint32_t>(Frame - Tail) + 1);
}

bool TTornMp3::TailInsideRun(TFileBytes& Image, uint64_t Head, int64_t Tail) const {
  return FTornFrameEnd >= Head &&
         StreamRunsInto(Image, FWalk.First, Tail + static_cast<int64_t>(FTornFrameEnd - Head), Tail);
}

TJoin TTornMp3::Join(TJoinContext& Context, int64_t Split, int64_t Tail) {
  const uint64_t head = FileOffsetOf(Split);
  // A frame of the stream running into the tail's first one from before its
  // grid point: the tail lies inside a run of the stream (this song's further
  // on, or another's of the same settings), not at the start of a piece.
  // Only a join its music CRC proves may begin there: one that goes on
  // would be searched on from a piece of another song.
  auto tailInsideRun = [&] {
    // Memory of its own, a frame's worth (the longest, 1,729 bytes, and the
    // next one's side information) read before the tail.
    TFileBytes image(Context.Buffer(), {TFragment{0, VolumeBytesFrom(Context.Buffer(), 0)}}, 4096,
                     TFileBytes::OwnMemory);
    return TailInsideRun(image, head, Tail);
  };
  if (!FWalk.Recorded.HasMusicCrc && tailInsideRun()) return TJoin::Refuse();
  TFileBytes joined = JoinedBytes(Context, Split, Tail);
  // A stream with a music CRC may go on into a further piece: only its end,
  // where the CRC is matched, shows the joins right.
  const bool mayGoOn = FWalk.Recorded.HasMusicCrc && FWalk.Recorded.MusicLength > 0;
  if (!mayGoOn && !EndsAsRecorded(joined)) return TJoin::Refuse();
  TMp3Walk walk = FWalk;
  // Nothing recorded says where it ends: at the latest where a file found
  // with its head begins (a chain runs on into a song of the same settings
  // written right behind).
  uint64_t limit = LongestFile;
  const int64_t nextHead = FWalk.Recorded.MusicLength == 0 ? Context.NextHeadStart(Tail) : INT64_MAX;
  if (nextHead != INT64_MAX) limit = std::min(limit, head + static_cast<uint64_t>(nextHead - Tail));
  WalkMp3Frames(joined, walk, limit, head, [&] { return Context.StopRequested(); });
  if (walk.Interrupted) return TJoin::Refuse();
  // Where the chain went in the tail: a refused join tells it too.
  TJoin refused;
  if (walk.AudioEnd > head) refused.WalkedTo = Tail + static_cast<int64_t>(walk.AudioEnd - head);
  if (mayGoOn && !walk.ReachedRecorded) {
    // Broken again before its recorded end: one piece more, where the chain
    // went on well past the split within what the volume holds behind Tail.
    if (walk.Chain.FramesFrom < FewestFramesBehindSplit || walk.AudioEnd <= head ||
        walk.AudioEnd - head > VolumeBytesFrom(Context.Buffer(), Tail) || walk.AudioEnd >= walk.RecordedEnd())
      return refused;
    // A stream that stops at a tag has ended, not broken off: ended short of
    // its recorded length, the join left some of it out.
    if (ReadTailTags(joined, walk.AudioEnd).Length > 0) return refused;
    if (tailInsideRun()) return refused;
    TJoin join;
    join.Kind = TJoin::TornAgain;
    join.Next = std::make_unique<TTornMp3>(walk, JoinedPieces(Split, Tail), head, joined);
    // Only the CRC at the end proves this join: until then what is known of
    // the song is its head, as before.
    join.Next->Partial = Partial;
    join.Next->Listed = Listed;
    return join;
  }
  TJoin join = CompleteMp3Join(*this, Context, walk, joined, Split, Tail);
  if (join.Kind == TJoin::Refused) return refused;
  if (join.Kind == TJoin::Complete && !FWalk.FrontTag && walk.FirstBegin > 0) {
    // Rebuilt, but of a stream whose own head is missing.
    join.File.Status = TFoundStatus::Partial;
    join.File.Note = HeadMissing;
  }
  return join;
}

TJoin CompleteMp3Join(const TTornFile& Torn, TJoinContext& Context, const TMp3Walk& Walk, TFileBytes& Joined,
                      int64_t Split, int64_t Tail, bool SplitPinned) {
  // With a recorded length, the joined stream reaches it exactly, and its
  // music CRC, where there is one, matches; without, it chains on well past
  // the split (and the join must be the only one that does, as the torn
  // file asks of the driver).
  const uint64_t head = Torn.FileOffsetOf(Split);
  if (Walk.Recorded.MusicLength > 0 && !Walk.ReachedRecorded) return TJoin::Refuse();
  if (Walk.Recorded.HasMusicCrc && !Walk.MusicCrcGood) return TJoin::Refuse();
  if (Walk.Recorded.MusicLength == 0 && Walk.Chain.FramesFrom < FewestFramesBehindSplit) return TJoin::Refuse();
  const TTailTags tags = ReadTailTags(Joined, Walk.AudioEnd);
  const uint64_t size = Walk.AudioEnd + tags.Length;
  if (size <= head || size > LongestFile || size - head > VolumeBytesFrom(Context.Buffer(), Tail))
    return TJoin::Refuse();
  TFileFound record = Mp3Record(Walk, Torn.Start(), size, tags);
  TJoin join = Torn.Rebuilt(std::move(record), size, Split, Tail);
  if (join.Kind == TJoin::Complete && Walk.Recorded.MusicLength == 0 && tags.Length == 0) {
    // Nothing recorded says where it ends: its end in the tail is judged as
    // a listed stream's is, and a tail cut again is no rebuilt song.
    const int64_t lastFrame = Joined.ImageOffset(Walk.LastFrame());
    const TStreamEnd end =
        lastFrame < 0 ? TStreamEnd::NotConfirmed
                      : JudgeStreamEnd(Context, Walk.First, lastFrame,
                                       lastFrame + static_cast<int64_t>(Walk.AudioEnd - Walk.LastFrame()));
    if (end == TStreamEnd::NotConfirmed && Walk.LastFrame() > head) {
      // Its last frame may run on into another file's bytes: the frames
      // before it are what is sure.
      TFileFound shorter = Mp3Record(Walk, Torn.Start(), Walk.LastFrame(), tags);
      shorter.Duration = Walk.AtLastFrame.Seconds;
      join = Torn.Rebuilt(std::move(shorter), Walk.LastFrame(), Split, Tail);
    }
    if (join.Kind == TJoin::Complete && end != TStreamEnd::Sure) {
      join.File.Status = TFoundStatus::Partial;
      join.File.Note = end == TStreamEnd::Cut ? "tail missing" : "end not confirmed";
    }
  }
  if (join.Kind == TJoin::Complete && Walk.Recorded.MusicLength == 0 && !SplitPinned &&
      join.File.Status != TFoundStatus::Partial) {
    // Frames chain across a split wherever the bytes skipped happen to be
    // whole frames long (on a card of songs from one encoder, a few joins in
    // a hundred): with nothing recorded to check the whole by, the join is
    // the likeliest, not a proved one.
    join.File.Status = TFoundStatus::Partial;
    join.File.Note = "join not confirmed";
  }
  return join;
}

namespace {

// Whether a frame of the stream begins at image offset End (where the chain
// stopped, its main data not fitting) and a grid point lies inside it.
bool BrokenFrameHoldsGridPoint(TJoinContext& Context, const TMpegHeader& First, int64_t End) {
  const uint32_t longest = FrameLengthOf(First, 14, 1);
  TFileBytes bytes(Context.Buffer(), {TFragment{End, longest}}, longest, TFileBytes::OwnMemory);
  const auto header = ReadMpegHeader(bytes, 0);
  // A Xing or Info frame there is the next song's first.
  if (!header || !SameStream(First, *header) || CarriesStreamTag(bytes, 0, *header)) return false;
  return Context.Grid().NextAtOrAfter(End + 1) < End + static_cast<int64_t>(header->Length);
}

// Whether the image's bytes [From, To) are all zeros.
bool AllZeros(TJoinContext& Context, int64_t From, int64_t To) {
  const auto count = static_cast<uint64_t>(To - From);
  TFileBytes bytes(Context.Buffer(), {TFragment{From, count}}, 64 * 1024, TFileBytes::OwnMemory);
  for (uint64_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

TStreamEnd JudgeStreamEnd(TJoinContext& Context, const TMpegHeader& First, int64_t LastFrame, int64_t End) {
  // The stream went on where the chain stopped, in a frame whose main data
  // did not fit, and a grid point lies inside that frame: the file was cut
  // there, and another file's bytes broke the frame.
  if (BrokenFrameHoldsGridPoint(Context, First, End)) return TStreamEnd::Cut;
  // A file system cuts a file only at a grid point: a last frame that holds
  // none ends where the stream does; else zeros behind it to the next grid
  // point (a cluster's unused end) say it ended there.
  const TAllocationGrid& grid = Context.Grid();
  const int64_t firstPoint = grid.NextAtOrAfter(LastFrame + 1);
  if (firstPoint > End) return TStreamEnd::Sure;
  const int64_t next = grid.NextAtOrAfter(End + 1);
  if (next - End < 4 || !AllZeros(Context, End, next)) return TStreamEnd::NotConfirmed;
  // The frame's own bytes from its last grid point on all zeros as well:
  // a cut followed by never-written or unread sectors (an image whose
  // unreadable sectors were filled with zeros) looks just so. An encoder's
  // last frame ends in the rest of its main data, or in its own padding
  // text, seldom in zeros alone.
  const int64_t lastPoint = std::max(firstPoint, grid.LastAtOrBefore(End - 1));
  return AllZeros(Context, lastPoint, End) ? TStreamEnd::NotConfirmed : TStreamEnd::Sure;
}

TStreamEnd TTornMp3::OwnEnd(TJoinContext& Context) {
  // Judged once: it reads the bytes around the last frame's end aside.
  if (!FOwnEnd)
    FOwnEnd = JudgeStreamEnd(Context, FWalk.First, Start() + static_cast<int64_t>(FWalk.Chain.At),
                             Start() + static_cast<int64_t>(FTornFrameEnd));
  return *FOwnEnd;
}

bool TTornMp3::Prepare(TJoinContext& Context) {
  if (FOpenEnded) FEndNotSure = OwnEnd(Context) != TStreamEnd::Sure;
  return true;
}

void TTornMp3::Settle(TJoinContext& Context, int64_t MarkedSplit) {
  if (!FOpenEnded) return;
  auto endBeforeLastFrame = [&] {
    Partial.FileSize = static_cast<uint32_t>(FWalk.Chain.At);
    Partial.Duration = FWalk.Chain.Seconds;
  };
  if (MarkedSplit >= 0) {
    // A file begins inside the last frame: the stream was cut there, and its
    // frames before it are what is left of it.
    endBeforeLastFrame();
    Partial.Status = TFoundStatus::Partial;
    Partial.Note = "tail missing";
    return;
  }
  const TStreamEnd end = OwnEnd(Context);
  if (end == TStreamEnd::Sure) return;
  // The last frame holds a grid point: the file may have been cut inside
  // it, and the frame's end be another file's bytes. Only the song's bytes
  // are listed: the frames before it (where the song did end there, one
  // frame, a few hundredths of a second, is left out).
  if (end == TStreamEnd::NotConfirmed) endBeforeLastFrame();
  if (Partial.Status == TFoundStatus::Partial) return;  // a part of a song, its head missing
  Partial.Status = TFoundStatus::Partial;
  // Cut: its frames before the broken one are what is left of it.
  Partial.Note = end == TStreamEnd::Cut ? "tail missing" : "end not confirmed";
}

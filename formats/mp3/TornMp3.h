// An MP3 whose frame chain broke off (R4, R12, R14): its head of whole
// frames, the frame begun last perhaps cut, and the walk as it stood at that
// frame, so that a continuation is walked on from there: its next frame
// header must lie where the cut frame's rest ends, and the joined stream must
// reach its recorded length with its music CRC matching, or, without one,
// chain on for many frames and end in a tag.
#pragma once

#include <array>
#include <optional>

#include "Mp3Walk.h"
#include "MpegAudio.h"
#include "TornFile.h"

// A join no checksum proves must chain this many frames behind the split, the
// bit reservoir holding across it, and be the only candidate that does.
inline constexpr uint64_t FewestFramesBehindSplit = 64;

// The joined stream walked to its end (Walk, over Joined: Torn's pieces cut
// at Split, then Tail on) as a rebuilt file, or refused: it reaches its
// recorded length with its music CRC matching, or, recording none, chains
// at least FewestFramesBehindSplit frames behind the split; tags behind it
// are its own. A join of a stream that records nothing is partial ("join
// not confirmed") unless SplitPinned: bytes checked across the split (a
// cover decoded whole) show the tail is the one that follows the head.
TJoin CompleteMp3Join(const TTornFile& Torn, TJoinContext& Context, const TMp3Walk& Walk, TFileBytes& Joined,
                      int64_t Split, int64_t Tail, bool SplitPinned = false);

// How sure the end of a stream that records no length and has no tag behind
// it is, its last frame at image offset LastFrame and its chain stopped at
// End: sure where that frame holds no grid point, or zeros follow it to the
// next one and the frame's own bytes from its last grid point on are not
// zeros alone; cut where a frame of the stream broken at End holds a grid
// point (the file system cut the file there); else not confirmed.
enum class TStreamEnd { Sure, NotConfirmed, Cut };
TStreamEnd JudgeStreamEnd(TJoinContext& Context, const TMpegHeader& First, int64_t LastFrame, int64_t End);

// Whether a frame of First's stream that begins before image offset Tail
// ends exactly at image offset Frame, the first frame a join takes from the
// tail: the bytes before Tail then go on as the stream does, and Tail lies
// inside a run of it (of the song further on than its next piece, or of
// another song of the same settings), not where a piece of it begins. A
// join that no music CRC proves is refused there: its frames chain all the
// same, where the skipped stretch happens to be whole frames long. Image is
// read by image offset.
bool StreamRunsInto(TFileBytes& Image, const TMpegHeader& First, int64_t Frame, int64_t Tail);

class TTornMp3 : public TTornFile {
 public:
  // The stream walked from Start whose chain broke at Walk's last frame.
  // OpenEnded: no length recorded and no tag behind it, so it may have ended
  // there; it is listed as it lies and joined only where a file found inside
  // its last frame says it was cut.
  // Head: the stream's bytes as the first pass read them.
  TTornMp3(const TMp3Walk& Walk, int64_t Start, bool OpenEnded, const TFileFound& Listed, TFileBytes& Head);
  // A stream with a music CRC joined so far over Pieces (the last from file
  // offset LastPieceFrom on) whose chain broke again before its recorded
  // end, at Walk's last frame. Joined: its bytes as the join read them.
  TTornMp3(const TMp3Walk& Walk, std::vector<TFragment> Pieces, uint64_t LastPieceFrom, TFileBytes& Joined);

  uint64_t ProbeReach(int64_t Split) const override;
  bool Probe(TFileBytes& Image, int64_t Split, int64_t Tail) override;
  TJoin Join(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  // Over bytes nothing recognised (R14.2, R15) a join is proved by the music
  // CRC; one that no CRC proves must be the only one to check. A stream that
  // records no length is searched for only where its end is not sure
  // (Prepare judges it): one that ended where it lies has no rest.
  bool SearchesUnknownGaps() const override { return !FOpenEnded || FEndNotSure; }
  bool RestIsAFoundPart() const override { return FOpenEnded; }
  bool Prepare(TJoinContext& Context) override;
  bool NeedsUniqueJoin() const override { return !FWalk.Recorded.HasMusicCrc; }
  // A stream in three pieces or more: only its music CRC, at the end, proves
  // the joins on the way.
  bool TornAgainNeedsUniqueJoin() const override { return true; }
  bool MayComplete(TJoinContext& Context, int64_t Split, int64_t Tail) override;
  // A stream without recorded length or tag, listed as it lies: whole only
  // where its end is sure (its last frame could not have been cut, or zeros
  // follow it); cut at its last whole frame where a file found at the break
  // did cut it.
  void Settle(TJoinContext& Context, int64_t MarkedSplit) override;

 private:
  // Whether the tail at Tail, joined at file offset Head, lies inside a run
  // of the stream (StreamRunsInto its first frame); Image by image offset.
  bool TailInsideRun(TFileBytes& Image, uint64_t Head, int64_t Tail) const;
  // How the stream ends where it lies, as JudgeStreamEnd tells.
  TStreamEnd OwnEnd(TJoinContext& Context);
  // The torn frame's main data and the bytes behind it, from Bytes.
  void KeepTornFrame(TFileBytes& Bytes);
  // Whether the joined file's last frame ends where the recorded length
  // says: a join that lands inside another song of the same settings is
  // refused here, before it is walked.
  bool EndsAsRecorded(TFileBytes& Joined) const;

  TMp3Walk FWalk;  // its chain as it stood at the torn frame
  uint64_t FTornFrameEnd;
  bool FOpenEnded;
  bool FEndNotSure = false;  // open-ended, its last frame judged as it may be cut (Prepare)
  std::optional<TStreamEnd> FOwnEnd;  // how its own stream ends where it lies (OwnEnd)
  TMainData FTornFrame;  // the torn frame's main data: the next frame may reach back at most its slack
  bool FTornFrameKnown = false;
  // The head's bytes where the next frame would begin: a split up to three
  // bytes behind it leaves the header's first bytes in the head.
  std::array<uint8_t, 3> FAfterTorn{};
};

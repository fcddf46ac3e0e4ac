// The walk over an MP3 stream as the thorough search makes it (R1 to R4): an
// ID3v2 tag in front and its padding, the stream-keyed frame chain walked to
// the file's real end, its recorded length and music CRC. A walk can be
// taken up again: a torn file keeps the chain as it stood at the frame where
// it broke, and a candidate continuation is walked on from there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "FileBytes.h"
#include "Id3v2.h"
#include "MpegAudio.h"
#include "Pictures.h"

// The frame chain so far.
struct TMp3Chain {
  uint64_t At = 0;         // the next frame's file offset
  uint16_t Crc = 0;        // CRC-16 of the frames behind the first, so far
  uint64_t Frames = 0;
  uint64_t FramesFrom = 0;  // frames beginning at or behind the walk's CountFrom
  double Seconds = 0;
  uint64_t LastFrame = 0;   // the last frame chained begins here
  // The bit reservoir (MpegAudio.h, TMainData): how far the next frame's
  // main data may reach back, while the walk checks it.
  int64_t Slack = 0;
};

struct TMp3Walk {
  bool Opened = false;  // a Layer III frame where the stream must begin
  std::optional<TId3v2Tag> FrontTag;  // the first of the ID3v2 tags in front
  int FrontTags = 0;                  // how many lie there, one behind the other
  Tmusicinfo FrontTexts;    // the front tags' title, artist and album
  std::vector<TPictureBytes> FrontPictures;  // the front tags' cover pictures
  const char* CoversNote = nullptr;  // what they say of the file (checked as the tags were read)
  uint64_t AudioStart = 0;  // the first frame, behind the tag and its padding
  TMpegHeader First;
  TRecordedLength Recorded;
  TMp3Chain Chain;
  TMp3Chain AtLastFrame;  // the chain as it stood when its last frame was begun
  uint64_t AudioEnd = 0;  // where the last frame chained ends
  bool ReachedRecorded = false;  // the chain ended exactly at the recorded length
  bool MusicCrcGood = false;     // and the music's CRC matched the LAME-style tag's
  bool Interrupted = false;      // given up at the caller's request
  // Runs of unreadable sectors the chain was found again behind: the frames
  // in them are lost, and the music CRC cannot match.
  int HolesBridged = 0;
  // Without a recorded length the walk checks the bit reservoir frame by
  // frame: a frame whose main data reaches back further than the frame
  // before it left room, or past its own room, is not the stream's.
  bool ChecksReservoir = false;
  uint32_t FirstBegin = 0;  // the first frame's main_data_begin: not 0 where the stream's head is missing

  uint64_t LastFrame() const { return Chain.LastFrame; }
  uint64_t Frames() const { return Chain.Frames; }
  double Seconds() const { return Chain.Seconds; }
  bool Verified() const { return Recorded.HasMusicCrc && ReachedRecorded && MusicCrcGood; }
  uint64_t RecordedEnd() const { return Recorded.MusicLength > 0 ? AudioStart + Recorded.MusicLength : UINT64_MAX; }
};

// Opens the stream at file offset 0: the ID3v2 tags in front (a tagger may
// have put one before another) and up to 64 KiB of zero padding behind each
// (R1), then a Layer III frame, and reads what that frame records, within
// the first Limit bytes. Walk.Opened says whether it did.
TMp3Walk OpenMp3(TFileBytes& Bytes, uint64_t Limit);
// Opens the stream at a Layer III frame at file offset At, with no tag in
// front: what OpenMp3 does behind the tags. False where no frame begins.
bool OpenMp3StreamAt(TFileBytes& Bytes, TMp3Walk& Walk, uint64_t At);

// Walks the frames from Walk.Chain.At on, keyed to the first one's version,
// layer and sample rate (R2), unbounded by any window (R3) but Limit, and
// stopping at the recorded length when there is one (R4). Where the chain
// breaks on sectors that could not be read, it is found again behind them:
// four frames of the stream in a row. Frames that begin
// at or behind CountFrom are counted apart. Stop, when it says so, ends the
// walk as interrupted (it is asked every few thousand frames).
void WalkMp3Frames(TFileBytes& Bytes, TMp3Walk& Walk, uint64_t Limit, uint64_t CountFrom = 0,
                   const std::function<bool()>& Stop = {});

// Both, from file offset 0.
TMp3Walk WalkMp3(TFileBytes& Bytes, uint64_t Limit);

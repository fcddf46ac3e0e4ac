// FLAC streams as the thorough search finds them: a stream opened at its
// "fLaC" (behind ID3v2 tags, where a tagger put them) whose every frame
// checks by its CRC-16 up to the total samples STREAMINFO records is whole,
// and proved; one whose frames break off before is kept as a torn head, and
// the scan goes on inside it.
#pragma once

#include <memory>

#include "FlacMarks.h"
#include "FlacStream.h"
#include "SectorRecogniser.h"
#include "TailTags.h"

// The record of a stream walked from Walk, Size bytes long: its texts from
// the Vorbis comment, else from ID3v2 tags in front or behind, else ID3v1.
TFileFound FlacRecord(const TFlacWalk& Walk, int64_t Start, uint64_t Size, const TTailTags& Tags = {});

class TThoroughFlac : public TSectorRecogniser {
 public:
  explicit TThoroughFlac(TDiskBuffer& Buffer) : FBuffer(Buffer), FMarks(std::make_shared<TFlacMarks>()) {}
  TVerdict Judge(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;
  bool ExaminesStretches() const override { return true; }
  void Examine(const uint8_t* Data, size_t Size, int64_t Offset) override { FMarks->Examine(Data, Size, Offset); }

 private:
  TDiskBuffer& FBuffer;
  std::shared_ptr<TFlacMarks> FMarks;
};

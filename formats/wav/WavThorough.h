// WAV files as the thorough search finds them: "RIFF" (or "RF64" with its
// ds64 chunk) and "WAVE", then chunks that tile the size the header gives:
// "fmt " (PCM, IEEE float, A-law, mu-law, or WAVE_FORMAT_EXTENSIBLE of
// these; its rate, block align and byte rate agreeing), "data", and "LIST"
// INFO or "id3 " chunks for the texts. Samples carry nothing to check them
// by: the file is listed as it lies, unchecked, and the scan goes on right
// behind its header, so that a song written over its samples is found too.
#pragma once

#include "SectorRecogniser.h"

class TThoroughWav : public TSectorRecogniser {
 public:
  explicit TThoroughWav(TDiskBuffer& Buffer) : FBuffer(Buffer) {}
  TVerdict Judge(int64_t Offset) override;
  bool MayBeginAt(const uint8_t* Head) const override;

 private:
  TDiskBuffer& FBuffer;
};

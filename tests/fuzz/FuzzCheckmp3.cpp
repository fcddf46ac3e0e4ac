/*
 * Fuzzes TCheckmp3 from sector 1 onwards, aborting when a find breaks a rule.
 */
#include "FuzzRecogniser.h"
#include "checkmp3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzRecogniser<TCheckmp3>(Data, Size, "MP3");
  return 0;
}

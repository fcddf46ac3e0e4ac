/*
 * Fuzzes TCheckmp4 likewise; a find whose extension isn't M4A aborts the run.
 */
#include "FuzzRecogniser.h"
#include "checkmp4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzRecogniser<TCheckmp4>(Data, Size, "M4A");
  return 0;
}

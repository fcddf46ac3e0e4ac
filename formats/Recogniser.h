// What the standard search asks of each of its recognisers. One recogniser
// per file kind, each built on the scanner's disk buffer, which it shares
// and does not own.
#pragma once

#include <cstdint>

#include "Globals.h"

class TRecogniser {
 public:
  virtual ~TRecogniser() = default;

  // Whether a file of this kind begins at byte Offset of the volume. A no is
  // an answer, not an error.
  virtual bool CheckSector(int64_t Offset) = 0;

  // The record of the last CheckSector that said yes.
  virtual void GetFileFound(TFileFound& Found) const = 0;
};

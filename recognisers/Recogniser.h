// What the scanner asks of every recogniser. One recogniser per file kind,
// each built on the scanner's disk buffer, which it shares and does not own.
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

  // Where the scan goes on after the last yes, as a byte offset on the
  // volume; -1 for behind the file found (the standard rule).
  virtual int64_t ResumeAt() const { return -1; }
  // Whether the last yes is a file to list now; a thorough search keeps a
  // file whose structure broke off for its second pass instead.
  virtual bool Listed() const { return true; }
};

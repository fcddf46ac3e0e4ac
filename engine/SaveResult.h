#pragma once

#include <cstdint>
#include <string>

// Whether a recovered file was written whole, and if not, why.
struct TSaveResult {
  bool Written = false;
  std::string Error;  // the system's reason, empty when written
  std::string Path;   // where it was written: the name asked for, or the next free one
  // Sectors of the file that could not be read and were written as zeros.
  // A file with any is written but damaged; one of which nothing could be
  // read is not written at all.
  uint64_t DamagedSectors = 0;
  // SHA-256 of the written file, as written and as read back (they agree).
  std::string Sha256;

  static TSaveResult Success(std::string Path, uint64_t DamagedSectors) {
    return {true, "", std::move(Path), DamagedSectors, ""};
  }
  static TSaveResult Failure(std::string Reason, uint64_t DamagedSectors = 0) {
    return {false, std::move(Reason), "", DamagedSectors, ""};
  }
};

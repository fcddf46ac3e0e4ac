/*
 * Builds the default output name; the pattern and the function must change together.
 */
#include "RecoveredName.h"

const char* const RecoveredNamePattern = "RECOVEREDFILE<n>.<ext>";

std::string RecoveredFileName(uint64_t Number, const TFileFound& Found) {
  return "RECOVEREDFILE" + std::to_string(Number) + "." + Found.FileType.Extension;
}

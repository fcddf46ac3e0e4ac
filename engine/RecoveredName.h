// The name a recovered file is given: RECOVEREDFILE<n>.<ext>, n its number
// in the list of files found (from 0), ext its kind's extension.
#pragma once

#include <cstdint>
#include <string>

#include "Globals.h"

std::string RecoveredFileName(uint64_t Number, const TFileFound& Found);
// That name's pattern, for help texts.
extern const char* const RecoveredNamePattern;

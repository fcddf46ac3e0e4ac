#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Globals.h"
#include "Recovery.h"

struct TScanSummary {
  std::string Source;
  uint32_t SectorSize = 0;
  int64_t TotalSectors = 0;
  uint64_t UnreadableSectors = 0;
  int64_t StoppedAt = -1;  // the sector an interrupted scan stopped at
  bool Thorough = false;   // the files carry a status and their pieces
};

// The found files numbered Shown as a table with the columns of the window's
// file list, and a column of damaged sectors when any file has some. Damage
// holds each file's count of unreadable sectors.
void PrintTable(std::ostream& Out, const TRecoveredFiles& Files, const std::vector<uint64_t>& Shown,
                const std::vector<uint64_t>& Damage, bool Thorough = false);

// What recover did with each file, a line each.
void PrintWritten(std::ostream& Out, const std::vector<TRecoveredItem>& Written);

// One JSON document of the files numbered Shown; Written is null for scan,
// one entry per chosen file written or tried for recover.
void PrintJson(std::ostream& Out, const TScanSummary& Summary, const TRecoveredFiles& Files,
               const std::vector<uint64_t>& Shown, const std::vector<uint64_t>& Damage,
               const std::vector<TRecoveredItem>* Written);

std::string JsonString(const std::string& Utf8);

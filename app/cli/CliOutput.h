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
};

// The found files as a table with the columns of the window's file list.
void PrintTable(std::ostream& Out, const TRecoveredFiles& Files);

// One JSON document; Written is empty for scan, one entry per chosen file for recover.
void PrintJson(std::ostream& Out, const TScanSummary& Summary, const TRecoveredFiles& Files,
               const std::vector<TRecoveredItem>* Written);

std::string JsonString(const std::string& Utf8);

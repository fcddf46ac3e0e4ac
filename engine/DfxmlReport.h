// A report of a recovery in DFXML, the forensic community's XML for carved
// files (as PhotoRec and bulk_extractor write it): who made it and when,
// what was read, and for each recovered file its name, size, kind, tags,
// length, the byte run it came from, its SHA-256 and its damaged sectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Globals.h"
#include "Recovery.h"
#include "SaveResult.h"

struct TReportRun {
  std::string Version;
  std::string CommandLine;
  std::string StartTime;  // ISO 8601, UTC (NowUtc)
  std::string EndTime;
  std::string Source;
  uint32_t SectorSize = 0;
  uint64_t SourceBytes = 0;
  uint64_t UnreadableSectors = 0;
  std::string OutputFolder;  // file names are given relative to it
};

// The report's text; only the files written appear in it.
std::string DfxmlReport(const TReportRun& Run, const TRecoveredFiles& Files, const std::vector<TRecoveredItem>& Items);

// Writes the report as a new file at Path, or at the next free numbered name
// when Path is taken; the result says where. Into a stream (IsReportStream)
// it is written as it is.
TSaveResult WriteReportFile(const std::string& Path, const std::string& Text);

// Whether Path is a terminal, a character device such as /dev/stdout, or a
// pipe: written to in place, never replaced by a file.
bool IsReportStream(const std::string& Path);

// The time now as ISO 8601 in UTC, such as 2026-12-16T04:05:06Z.
std::string NowUtc();

// The texts of a found file's row, one place for both front ends: the scan's
// list of found files, and the list the user ticks files in (which the
// command line prints as its table and its JSON shares values with).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Globals.h"

// The scan's list: caption (the count of files found so far, from 1), kind,
// size in kb, start byte.
struct TFoundRow {
  std::string Caption;
  std::array<std::string, 3> Cells;
};
TFoundRow FoundRow(uint64_t CountSoFar, const TFileFound& Found);

// The selection list, numbered from 0 in the order found; texts as they may
// be shown (ShowableText).
inline constexpr size_t SelectionColumnCount = 8;
using TSelectionRow = std::array<std::string, SelectionColumnCount>;
extern const TSelectionRow SelectionColumns;  // the column titles
enum TSelectionColumn : size_t { ColNumber, ColKind, ColTitle, ColArtist, ColAlbum, ColSizeKb, ColStart, ColLength };
TSelectionRow SelectionRow(uint64_t Number, const TFileFound& Found);

// What the thorough search says of a file: "whole", "rebuilt", "partial" or
// "unchecked"; and with its note, as shown beside it: "partial (head missing)".
std::string StatusText(const TFileFound& Found);
std::string StatusLine(const TFileFound& Found);
inline constexpr const char* StatusColumn = "Status";

// A file's damage as shown beside it: empty when every sector was read.
std::string DamageText(uint64_t DamagedSectors);
inline constexpr const char* DamageColumn = "Damage";

// How long a file plays, as m:ss (h:mm:ss from an hour), to the nearest
// second; empty when unknown.
std::string LengthText(double Seconds);
// The average bit rate in kbit/s, from the file's size and length; 0 when
// its length is unknown.
uint32_t BitrateKbps(const TFileFound& Found);

// Sizes are shown in kilobytes, truncated.
std::string SizeInKb(const TFileFound& Found);

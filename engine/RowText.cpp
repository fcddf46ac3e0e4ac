/*
 * Turns a found file's fields into display text, keeping no state between calls. Both row builders
 * fill cells in a fixed column order and share the size helper; the selection row also formats the
 * length and passes the tag texts through ShowableText. Status, damage and bit rate stay outside
 * the rows.
 */
#include "RowText.h"

#include <cmath>
#include <cstdio>

#include "DisplayText.h"

// The order must match TSelectionColumn and the cells SelectionRow fills.
const TSelectionRow SelectionColumns{"File Number", "File Type",      "Title",        "Artist",
                                     "Album",       "File Size (kb)", "Sector Start", "Length"};

std::string StatusText(const TFileFound& Found) {
  switch (Found.Status) {
    case TFoundStatus::Whole: return "whole";
    case TFoundStatus::Rebuilt: return "rebuilt";
    case TFoundStatus::Partial: return "partial";
    case TFoundStatus::Unchecked: return "unchecked";
  }
  return "";
}

std::string StatusLine(const TFileFound& Found) {
  return Found.Note.empty() ? StatusText(Found) : StatusText(Found) + " (" + Found.Note + ")";
}

std::string DamageText(uint64_t DamagedSectors) {
  if (DamagedSectors == 0) return "";
  return "DAMAGED: " + std::to_string(DamagedSectors) + (DamagedSectors == 1 ? " sector" : " sectors") +
         " unreadable";
}

std::string LengthText(double Seconds) {
  // Written as a negation so that NaN also counts as unknown.
  if (!(Seconds > 0)) return "";
  // Rounded before it is split, so 59.6 gives 1:00, not 0:60, and 3599.5 gives 1:00:00.
  const auto total = static_cast<uint64_t>(std::llround(Seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(total / 3600),
                  static_cast<unsigned>(total / 60 % 60), static_cast<unsigned>(total % 60));
  else
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(total / 60), static_cast<unsigned>(total % 60));
  return text;
}

uint32_t BitrateKbps(const TFileFound& Found) {
  if (!(Found.Duration > 0)) return 0;
  // 8.0 keeps the arithmetic in floating point: 4,000,000 bytes over 200 seconds give 160.
  return static_cast<uint32_t>(std::llround(Found.FileSize * 8.0 / Found.Duration / 1000));
}

// The shift drops the remainder: 2047 bytes show as 1, fewer than 1024 as 0.
std::string SizeInKb(const TFileFound& Found) { return std::to_string(Found.FileSize >> 10); }

TFoundRow FoundRow(uint64_t CountSoFar, const TFileFound& Found) {
  return {std::to_string(CountSoFar), {Found.FileType.Description, SizeInKb(Found), std::to_string(Found.StartByte)}};
}

TSelectionRow SelectionRow(uint64_t Number, const TFileFound& Found) {
  const TFileType& kind = Found.FileType;
  return {std::to_string(Number),
          kind.Description,
          ShowableText(MusicTexts(Found).Title),
          ShowableText(MusicTexts(Found).Artist),
          ShowableText(MusicTexts(Found).Album),
          SizeInKb(Found),
          std::to_string(Found.StartByte),
          LengthText(Found.Duration)};
}

#include "RowText.h"

#include "DisplayText.h"

const TSelectionRow SelectionColumns{"File Number", "File Type",      "Title",       "Artist",
                                     "Album",       "File Size (kb)", "Sector Start"};

std::string DamageText(uint64_t DamagedSectors) {
  if (DamagedSectors == 0) return "";
  return "DAMAGED: " + std::to_string(DamagedSectors) + (DamagedSectors == 1 ? " sector" : " sectors") +
         " unreadable";
}

std::string SizeInKb(const TFileFound& Found) { return std::to_string(Found.FileSize >> 10); }

TFoundRow FoundRow(uint64_t CountSoFar, const TFileFound& Found) {
  return {std::to_string(CountSoFar), {Found.FileType.Description, SizeInKb(Found), std::to_string(Found.StartByte)}};
}

TSelectionRow SelectionRow(uint64_t Number, const TFileFound& Found) {
  const TFileType& kind = Found.FileType;
  return {std::to_string(Number),
          kind.Description,
          ShowableText(DisplayText(Found.MusicInfo.Title, kind)),
          ShowableText(DisplayText(Found.MusicInfo.Artist, kind)),
          ShowableText(DisplayText(Found.MusicInfo.Album, kind)),
          SizeInKb(Found),
          std::to_string(Found.StartByte)};
}

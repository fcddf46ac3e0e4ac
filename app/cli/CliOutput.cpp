#include "CliOutput.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "DisplayText.h"
#include "RowText.h"

namespace {

// Columns are measured in characters, not bytes: the texts are UTF-8.
size_t Width(const std::string& Utf8) {
  return static_cast<size_t>(
      std::count_if(Utf8.begin(), Utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void PrintTable(std::ostream& Out, const TRecoveredFiles& Files, const std::vector<uint64_t>& Damage) {
  const bool anyDamage = std::any_of(Damage.begin(), Damage.end(), [](uint64_t n) { return n > 0; });
  std::vector<std::vector<std::string>> rows{{SelectionColumns.begin(), SelectionColumns.end()}};
  if (anyDamage) rows[0].push_back(DamageColumn);
  for (size_t i = 0; i < Files.size(); ++i) {
    const TSelectionRow row = SelectionRow(i, Files[i]);
    rows.emplace_back(row.begin(), row.end());
    if (anyDamage) rows.back().push_back(DamageText(Damage[i]));
  }
  const size_t columns = rows[0].size();
  std::vector<size_t> widths(columns, 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], Width(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < columns; ++c) {
      line += row[c];
      if (c + 1 < columns) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Out << line << '\n';
  }
}

void PrintWritten(std::ostream& Out, const std::vector<TRecoveredItem>& Written) {
  for (const TRecoveredItem& w : Written) {
    if (w.Intact()) Out << "written: " << w.Path << "\n";
    else if (w.Result.Written)
      Out << "written, DAMAGED (" << w.Result.DamagedSectors << " unreadable sectors written as zeros): " << w.Path
          << "\n";
    else Out << "NOT written: " << w.Path << ": " << w.Result.Error << "\n";
  }
}

std::string JsonString(const std::string& Utf8) {
  std::string json = "\"";
  for (size_t i = 0; i < Utf8.size();) {
    const TCodePoint point = NextCodePoint(Utf8, i);
    switch (point.Valid ? point.Value : 0x100) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (point.Valid && IsControlLike(point.Value)) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(point.Value));
          json += escaped;
        } else {
          json.append(Utf8, i, point.Length);
        }
    }
    i += point.Length;
  }
  return json + "\"";
}

void PrintJson(std::ostream& Out, const TScanSummary& Summary, const TRecoveredFiles& Files,
               const std::vector<uint64_t>& Damage, const std::vector<TRecoveredItem>* Written) {
  std::map<uint64_t, const TRecoveredItem*> byNumber;
  if (Written != nullptr)
    for (const TRecoveredItem& w : *Written) byNumber[w.Number] = &w;

  Out << "{\"source\": " << JsonString(Summary.Source) << ", \"sector_size\": " << Summary.SectorSize
      << ", \"total_sectors\": " << Summary.TotalSectors << ", \"unreadable_sectors\": " << Summary.UnreadableSectors;
  if (Summary.StoppedAt >= 0) Out << ", \"interrupted_at_sector\": " << Summary.StoppedAt;
  Out << ",\n \"files\": [";
  for (size_t i = 0; i < Files.size(); ++i) {
    const TFileFound& f = Files[i];
    const TFileType& kind = f.FileType;
    Out << (i == 0 ? "\n  " : ",\n  ") << "{\"number\": " << i << ", \"extension\": " << JsonString(kind.Extension)
        << ", \"description\": " << JsonString(kind.Description)
        << ", \"title\": " << JsonString(DisplayText(f.MusicInfo.Title, kind))
        << ", \"artist\": " << JsonString(DisplayText(f.MusicInfo.Artist, kind))
        << ", \"album\": " << JsonString(DisplayText(f.MusicInfo.Album, kind))
        << ", \"title_hex\": \"" << HexBytes(f.MusicInfo.Title) << "\", \"artist_hex\": \""
        << HexBytes(f.MusicInfo.Artist) << "\", \"album_hex\": \"" << HexBytes(f.MusicInfo.Album)
        << "\", \"size\": " << f.FileSize << ", \"start_byte\": " << f.StartByte
        << ", \"damaged_sectors\": " << Damage[i];
    if (auto w = byNumber.find(i); w != byNumber.end()) {
      Out << ", \"path\": " << JsonString(w->second->Path)
          << ", \"written\": " << (w->second->Result.Written ? "true" : "false");
      if (!w->second->Result.Written) Out << ", \"error\": " << JsonString(w->second->Result.Error);
    }
    Out << "}";
  }
  Out << (Files.empty() ? "]}\n" : "\n ]}\n");
}

/*
 * Writes the results of a scan or recovery as an aligned text table, as one line per recovered
 * file, or as one JSON document. File numbers tie the data together: Shown holds numbers that
 * index both Files and Damage, and a TRecoveredItem carries its file's Number. PrintTable collects
 * its rows as text first and measures them with Width, since the padding depends on the widest
 * cell; PrintJson streams straight to Out and escapes text through JsonString.
 */
#include "CliOutput.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "DisplayText.h"
#include "RowText.h"

namespace {

// Columns are measured in terminal cells, not bytes: the texts are UTF-8, and
// East Asian wide characters take two cells.
bool IsWide(uint32_t C) {
  return (C >= 0x1100 && C <= 0x115F) || (C >= 0x2E80 && C <= 0xA4CF) || (C >= 0xAC00 && C <= 0xD7A3) ||
         (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFF60) ||
         (C >= 0xFFE0 && C <= 0xFFE6) || (C >= 0x20000 && C <= 0x3FFFD);
}

size_t Width(const std::string& Utf8) {
  size_t cells = 0;
  for (size_t i = 0; i < Utf8.size();) {
    const TCodePoint point = NextCodePoint(Utf8, i);
    // The condition is the whole of the &&, so a malformed sequence counts one cell. Two wide
    // characters and "ab" make 6 cells.
    cells += point.Valid && IsWide(point.Value) ? 2 : 1;
    i += point.Length;
  }
  return cells;
}

// Seconds to the millisecond; null when unknown.
std::string JsonSeconds(double Seconds) {
  // Written as a negated > so that NaN, which JSON cannot hold, becomes null along with zero and
  // negative values.
  if (!(Seconds > 0)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", Seconds);
  return text;
}

}  // namespace

void PrintTable(std::ostream& Out, const TRecoveredFiles& Files, const std::vector<uint64_t>& Shown,
                const std::vector<uint64_t>& Damage, bool Thorough) {
  const bool anyDamage = std::any_of(Shown.begin(), Shown.end(), [&](uint64_t i) { return Damage[i] > 0; });
  std::vector<std::vector<std::string>> rows{{SelectionColumns.begin(), SelectionColumns.end()}};
  rows[0][ColStart] = "Start Byte";  // the window keeps its own title; this column holds the byte offset
  // The optional headings are added in the same order as the cells below. A row with fewer cells
  // than rows[0] would be read past its end in the width loop.
  if (Thorough) rows[0].push_back(StatusColumn);
  if (anyDamage) rows[0].push_back(DamageColumn);
  for (const uint64_t i : Shown) {
    const TSelectionRow row = SelectionRow(i, Files[i]);
    rows.emplace_back(row.begin(), row.end());
    if (Thorough) rows.back().push_back(StatusLine(Files[i]));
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
      // Pads to the widest cell plus a gap of two: in a column 10 wide, a text of 4 cells gets 8
      // spaces. widths is the maximum over these same cells, so the unsigned difference cannot
      // wrap.
      if (c + 1 < columns) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Out << line << '\n';
  }
}

void PrintWritten(std::ostream& Out, const std::vector<TRecoveredItem>& Written) {
  for (const TRecoveredItem& w : Written) {
    // Intact is asked first, so Written in the next branch means a copy with damage.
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
    // 0x100 matches none of the cases, so a malformed sequence goes to default, where Valid is
    // tested again.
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
               const std::vector<uint64_t>& Shown, const std::vector<uint64_t>& Damage,
               const std::vector<TRecoveredItem>* Written) {
  // Holds pointers into Written, which must stay unchanged until the output is done. A file that
  // is not in the map, as in a plain scan, gets no path or written key.
  std::map<uint64_t, const TRecoveredItem*> byNumber;
  if (Written != nullptr)
    for (const TRecoveredItem& w : *Written) byNumber[w.Number] = &w;

  Out << "{\"source\": " << JsonString(Summary.Source) << ", \"sector_size\": " << Summary.SectorSize
      << ", \"total_sectors\": " << Summary.TotalSectors << ", \"unreadable_sectors\": " << Summary.UnreadableSectors;
  // A negative StoppedAt means the scan was not stopped, and the key is left out.
  if (Summary.StoppedAt >= 0) Out << ", \"interrupted_at_sector\": " << Summary.StoppedAt;
  Out << ",\n \"files\": [";
  bool first = true;
  for (const uint64_t i : Shown) {
    const TFileFound& f = Files[i];
    const TFileType& kind = f.FileType;
    // The number is the file's place in the whole scan, not in Shown, so filters can leave gaps
    // and the number can be given to --files as it is.
    Out << (first ? "\n  " : ",\n  ") << "{\"number\": " << i << ", \"extension\": " << JsonString(kind.Extension)
        << ", \"description\": " << JsonString(kind.Description)
        << ", \"title\": " << JsonString(MusicTexts(f).Title) << ", \"artist\": " << JsonString(MusicTexts(f).Artist)
        << ", \"album\": " << JsonString(MusicTexts(f).Album)
        << ", \"title_hex\": \"" << HexBytes(f.MusicInfo.Title) << "\", \"artist_hex\": \""
        << HexBytes(f.MusicInfo.Artist) << "\", \"album_hex\": \"" << HexBytes(f.MusicInfo.Album)
        << "\", \"size\": " << f.FileSize << ", \"start_byte\": " << f.StartByte
        << ", \"damaged_sectors\": " << Damage[i] << ", \"duration_seconds\": " << JsonSeconds(f.Duration)
        << ", \"bitrate_kbps\": " << BitrateKbps(f);
    if (Summary.Thorough) {
      Out << ", \"status\": \"" << StatusText(f) << "\"";
      if (!f.Note.empty()) Out << ", \"note\": " << JsonString(f.Note);
      Out << ", \"fragments\": [";
      bool firstPiece = true;
      for (const TFragment& piece : Pieces(f)) {
        Out << (firstPiece ? "" : ", ") << "[" << piece.StartByte << ", " << piece.Length << "]";
        firstPiece = false;
      }
      Out << "]";
    }
    if (auto w = byNumber.find(i); w != byNumber.end()) {
      Out << ", \"path\": " << JsonString(w->second->Path)
          << ", \"written\": " << (w->second->Result.Written ? "true" : "false");
      // A damaged copy that was written also lands here with its hash; damaged_sectors tells it
      // apart.
      if (w->second->Result.Written) Out << ", \"sha256\": \"" << w->second->Result.Sha256 << "\"";
      else Out << ", \"error\": " << JsonString(w->second->Result.Error);
    }
    Out << "}";
    first = false;
  }
  // first is still true when no file was shown, and the empty array is then closed on the same
  // line.
  Out << (first ? "]}\n" : "\n ]}\n");
}

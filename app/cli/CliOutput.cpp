#include "CliOutput.h"

#include <algorithm>
#include <array>
#include <map>

#include "DisplayText.h"
#include "RowText.h"

namespace {

// Columns are measured in characters, not bytes: the texts are UTF-8.
size_t Width(const std::string& Utf8) {
  return static_cast<size_t>(
      std::count_if(Utf8.begin(), Utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Printable(std::string Text) {
  for (char& c : Text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return Text;
}

}  // namespace

void PrintTable(std::ostream& Out, const TRecoveredFiles& Files) {
  constexpr size_t Columns = SelectionColumnCount;
  std::vector<TSelectionRow> rows{SelectionColumns};
  for (size_t i = 0; i < Files.size(); ++i) {
    TSelectionRow row = SelectionRow(i, Files[i]);
    for (size_t c : {ColTitle, ColArtist, ColAlbum}) row[c] = Printable(row[c]);
    rows.push_back(std::move(row));
  }
  std::array<size_t, Columns> widths{};
  for (const auto& row : rows)
    for (size_t c = 0; c < Columns; ++c) widths[c] = std::max(widths[c], Width(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < Columns; ++c) {
      line += row[c];
      if (c + 1 < Columns) line += std::string(widths[c] - Width(row[c]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Out << line << '\n';
  }
}

std::string JsonString(const std::string& Utf8) {
  static const char digits[] = "0123456789abcdef";
  std::string json = "\"";
  for (unsigned char c : Utf8) {
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          json += "\\u00";
          json += digits[c >> 4];
          json += digits[c & 0xF];
        } else {
          json += static_cast<char>(c);
        }
    }
  }
  return json + "\"";
}

void PrintJson(std::ostream& Out, const TScanSummary& Summary, const TRecoveredFiles& Files,
               const std::vector<TRecoveredItem>* Written) {
  std::map<uint64_t, const TRecoveredItem*> byNumber;
  if (Written != nullptr)
    for (const TRecoveredItem& w : *Written) byNumber[w.Number] = &w;

  Out << "{\"source\": " << JsonString(Summary.Source) << ", \"sector_size\": " << Summary.SectorSize
      << ", \"total_sectors\": " << Summary.TotalSectors << ", \"unreadable_sectors\": " << Summary.UnreadableSectors
      << ",\n \"files\": [";
  for (size_t i = 0; i < Files.size(); ++i) {
    const TFileFound& f = Files[i];
    const TFileType& kind = f.FileType;
    const TSelectionRow row = SelectionRow(i, f);
    Out << (i == 0 ? "\n  " : ",\n  ") << "{\"number\": " << i << ", \"extension\": " << JsonString(kind.Extension)
        << ", \"description\": " << JsonString(kind.Description) << ", \"title\": " << JsonString(row[ColTitle])
        << ", \"artist\": " << JsonString(row[ColArtist]) << ", \"album\": " << JsonString(row[ColAlbum])
        << ", \"title_hex\": \"" << HexBytes(f.MusicInfo.Title) << "\", \"artist_hex\": \""
        << HexBytes(f.MusicInfo.Artist) << "\", \"album_hex\": \"" << HexBytes(f.MusicInfo.Album)
        << "\", \"size\": " << f.FileSize << ", \"start_byte\": " << f.StartByte;
    if (auto w = byNumber.find(i); w != byNumber.end()) {
      Out << ", \"path\": " << JsonString(w->second->Path)
          << ", \"written\": " << (w->second->Result.Written ? "true" : "false");
      if (!w->second->Result.Written) Out << ", \"error\": " << JsonString(w->second->Result.Error);
    }
    Out << "}";
  }
  Out << (Files.empty() ? "]}\n" : "\n ]}\n");
}

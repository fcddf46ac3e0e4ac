#include "CliOutput.h"

#include <algorithm>
#include <array>
#include <map>

#include "DisplayText.h"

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
  constexpr size_t Columns = 7;
  std::vector<std::array<std::string, Columns>> rows;
  rows.push_back({"File Number", "File Type", "Title", "Artist", "Album", "File Size (kb)", "Sector Start"});
  for (size_t i = 0; i < Files.size(); ++i) {
    const TFileFound& f = Files[i];
    const TFileType& kind = f.FileType;
    rows.push_back({std::to_string(i), f.FileType.Description, Printable(DisplayText(f.MusicInfo.Title, kind)),
                    Printable(DisplayText(f.MusicInfo.Artist, kind)), Printable(DisplayText(f.MusicInfo.Album, kind)),
                    std::to_string(f.FileSize >> 10), std::to_string(f.StartByte)});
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
               const std::vector<TWrittenFile>* Written) {
  std::map<uint64_t, const TWrittenFile*> byNumber;
  if (Written != nullptr)
    for (const TWrittenFile& w : *Written) byNumber[w.Number] = &w;

  Out << "{\"source\": " << JsonString(Summary.Source) << ", \"sector_size\": " << Summary.SectorSize
      << ", \"total_sectors\": " << Summary.TotalSectors << ", \"unreadable_sectors\": " << Summary.UnreadableSectors
      << ",\n \"files\": [";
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

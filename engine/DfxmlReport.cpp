/*
 * Builds an XML account of a recovery run as one string in memory, then saves it or sends it to a
 * stream. DfxmlReport joins a header made from the run's data with one fileobject for each item
 * that was written, looking up its details in Files by number. Most text values pass through
 * Element, which has Xml escape them. WriteReportFile takes the finished text and lets
 * IsReportStream decide between writing in place and publishing a new file under a free name.
 */
#include "DfxmlReport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "DisplayText.h"
#include "PlainFile.h"
#include "RecoveredFileWriter.h"
#include "Utf8Path.h"

namespace {

// Text as XML 1.0 character data: markup escaped, characters XML cannot
// hold (controls other than tab and newline, bytes that are not UTF-8)
// shown as U+FFFD.
std::string Xml(const std::string& Text) {
  std::string xml;
  for (size_t i = 0; i < Text.size();) {
    // A byte that begins no valid sequence comes back with length 1, so the loop moves on and each
    // bad byte gets its own replacement character.
    const TCodePoint point = NextCodePoint(Text, i);
    const uint32_t c = point.Value;
    if (!point.Valid || (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) xml += "\xEF\xBF\xBD";
    else if (c == '&') xml += "&amp;";
    else if (c == '<') xml += "&lt;";
    else if (c == '>') xml += "&gt;";
    else if (c == '"') xml += "&quot;";
    else xml.append(Text, i, point.Length);
    i += point.Length;
  }
  return xml;
}

// Only Text is escaped. Name goes into both tags as it is, so it must already be a valid XML name,
// with its prefix declared on the root element where it has one.
std::string Element(const std::string& Name, const std::string& Text) {
  return "<" + Name + ">" + Xml(Text) + "</" + Name + ">";
}

std::string Seconds(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", Value);
  return text;
}

}  // namespace

std::string NowUtc() {
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  // If the time cannot be converted, the zeroed buffer stays as it is and the result is an empty
  // string.
  if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::string DfxmlReport(const TReportRun& Run, const TRecoveredFiles& Files, const std::vector<TRecoveredItem>& Items) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<dfxml xmloutputversion=\"1.0\" xmlns:melodrift=\"urn:melodrift:dfxml:1\">\n"
      "  <metadata xmlns=\"http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML\"\n"
      "            xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "            xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "    <dc:type>Carve Report</dc:type>\n"
      "  </metadata>\n"
      "  <creator>\n"
      "    " + Element("program", "Melodrift") + "\n"
      "    " + Element("version", Run.Version) + "\n"
      "    <execution_environment>\n"
      "      " + Element("command_line", Run.CommandLine) + "\n"
      "      " + Element("start_time", Run.StartTime) + "\n"
      "      " + Element("end_time", Run.EndTime) + "\n"
      "    </execution_environment>\n"
      "  </creator>\n"
      "  <source>\n"
      "    " + Element("image_filename", Run.Source) + "\n"
      "    " + Element("sectorsize", std::to_string(Run.SectorSize)) + "\n"
      "    " + Element("image_size", std::to_string(Run.SourceBytes)) + "\n"
      "    " + Element("melodrift:unreadable_sectors", std::to_string(Run.UnreadableSectors)) + "\n"
      "  </source>\n";
  const std::filesystem::path folder = PathOf(Run.OutputFolder);
  for (const TRecoveredItem& item : Items) {
    // Skipped before the lookup below, so an item that was not written needs no entry in Files.
    if (!item.Result.Written) continue;
    const TFileFound& f = Files.at(item.Number);
    const TFileType& kind = f.FileType;
    std::error_code error;
    // With the folder /out, /out/a.mp3 becomes a.mp3. The error argument keeps a failing lookup
    // from throwing. On an error, or when no relative path exists (another drive on Windows), the
    // item's full path is reported instead.
    const std::filesystem::path relative = std::filesystem::relative(PathOf(item.Path), folder, error);
    xml += "  <fileobject>\n"
           "    " + Element("filename", Utf8Of(error || relative.empty() ? PathOf(item.Path) : relative)) + "\n"
           "    " + Element("filesize", std::to_string(f.FileSize)) + "\n"
           "    " + Element("melodrift:number", std::to_string(item.Number)) + "\n"
           "    " + Element("melodrift:kind", kind.Description) + "\n"
           "    " + Element("melodrift:title", MusicTexts(f).Title) + "\n"
           "    " + Element("melodrift:artist", MusicTexts(f).Artist) + "\n"
           "    " + Element("melodrift:album", MusicTexts(f).Album) + "\n";
    // A duration of 0 leaves the element out rather than reporting a length of 0.000.
    if (f.Duration > 0) xml += "    " + Element("melodrift:duration_seconds", Seconds(f.Duration)) + "\n";
    xml += "    " + Element("melodrift:damaged_sectors", std::to_string(item.Result.DamagedSectors)) + "\n"
           "    <byte_runs>\n";
    // Position within the recovered file, the running sum of the piece lengths, while img_offset
    // is the place in the source. Pieces of 4096 and 1000 bytes get the offsets 0 and 4096,
    // wherever they lie in the image, so the order of Pieces must be the file's own order.
    uint64_t offset = 0;
    for (const TFragment& piece : Pieces(f)) {
      xml += "      <byte_run offset=\"" + std::to_string(offset) + "\" img_offset=\"" + std::to_string(piece.StartByte) +
             "\" len=\"" + std::to_string(piece.Length) + "\"/>\n";
      offset += piece.Length;
    }
    xml += "    </byte_runs>\n"
           "    <hashdigest type=\"sha256\">" + item.Result.Sha256 + "</hashdigest>\n"
           "  </fileobject>\n";
  }
  xml += "</dfxml>\n";
  return xml;
}

bool IsReportStream(const std::string& Path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathOf(Path), error);
  // The status call follows links, so a link to a terminal or pipe counts as one. A path that does
  // not exist yet gives false and is treated as a new file.
  return !error && (status.type() == std::filesystem::file_type::character ||
                    status.type() == std::filesystem::file_type::fifo);
}

TSaveResult WriteReportFile(const std::string& Path, const std::string& Text) {
  if (IsReportStream(Path)) {
    // Binary mode keeps Windows from turning each newline into two bytes.
    std::ofstream stream(PathOf(Path), std::ios::out | std::ios::binary);
    stream.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    // The write may only have filled the buffer; flushing before the test below brings a late
    // failure to light.
    stream.flush();
    if (!stream) return TSaveResult::Failure(std::strerror(errno));
    return TSaveResult::Success(Path, 0);
  }
  const std::filesystem::path target = PathOf(Path);
  std::filesystem::path folder = target.parent_path();
  // A bare name such as report.xml has no parent path; it belongs in the current folder.
  if (folder.empty()) folder = ".";
  plainfile::TNewFile file(Utf8Of(folder), Utf8Of(target.filename()));
  // The steps run in this order and stop at the first that fails, so a report that is only partly
  // written or not flushed does not reach the publishing below.
  if (!file.IsOpen() || !plainfile::WriteAll(file.File(), reinterpret_cast<const uint8_t*>(Text.data()), Text.size()) ||
      !plainfile::Flush(file.File()))
    return TSaveResult::Failure(std::strerror(errno));
  return PublishAtFreeName(file, Path, 0);
}

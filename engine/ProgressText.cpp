/*
 * Puts the state of a scan into words, keeping nothing between calls. In ProgressText the bytes
 * done, the rate and the time left all derive from the one share that ProgressShare gives, so the
 * parts of the line agree with each other.
 */
#include "ProgressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "PlainFile.h"
#include "Utf8Path.h"

namespace {

std::string Amount(double Bytes, double Scale) {
  char text[32];
  if (Scale >= 1e9) std::snprintf(text, sizeof text, "%.1f", Bytes / 1e9);
  else std::snprintf(text, sizeof text, "%.0f", Bytes / 1e6);
  return text;
}

}  // namespace

double ProgressShare(const TScanProgress& Progress) {
  if (Progress.TotalSectors <= 1) return 1;
  // The first sector is left out of both counts: 51 of 101 gives 50 / 100 = 0.5. With 0 done the
  // result is negative and is clamped to 0.
  const double share = static_cast<double>(Progress.DoneSectors - 1) / static_cast<double>(Progress.TotalSectors - 1);
  return std::clamp(share, 0.0, 1.0);
}

std::string Clock(double Seconds) {
  // Rounded before it is split, so 59.6 seconds gives 1:00 and not 0:60.
  const auto total = static_cast<long long>(std::llround(std::max(Seconds, 0.0)));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  return text;
}

std::string ProgressText(const TScanProgress& Progress) {
  const double share = ProgressShare(Progress);
  const double total = static_cast<double>(Progress.TotalSectors) * Progress.SectorSize;
  const double done = total * share;
  const double rate = Progress.Seconds > 0 ? done / Progress.Seconds : 0;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.1f %%", share * 100);
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.1f MB/s", rate / 1e6);
  const char* unit = total >= 1e9 ? " GB" : " MB";
  std::string text = std::string(percent) + " \u00b7 " + Amount(done, total) + " of " + Amount(total, total) + unit +
                     " \u00b7 " + speed + " \u00b7 " + Clock(Progress.Seconds) + " elapsed";
  // Assumes the rest goes at the average pace so far: 130 seconds at a share of 0.375 leave 130 *
  // 0.625 / 0.375, about 217 seconds, shown as 3:37. A share of 0 would divide by zero.
  if (share > 0 && share < 1 && Progress.Seconds > 0) text += ", " + Clock(Progress.Seconds * (1 - share) / share) + " left";
  text += " \u00b7 " + std::to_string(Progress.FilesFound) + (Progress.FilesFound == 1 ? " file" : " files") + " found";
  return text;
}

std::string RejoinText(uint64_t Done, uint64_t Total) {
  return "Rejoining split songs: " + std::to_string(Done) + " of " + std::to_string(Total);
}

std::string NoSectorsText(const std::string& Source, uint64_t Bytes) {
  // For an image file the size is asked from the file system and Bytes goes unused; if that fails,
  // the text names no number.
  if (plainfile::IsRegularFile(Source)) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(PathOf(Source), error);
    const std::string what =
        error ? std::string("the file is too small") : size == 0 ? std::string("the file is empty")
                                                     : "the file holds only " + std::to_string(size) + " bytes";
    return Source + " has no sectors to scan (" + what + "; is it the image you meant?)";
  }
  return Source + " has no sectors to scan (" + std::to_string(Bytes) + " bytes; is the card in?)";
}

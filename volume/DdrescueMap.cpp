/*
 * Turns the text of a ddrescue mapfile into byte ranges without finished data, then refuses reads
 * that touch them. ReadDdrescueMap loads the file and hands its text to ParseDdrescueMap;
 * TMappedVolume takes the resulting map, checks in its constructor that it fits the image, and
 * consults it in ReadSectors before asking the image. The parser leaves the ranges in ascending
 * order, which the binary search in ReadSectors depends on.
 */
#include "DdrescueMap.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "PlainFile.h"

namespace {

// A map longer than this is not a mapfile of any card a user would have.
constexpr size_t MaxMapBytes = size_t{256} << 20;

// A number as ddrescue writes it (0x hexadecimal) or reads it (decimal too).
bool ParseNumber(const std::string& Text, uint64_t& Value) {
  // strtoull would accept a sign and turn "-1" into the largest value, so signs are refused first.
  if (Text.empty() || Text[0] == '-' || Text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 goes by the prefix: "0x200" and "512" both give 512, while a bare leading 0 means
  // octal.
  Value = std::strtoull(Text.c_str(), &end, 0);
  // errno reveals a number too big for 64 bits, and *end a tail such as the "k" in "12k".
  return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace

TDdrescueMap ParseDdrescueMap(const std::string& Text, const std::string& Name) {
  auto fail = [&](size_t Line, const std::string& Why) -> TVolumeError {
    return TVolumeError("mapfile " + Name + ", line " + std::to_string(Line) + ": " + Why);
  };
  TDdrescueMap map;
  std::istringstream lines(Text);
  std::string line;
  size_t number = 0;
  bool statusSeen = false, blocksSeen = false;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // Skipped lines have already been counted, so the number in an error matches what an editor
    // shows.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    // The first line that is neither blank nor a comment must be the status line; its position is
    // checked but not kept.
    if (!statusSeen) {
      // current_pos current_status [current_pass]
      uint64_t position = 0;
      if (words.size() < 2 || words.size() > 3 || !ParseNumber(words[0], position) || words[1].size() != 1 ||
          std::string("?*/-FG+").find(words[1][0]) == std::string::npos)
        throw fail(number, "not a ddrescue status line (current_pos current_status [current_pass])");
      statusSeen = true;
      continue;
    }
    // pos size status
    uint64_t position = 0, size = 0;
    if (words.size() != 3 || !ParseNumber(words[0], position) || !ParseNumber(words[1], size))
      throw fail(number, "not a block line (pos size status)");
    if (words[2].size() != 1 || std::string("?*/-+").find(words[2][0]) == std::string::npos)
      throw fail(number, "unknown block status '" + words[2] + "'");
    // Comparing with UINT64_MAX - position keeps position + size from wrapping round in the steps
    // below.
    if (size == 0 || size > UINT64_MAX - position) throw fail(number, "a block of no size or past any disk");
    // Refusing gaps and overlaps is what keeps Unfinished in order without a sort.
    if (blocksSeen && position != map.Covered)
      throw fail(number, "this block does not begin where the one before it ends");
    // Blocks of 512 bytes at 0 (+), 512 (-) and 1024 (*) leave the single range {512, 1536}.
    if (words[2][0] != '+') {
      if (!map.Unfinished.empty() && map.Unfinished.back().second == position)
        map.Unfinished.back().second = position + size;  // joins the area before
      else
        map.Unfinished.emplace_back(position, position + size);
    }
    // A map whose first block starts at 4096 says nothing of the bytes before it, so {0, 4096}
    // goes in front as unfinished.
    if (!blocksSeen && position > 0) map.Unfinished.insert(map.Unfinished.begin(), {0, position});
    map.Covered = position + size;
    blocksSeen = true;
  }
  if (!blocksSeen) throw fail(number, "no blocks: this is not a ddrescue mapfile");
  map.Name = Name;
  return map;
}

TDdrescueMap ReadDdrescueMap(const std::string& Path) {
  plainfile::TFile file = plainfile::OpenForReading(Path);
  plainfile::TFileKind kind;
  if (!file.IsOpen() || !plainfile::Inspect(file, kind))
    throw TVolumeError("cannot open mapfile " + Path + ": " + std::strerror(errno));
  if (!kind.Regular) throw TVolumeError("mapfile " + Path + " is not a file");
  if (kind.Size > MaxMapBytes) throw TVolumeError("mapfile " + Path + " is too large to be one");
  std::string text(static_cast<size_t>(kind.Size), '\0');
  const long long got = plainfile::ReadAt(file, reinterpret_cast<uint8_t*>(text.data()), text.size(), 0);
  if (got < 0) throw TVolumeError("cannot read mapfile " + Path + ": " + std::strerror(errno));
  // A file that shrank after Inspect gives fewer bytes; the zero padding must not reach the
  // parser.
  text.resize(static_cast<size_t>(got));
  return ParseDdrescueMap(text, Path);
}

TMappedVolume::TMappedVolume(std::unique_ptr<TVolume> Image, TDdrescueMap Map)
    : FImage(std::move(Image)), FMap(std::move(Map)), FSectorSize(FImage->Geometry().BytesPerSector) {
  const uint64_t imageBytes = FImage->Geometry().TotalBytes;
  // A geometry of 0 would otherwise divide by zero below.
  const uint64_t sector = std::max<uint64_t>(FSectorSize, 1);
  // An image of 10300 bytes with 512-byte sectors has 10240 in whole sectors. A map covering 10239
  // is refused and one up to 10752 accepted; a longer one needs its last unfinished range to start
  // by 10240 and run to the map's end.
  const uint64_t wholeSectors = imageBytes / sector * sector;
  // Past the image's last whole sector, everything the map holds must be unfinished.
  const bool untriedBeyond = !FMap.Unfinished.empty() && FMap.Unfinished.back().first <= wholeSectors &&
                             FMap.Unfinished.back().second >= FMap.Covered;
  if (FMap.Covered < wholeSectors || (FMap.Covered > wholeSectors + sector && !untriedBeyond))
    throw TVolumeError("mapfile " + FMap.Name + " is for a device of " + std::to_string(FMap.Covered) + " bytes, but " +
                       FImage->Name() + " holds " + std::to_string(imageBytes) +
                       ": it was made for another image, and would mark the wrong sectors");
}

bool TMappedVolume::ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) {
  const uint64_t begin = First * FSectorSize, end = (First + Count) * FSectorSize;
  if (end > FMap.Covered) return false;  // behind what ddrescue was asked to copy
  // The first unfinished area that ends after begin; the read fails if it starts before end.
  const auto area = std::upper_bound(FMap.Unfinished.begin(), FMap.Unfinished.end(), begin,
                                     [](uint64_t At, const auto& Area) { return At < Area.second; });
  // With {512, 1536} unfinished and 512-byte sectors, sector 0 ends at 512 and sector 3 begins at
  // 1536, so both pass; a run of sectors 0 and 1 fails.
  if (area != FMap.Unfinished.end() && area->first < end) return false;
  return FImage->ReadSectors(First, Count, Dest);
}

#include "RecoveredFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "PlainFile.h"

namespace {

// How many numbered names are tried before giving up on a crowded folder.
constexpr unsigned MaxCopies = 10000;

TSaveResult Failed(int Error) { return TSaveResult::Failure(std::strerror(Error)); }

}  // namespace

std::string NumberedPath(const std::string& Path, unsigned Copy) {
  if (Copy <= 1) return Path;
  const std::filesystem::path path(Path);
  const std::string name = path.stem().string() + " (" + std::to_string(Copy) + ")" + path.extension().string();
  return (path.parent_path() / name).string();
}

TSaveResult WriteRecoveredFile(TDiskBuffer& Buffer, const TFileFound& Found, const std::string& Path,
                               const TStopRequest* Stop) {
  const std::filesystem::path target(Path);
  plainfile::TNewFile file(target.parent_path().string(), target.filename().string());
  if (!file.IsOpen()) return Failed(errno);

  uint32_t done = 0;
  while (done < Found.FileSize) {
    if (Stop != nullptr && Stop->Level() == TStopLevel::Now) return TSaveResult::Failure("stopped before it was complete");
    const uint32_t piece = std::min(Found.FileSize - done, ScanWindowSize);
    const TByteView view = Buffer.View(piece, Found.StartByte + done);
    if (!plainfile::WriteAll(file.File(), view.Data(), view.Held())) return Failed(errno);
    // Bytes behind the volume's end are zeros.
    static const uint8_t zeros[65536] = {};
    for (size_t left = piece - view.Held(); left > 0;) {
      const size_t n = std::min(left, sizeof zeros);
      if (!plainfile::WriteAll(file.File(), zeros, n)) return Failed(errno);
      left -= n;
    }
    done += piece;
  }

  // Every sector has now been read, or served from what was read before.
  const uint64_t damaged = Buffer.UnreadableSectorsIn(Found.StartByte, Found.FileSize);
  const int64_t firstSector = Found.StartByte / Buffer.SectorSize();
  const int64_t onVolume = std::clamp<int64_t>(Buffer.TotalSectors() - firstSector, 0,
                                               Buffer.SectorsSpanned(Found.StartByte, Found.FileSize));
  if (damaged > 0 && static_cast<int64_t>(damaged) >= onVolume)
    return TSaveResult::Failure("nothing could be read: all " + std::to_string(damaged) + " of its sectors are unreadable",
                                damaged);
  if (!plainfile::Flush(file.File())) return Failed(errno);

  for (unsigned copy = 1; copy <= MaxCopies; ++copy) {
    const std::string path = NumberedPath(Path, copy);
    switch (file.Publish(path)) {
      case plainfile::TNewFile::TPublish::Published: return TSaveResult::Success(path, damaged);
      case plainfile::TNewFile::TPublish::NameTaken: continue;
      case plainfile::TNewFile::TPublish::Failed: return Failed(errno);
    }
  }
  return TSaveResult::Failure("no free name: " + Path + " and " + std::to_string(MaxCopies - 1) +
                              " numbered names are taken");
}

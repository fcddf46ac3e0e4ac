#include "RecoveredFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "PlainFile.h"
#include "Sha256.h"
#include "Utf8Path.h"

namespace {

// How many numbered names are tried before giving up on a crowded folder.
constexpr unsigned MaxCopies = 10000;
// The piece in which a written copy is read back.
constexpr size_t ReadBackPiece = size_t{4} << 20;

TSaveResult Failed(int Error) { return TSaveResult::Failure(std::strerror(Error)); }

// The SHA-256 of what File holds, read back from the start; empty when it
// cannot be read. The system's cached copy is dropped first where it can
// be, so the medium itself is read and a failing output card shows.
std::string ReadBackDigest(const plainfile::TFile& File, uint64_t Length) {
  plainfile::ForgetCachedPages(File);
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(Length, ReadBackPiece)));
  TSha256 hash;
  for (uint64_t done = 0; done < Length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(Length - done, piece.size()));
    if (plainfile::ReadAt(File, piece.data(), want, done) != static_cast<long long>(want)) return "";
    hash.Add(piece.data(), want);
    done += want;
  }
  return hash.HexDigest();
}

}  // namespace

std::string NumberedPath(const std::string& Path, unsigned Copy) {
  if (Copy <= 1) return Path;
  const std::filesystem::path path = PathOf(Path);
  const std::string name = Utf8Of(path.stem()) + " (" + std::to_string(Copy) + ")" + Utf8Of(path.extension());
  return Utf8Of(path.parent_path() / PathOf(name));
}

TSaveResult WriteRecoveredFile(TDiskBuffer& Buffer, const TFileFound& Found, const std::string& Path,
                               const TStopRequest* Stop) {
  const std::filesystem::path target = PathOf(Path);
  plainfile::TNewFile file(Utf8Of(target.parent_path()), Utf8Of(target.filename()));
  if (!file.IsOpen()) return Failed(errno);

  TSha256 written;
  uint64_t damaged = 0;
  int64_t onVolume = 0;  // sectors of the file that lie on the volume
  for (const TFragment& piece : Pieces(Found)) {
    for (uint64_t done = 0; done < piece.Length;) {
      if (Stop != nullptr && Stop->Level() == TStopLevel::Now)
        return TSaveResult::Failure("stopped before it was complete");
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(piece.Length - done, ScanWindowSize));
      const TByteView view = Buffer.View(count, piece.StartByte + static_cast<int64_t>(done));
      if (!plainfile::WriteAll(file.File(), view.Data(), view.Held())) return Failed(errno);
      written.Add(view.Data(), view.Held());
      // Bytes behind the volume's end are zeros.
      static const uint8_t zeros[65536] = {};
      for (size_t left = count - view.Held(); left > 0;) {
        const size_t n = std::min(left, sizeof zeros);
        if (!plainfile::WriteAll(file.File(), zeros, n)) return Failed(errno);
        written.Add(zeros, n);
        left -= n;
      }
      done += count;
    }
    // Every sector of the piece has now been read, or served from what was read before.
    damaged += Buffer.UnreadableSectorsIn(piece.StartByte, piece.Length);
    onVolume += std::clamp<int64_t>(Buffer.TotalSectors() - piece.StartByte / Buffer.SectorSize(), 0,
                                    Buffer.SectorsSpanned(piece.StartByte, piece.Length));
  }
  if (damaged > 0 && static_cast<int64_t>(damaged) >= onVolume)
    return TSaveResult::Failure("nothing could be read: all " + std::to_string(damaged) + " of its sectors are unreadable",
                                damaged);
  if (!plainfile::Flush(file.File())) return Failed(errno);
  const std::string digest = written.HexDigest();
  const std::string readBack = ReadBackDigest(file.File(), Found.FileSize);
  if (readBack.empty()) return Failed(errno);
  if (readBack != digest)
    return TSaveResult::Failure("the written copy reads back differently: the output drive may be failing");

  TSaveResult result = PublishAtFreeName(file, Path, damaged);
  if (result.Written) result.Sha256 = digest;
  return result;
}

TSaveResult PublishAtFreeName(plainfile::TNewFile& File, const std::string& Path, uint64_t DamagedSectors) {
  for (unsigned copy = 1; copy <= MaxCopies; ++copy) {
    const std::string path = NumberedPath(Path, copy);
    switch (File.Publish(path)) {
      case plainfile::TNewFile::TPublish::Published: return TSaveResult::Success(path, DamagedSectors);
      case plainfile::TNewFile::TPublish::NameTaken: continue;
      case plainfile::TNewFile::TPublish::Failed: return Failed(errno);
    }
  }
  return TSaveResult::Failure("no free name: " + Path + " and " + std::to_string(MaxCopies - 1) +
                              " numbered names are taken");
}

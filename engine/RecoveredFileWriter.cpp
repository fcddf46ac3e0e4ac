#include "RecoveredFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "PlainFile.h"

namespace {

// An open temporary file beside the final one, removed unless it was handed over.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(const std::filesystem::path& Final) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && !FFile.IsOpen(); ++attempt) {
      // Built by appending: GCC 12 warns falsely (-Wrestrict) on "." + string.
      std::string name(1, '.');
      name += Final.filename().string();
      name += ".partial-" + std::to_string(plainfile::ProcessId()) + "-" + std::to_string(counter++);
      FPath = (Final.parent_path() / name).string();
      FFile = plainfile::CreateNew(FPath);
      if (!FFile.IsOpen() && errno != EEXIST) break;
    }
  }
  ~TTemporaryFile() {
    FFile.Close();
    if (!FKept) plainfile::Remove(FPath);
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  plainfile::TFile& File() { return FFile; }
  const std::string& Path() const { return FPath; }
  void Keep() { FKept = true; }

 private:
  std::string FPath;
  plainfile::TFile FFile;
  bool FKept = false;
};

TSaveResult Failed(int Error) { return {false, std::strerror(Error)}; }

}  // namespace

TSaveResult WriteRecoveredFile(TDiskBuffer& Buffer, const TFileFound& Found, const std::string& Path) {
  TTemporaryFile temporary{std::filesystem::path(Path)};
  plainfile::TFile& file = temporary.File();
  if (!file.IsOpen()) return Failed(errno);

  uint32_t done = 0;
  while (done < Found.FileSize) {
    const uint32_t piece = std::min(Found.FileSize - done, ScanWindowSize);
    const TByteView view = Buffer.View(piece, Found.StartByte + done);
    if (!plainfile::WriteAll(file, view.Data(), view.Held())) return Failed(errno);
    // Bytes behind the volume's end are zeros.
    static const uint8_t zeros[65536] = {};
    for (size_t left = piece - view.Held(); left > 0;) {
      const size_t n = std::min(left, sizeof zeros);
      if (!plainfile::WriteAll(file, zeros, n)) return Failed(errno);
      left -= n;
    }
    done += piece;
  }
  if (!plainfile::Flush(file)) return Failed(errno);
  if (!file.Close()) return Failed(errno);

  // The rename replaces the name itself, never what a link there points to.
  if (!plainfile::Rename(temporary.Path(), Path)) return Failed(errno);
  temporary.Keep();
  return {true, ""};
}

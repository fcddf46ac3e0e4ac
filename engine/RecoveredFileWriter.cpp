#include "RecoveredFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#endif

namespace {

#ifdef _WIN32
int CreateNew(const std::string& Path) {
  return _open(Path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int Flush(int File) { return _commit(File); }
long long WriteSome(int File, const uint8_t* Data, size_t Count) {
  return _write(File, Data, static_cast<unsigned>(std::min<size_t>(Count, 1u << 30)));
}
#else
int CreateNew(const std::string& Path) {
  return open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}
int Flush(int File) { return fsync(File); }
long long WriteSome(int File, const uint8_t* Data, size_t Count) { return write(File, Data, Count); }
#endif

bool WriteAll(int File, const uint8_t* Data, size_t Count) {
  while (Count > 0) {
    const long long wrote = WriteSome(File, Data, Count);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    Data += wrote;
    Count -= static_cast<size_t>(wrote);
  }
  return true;
}

// An open temporary file that is removed unless it was handed over.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(const std::filesystem::path& Final) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && FFile < 0; ++attempt) {
      // Built by appending: GCC 12 warns falsely (-Wrestrict) on "." + string.
      std::string name(1, '.');
      name += Final.filename().string();
      name += ".partial-" + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(counter++);
      FPath = Final.parent_path() / name;
      FFile = CreateNew(FPath.string());
      if (FFile < 0 && errno != EEXIST) break;
    }
  }
  ~TTemporaryFile() {
    if (FFile >= 0) close(FFile);
    if (!FKept) {
      std::error_code ignored;
      std::filesystem::remove(FPath, ignored);
    }
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  int File() const { return FFile; }
  const std::filesystem::path& Path() const { return FPath; }
  bool Close() {
    const int result = close(FFile);
    FFile = -1;
    return result == 0;
  }
  void Keep() { FKept = true; }

 private:
  std::filesystem::path FPath;
  int FFile = -1;
  bool FKept = false;
};

TSaveResult Failed(int Error) { return {false, std::strerror(Error)}; }

}  // namespace

TSaveResult WriteRecoveredFile(TDiskBuffer& Buffer, const TFileFound& Found, const std::string& Path) {
  const std::filesystem::path target(Path);
  TTemporaryFile temporary(target);
  if (temporary.File() < 0) return Failed(errno);

  uint32_t done = 0;
  while (done < Found.FileSize) {
    const uint32_t piece = std::min(Found.FileSize - done, ScanWindowSize);
    const TByteView view = Buffer.View(piece, Found.StartByte + done);
    if (!WriteAll(temporary.File(), view.Data(), view.Held())) return Failed(errno);
    // Bytes behind the volume's end are zeros.
    static const uint8_t zeros[65536] = {};
    for (size_t left = piece - view.Held(); left > 0;) {
      const size_t n = std::min(left, sizeof zeros);
      if (!WriteAll(temporary.File(), zeros, n)) return Failed(errno);
      left -= n;
    }
    done += piece;
  }
  if (Flush(temporary.File()) != 0) return Failed(errno);
  if (!temporary.Close()) return Failed(errno);

  // The rename replaces the name itself, never what a link there points to.
  std::error_code error;
  std::filesystem::rename(temporary.Path(), target, error);
  if (error) return {false, error.message()};
  temporary.Keep();
  return {true, ""};
}

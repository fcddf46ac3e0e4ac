// Plain files on Windows, through the C runtime's descriptors.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "PlainFile.h"
#include "Utf8Path.h"

namespace plainfile {

namespace {
// The runtime's calls take 32-bit counts.
constexpr size_t LargestCall = size_t{1} << 30;
}  // namespace

bool TFile::Close() {
  if (FDescriptor < 0) return true;
  return _close(Release()) == 0;
}

TFile OpenForReading(const std::string& Path) { return TFile(_wopen(PathOf(Path).c_str(), _O_RDONLY | _O_BINARY)); }

// _O_EXCL fails when any entry has the name, a link included.
TFile CreateNew(const std::string& Path) {
  return TFile(_wopen(PathOf(Path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
}

bool Inspect(const TFile& File, TFileKind& Kind) {
  struct _stat64 info {};
  if (_fstat64(File.Descriptor(), &info) != 0) return false;
  Kind.Regular = (info.st_mode & _S_IFMT) == _S_IFREG;
  Kind.BlockDevice = false;
  Kind.Size = Kind.Regular ? static_cast<uint64_t>(info.st_size) : 0;
  return true;
}

// Drives are read through the kernel calls, not as files.
bool BlockDeviceGeometry(const TFile&, uint32_t&, uint64_t&) {
  errno = ENOTSUP;
  return false;
}

// No pread on Windows; the volume is read by one thread at a time.
long long ReadAt(const TFile& File, uint8_t* Dest, size_t Count, uint64_t Offset) {
  if (_lseeki64(File.Descriptor(), static_cast<long long>(Offset), SEEK_SET) < 0) return -1;
  size_t done = 0;
  while (done < Count) {
    const int got = _read(File.Descriptor(), Dest + done, static_cast<unsigned>(std::min(Count - done, LargestCall)));
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long long>(done);
}

bool WriteAll(const TFile& File, const uint8_t* Data, size_t Count) {
  while (Count > 0) {
    const int wrote = _write(File.Descriptor(), Data, static_cast<unsigned>(std::min(Count, LargestCall)));
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    Data += wrote;
    Count -= static_cast<size_t>(wrote);
  }
  return true;
}

bool Flush(const TFile& File) { return _commit(File.Descriptor()) == 0; }

// Windows keeps no way to drop one file's cache short of unbuffered reads.
void ForgetCachedPages(const TFile&) {}

long ProcessId() { return static_cast<long>(_getpid()); }

bool ProcessRuns(long Id) {
  if (Id <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(Id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
}

bool ProcessIsRoot() { return false; }


// Windows has no unnamed files: a hidden temporary name, moved to the final
// name without replacing (MoveFileEx fails when the name is taken).
void AllowUnnamedFiles(bool) {}

TNewFile::TNewFile(const std::string& Folder, const std::string& HiddenStem) : FFolder(Folder) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && !FFile.IsOpen(); ++attempt) {
    FTemporaryPath = Folder + "\\." + HiddenStem + ".partial-" + std::to_string(ProcessId()) + "-" +
                     std::to_string(counter++);
    FFile = CreateNew(FTemporaryPath);
    if (!FFile.IsOpen() && errno != EEXIST) break;
  }
  if (!FFile.IsOpen()) FTemporaryPath.clear();
}

TNewFile::~TNewFile() {
  FFile.Close();
  if (!FPublished && !FTemporaryPath.empty()) DeleteFileW(PathOf(FTemporaryPath).c_str());
}

TNewFile::TPublish TNewFile::Publish(const std::string& Path) {
  if (FFile.IsOpen() && !FFile.Close()) return TPublish::Failed;
  if (MoveFileExW(PathOf(FTemporaryPath).c_str(), PathOf(Path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    FPublished = true;
    return TPublish::Published;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    errno = EEXIST;
    return TPublish::NameTaken;
  }
  errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return TPublish::Failed;
}

}  // namespace plainfile

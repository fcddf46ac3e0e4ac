// Plain files on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "PlainFile.h"

namespace plainfile {

bool TFile::Close() {
  if (FDescriptor < 0) return true;
  const int result = close(Release());
  return result == 0;
}

// Opened without blocking, so a named pipe or a terminal is not waited on
// (the caller refuses what is neither a file nor a block device), then put
// back to blocking reads.
TFile OpenForReading(const std::string& Path) {
  TFile file(open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.IsOpen()) {
    const int flags = fcntl(file.Descriptor(), F_GETFL);
    if (flags < 0 || fcntl(file.Descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0) return TFile();
  }
  return file;
}

TFile CreateNew(const std::string& Path) {
  return TFile(open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

bool Inspect(const TFile& File, TFileKind& Kind) {
  struct stat info {};
  if (fstat(File.Descriptor(), &info) != 0) return false;
  Kind.Regular = S_ISREG(info.st_mode);
  Kind.BlockDevice = S_ISBLK(info.st_mode);
  Kind.Size = Kind.Regular ? static_cast<uint64_t>(info.st_size) : 0;
  return true;
}

bool BlockDeviceGeometry(const TFile& File, uint32_t& SectorSize, uint64_t& Bytes) {
  int sectorSize = 0;
  uint64_t bytes = 0;
  if (ioctl(File.Descriptor(), BLKSSZGET, &sectorSize) != 0 || ioctl(File.Descriptor(), BLKGETSIZE64, &bytes) != 0)
    return false;
  SectorSize = static_cast<uint32_t>(sectorSize);
  Bytes = bytes;
  return true;
}

long long ReadAt(const TFile& File, uint8_t* Dest, size_t Count, uint64_t Offset) {
  size_t done = 0;
  while (done < Count) {
    const ssize_t got = pread(File.Descriptor(), Dest + done, Count - done, static_cast<off_t>(Offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long long>(done);
}

bool WriteAll(const TFile& File, const uint8_t* Data, size_t Count) {
  while (Count > 0) {
    const ssize_t wrote = write(File.Descriptor(), Data, Count);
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

bool Flush(const TFile& File) { return fsync(File.Descriptor()) == 0; }

void ForgetCachedPages(const TFile& File) { posix_fadvise(File.Descriptor(), 0, 0, POSIX_FADV_DONTNEED); }

long ProcessId() { return static_cast<long>(getpid()); }

bool ProcessRuns(long Id) {
  if (Id <= 0) return false;
  return kill(static_cast<pid_t>(Id), 0) == 0 || errno == EPERM;
}

bool ProcessIsRoot() { return geteuid() == 0; }

namespace {

std::atomic<bool> UnnamedAllowed{true};

// Gives an unnamed file the name Path: through its /proc link, or by its
// descriptor where the process may (CAP_DAC_READ_SEARCH).
bool LinkUnnamed(int Descriptor, const std::string& Path) {
  const std::string self = "/proc/self/fd/" + std::to_string(Descriptor);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;  // ENOENT: no /proc here
  return linkat(Descriptor, "", AT_FDCWD, Path.c_str(), AT_EMPTY_PATH) == 0;
}

// Moves From to To only if no entry has the name To, by the best means the
// file system offers; the last (FAT without renameat2) holds the name with an
// empty file of our own, made exclusively, until the rename puts the whole
// file there.
bool MoveWithoutReplacing(const std::string& From, const std::string& To) {
  if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  if (link(From.c_str(), To.c_str()) == 0) {
    unlink(From.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  TFile placeholder = CreateNew(To);
  if (!placeholder.IsOpen()) return false;
  placeholder.Close();
  if (rename(From.c_str(), To.c_str()) == 0) return true;
  const int error = errno;
  unlink(To.c_str());
  errno = error;
  return false;
}

}  // namespace

void AllowUnnamedFiles(bool Allow) { UnnamedAllowed = Allow; }

TNewFile::TNewFile(const std::string& Folder, const std::string& HiddenStem) : FFolder(Folder) {
  if (UnnamedAllowed) {
    FFile = TFile(open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
    if (FFile.IsOpen()) {
      FUnnamed = true;
      return;
    }
    // Not every file system has unnamed files (FAT, exFAT, network ones).
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && !FFile.IsOpen(); ++attempt) {
    FTemporaryPath = Folder + "/." + HiddenStem + ".partial-" + std::to_string(ProcessId()) + "-" +
                     std::to_string(counter++);
    FFile = CreateNew(FTemporaryPath);
    if (!FFile.IsOpen() && errno != EEXIST) break;
  }
  if (!FFile.IsOpen()) FTemporaryPath.clear();
}

TNewFile::~TNewFile() {
  FFile.Close();
  if (!FPublished && !FTemporaryPath.empty()) unlink(FTemporaryPath.c_str());
}

TNewFile::TPublish TNewFile::Publish(const std::string& Path) {
  if (FUnnamed) {
    if (!LinkUnnamed(FFile.Descriptor(), Path)) return errno == EEXIST ? TPublish::NameTaken : TPublish::Failed;
    FPublished = true;
    if (FFile.Close()) return TPublish::Published;
    const int error = errno;  // the file may not hold what was written
    unlink(Path.c_str());
    errno = error;
    return TPublish::Failed;
  }
  if (FFile.IsOpen() && !FFile.Close()) return TPublish::Failed;
  if (!MoveWithoutReplacing(FTemporaryPath, Path)) return errno == EEXIST ? TPublish::NameTaken : TPublish::Failed;
  FPublished = true;
  return TPublish::Published;
}

}  // namespace plainfile

// Plain files on POSIX systems.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "PlainFile.h"

namespace plainfile {

bool TFile::Close() {
  if (FDescriptor < 0) return true;
  const int result = close(Release());
  return result == 0;
}

TFile OpenForReading(const std::string& Path) { return TFile(open(Path.c_str(), O_RDONLY | O_CLOEXEC)); }

TFile CreateNew(const std::string& Path) {
  return TFile(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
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

long ProcessId() { return static_cast<long>(getpid()); }

}  // namespace plainfile

#include "FileVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace {

std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (error == EACCES || error == EPERM) text += " (run as root or join the disk group)";
  return text;
}

#ifdef _WIN32
// No pread on Windows; the volume is read by one thread at a time.
long long ReadAt(int file, uint8_t* dest, size_t count, uint64_t offset) {
  if (_lseeki64(file, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  size_t done = 0;
  while (done < count) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(count - done, 1u << 30));
    const int got = _read(file, dest + done, chunk);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long long>(done);
}
#else
long long ReadAt(int file, uint8_t* dest, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(file, dest + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long long>(done);
}
#endif

}  // namespace

bool IsValidSectorSize(uint32_t SectorSize) {
  return SectorSize == 512 || SectorSize == 1024 || SectorSize == 2048 || SectorSize == 4096;
}

TFileVolume::TFileVolume(const std::string& Path, uint32_t SectorSize) : FPath(Path) {
  if (SectorSize != 0 && !IsValidSectorSize(SectorSize))
    throw TVolumeError("sector size " + std::to_string(SectorSize) + " is not 512, 1024, 2048 or 4096");
#ifdef _WIN32
  FFile = _open(Path.c_str(), _O_RDONLY | _O_BINARY);
#else
  FFile = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (FFile < 0) throw TVolumeError("cannot open " + Path + ": " + Reason(errno));

  struct stat info {};
  if (fstat(FFile, &info) != 0) {
    const int error = errno;
    close(FFile);
    throw TVolumeError("cannot read " + Path + ": " + Reason(error));
  }
#ifndef _WIN32
  if (S_ISBLK(info.st_mode)) {
    FBlockDevice = true;
    int deviceSectorSize = 0;
    uint64_t bytes = 0;
    if (ioctl(FFile, BLKSSZGET, &deviceSectorSize) != 0 || ioctl(FFile, BLKGETSIZE64, &bytes) != 0) {
      const int error = errno;
      close(FFile);
      throw TVolumeError("cannot read the geometry of " + Path + ": " + Reason(error));
    }
    if (SectorSize != 0 && SectorSize != static_cast<uint32_t>(deviceSectorSize)) {
      close(FFile);
      throw TVolumeError(Path + " has " + std::to_string(deviceSectorSize) + "-byte sectors, not " +
                         std::to_string(SectorSize));
    }
    FGeometry = {static_cast<uint32_t>(deviceSectorSize), bytes};
    return;
  }
#endif
  if (!S_ISREG(info.st_mode)) {
    close(FFile);
    throw TVolumeError("cannot read " + Path + ": not a block device or a disk image file");
  }
  FGeometry = {SectorSize != 0 ? SectorSize : 512u, static_cast<uint64_t>(info.st_size)};
}

TFileVolume::~TFileVolume() {
  if (FFile >= 0) close(FFile);
}

bool TFileVolume::ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) {
  const uint64_t sectorSize = FGeometry.BytesPerSector;
  if (sectorSize == 0 || Count > UINT64_MAX / sectorSize || First > UINT64_MAX / sectorSize) return false;
  const uint64_t length = Count * sectorSize;
  if (length > SIZE_MAX) return false;
  const long long got = ReadAt(FFile, Dest, static_cast<size_t>(length), First * sectorSize);
  return got >= 0 && static_cast<uint64_t>(got) == length;
}

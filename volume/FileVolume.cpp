/*
 * Reads sectors from a disk image or a block device through the plainfile calls. Both constructors
 * check the requested sector size, take hold of an open file and let Measure work out the
 * geometry, throwing TVolumeError when a step fails. ReadSectors relies on that stored geometry
 * and reports its own failures by returning false.
 */
#include "FileVolume.h"

#include <cerrno>
#include <cstring>

namespace {

// The system's reason, with the way round a refusal that fits what Path is:
// a device needs the rights to read disks, a file its owner's leave.
std::string Reason(int error, const std::string& Path) {
  std::string text = std::strerror(error);
  if (error != EACCES && error != EPERM) return text;
  if (plainfile::IsRegularFile(Path))
    return text + " (the file's permissions do not let you read it: ask its owner, or copy it where you can)";
  return text + " (run as root or join the disk group)";
}

// Throws the system's last error as the reason What (done to Path) failed.
[[noreturn]] void Fail(const std::string& What, const std::string& Path) {
  // Saved before any string is built, since that work may change errno.
  const int error = errno;
  throw TVolumeError(What + ": " + Reason(error, Path));
}

// Zero passes because it means that no size was asked for.
void CheckSectorSize(uint32_t SectorSize) {
  if (SectorSize != 0 && !IsValidSectorSize(SectorSize))
    throw TVolumeError("sector size " + std::to_string(SectorSize) + " is not 512, 1024, 2048 or 4096");
}

}  // namespace

bool IsValidSectorSize(uint32_t SectorSize) {
  return SectorSize == 512 || SectorSize == 1024 || SectorSize == 2048 || SectorSize == 4096;
}

TFileVolume::TFileVolume(const std::string& Path, uint32_t SectorSize) : FPath(Path) {
  CheckSectorSize(SectorSize);
  FFile = plainfile::OpenForReading(Path);
  if (!FFile.IsOpen()) Fail("cannot open " + Path, Path);
  Measure(SectorSize);
}

TFileVolume::TFileVolume(plainfile::TFile File, const std::string& Name, uint32_t SectorSize)
    : FPath(Name), FFile(std::move(File)) {
  CheckSectorSize(SectorSize);
  // The file was opened elsewhere, so errno need not tell why it is not open.
  if (!FFile.IsOpen()) throw TVolumeError("cannot open " + Name);
  Measure(SectorSize);
}

void TFileVolume::Measure(uint32_t SectorSize) {
  const std::string& Path = FPath;
  plainfile::TFileKind kind;
  if (!plainfile::Inspect(FFile, kind)) Fail("cannot read " + Path, Path);
  if (kind.BlockDevice) {
    FBlockDevice = true;
    uint32_t deviceSectorSize = 0;
    uint64_t bytes = 0;
    if (!plainfile::BlockDeviceGeometry(FFile, deviceSectorSize, bytes))
      Fail("cannot read the geometry of " + Path, Path);
    // A device's own sector size wins; a requested one is accepted only if it agrees.
    if (SectorSize != 0 && SectorSize != deviceSectorSize)
      throw TVolumeError(Path + " has " + std::to_string(deviceSectorSize) + "-byte sectors, not " +
                         std::to_string(SectorSize));
    FGeometry = {deviceSectorSize, bytes};
    return;
  }
  if (!kind.Regular) throw TVolumeError("cannot read " + Path + ": not a block device or a disk image file");
  FGeometry = {SectorSize != 0 ? SectorSize : 512u, kind.Size};
}

bool TFileVolume::ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) {
  const uint64_t sectorSize = FGeometry.BytesPerSector;
  // Dividing first shows whether either product below would overflow; a zero sector size is caught
  // before it becomes the divisor.
  if (sectorSize == 0 || Count > UINT64_MAX / sectorSize || First > UINT64_MAX / sectorSize) return false;
  const uint64_t length = Count * sectorSize;
  // Matters where size_t is 32 bits: the cast below would cut the length short.
  if (length > SIZE_MAX) return false;
  const long long got = plainfile::ReadAt(FFile, Dest, static_cast<size_t>(length), First * sectorSize);
  // A run that crosses the end of the file comes back short and fails as a whole, though Dest may
  // already hold part of it.
  return got >= 0 && static_cast<uint64_t>(got) == length;
}

/*
 * Turns a drive's root text into raw disk calls, and tells drive texts from image paths.
 */
#include "WindowsDriveVolume.h"

#include <cctype>

#include "PlainFile.h"
#include "RawDiskAccess.h"

TDiskGeometry TWindowsDriveVolume::Geometry() {
  TDiskGeometry geometry;
  GetDiskGeometry(FRoot, geometry);
  return geometry;
}

bool TWindowsDriveVolume::ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) {
  const auto letter = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(FRoot.at(0))));
  // The cast below would cut 2^32 to 0.
  if (Count > UINT32_MAX) return false;
  // Drives count from 1: 'e' becomes 'E', 69, giving 5.
  return ::ReadSectors(static_cast<uint8_t>(letter - 64), First, Dest, static_cast<uint32_t>(Count));
}

bool NamesWindowsDrive(const std::string& Root) {
  if (Root.empty() || !std::isalpha(static_cast<unsigned char>(Root[0]))) return false;
  if (Root.size() == 1) return true;
  if (Root[1] != ':') return false;
  if (Root.size() == 2) return true;
  // A drive-relative name such as "E:card.img" fails here, before any file lookup.
  return (Root[2] == '\\' || Root[2] == '/') && !plainfile::IsRegularFile(Root);
}

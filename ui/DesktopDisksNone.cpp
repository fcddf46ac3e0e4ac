// Windows has no desktop disk service of this kind: the window lists and
// opens drives itself.
#include "DesktopDisks.h"

std::optional<std::vector<TDesktopDrive>> ListDesktopDrives() { return std::nullopt; }

std::string DesktopDriveEntry(const TDesktopDrive& Drive) { return Drive.Device; }

std::unique_ptr<TVolume> OpenDesktopDrive(const TDesktopDrive& Drive) {
  throw TVolumeError("cannot open " + Drive.Device + ": no disk service");
}

bool& UseDesktopDisks() {
  static bool use = false;
  return use;
}

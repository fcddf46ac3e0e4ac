// The drives as the desktop's disk service knows them (UDisks2, on the system
// bus), and a drive opened for reading through it, so that the window can read
// a memory card without running as root: the service asks the user (polkit)
// and hands back an open file. Where there is no such service (servers,
// containers, Windows) the window lists drives and opens them itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Volume.h"

struct TDesktopDrive {
  std::string Device;  // /dev/sdb, /dev/sdb1
  std::string Object;  // the service's object for it
  uint64_t Size = 0;
  std::string Model;  // the vendor and model of the drive it is on
  bool Removable = false;
};

// The drives and partitions worth scanning, by device name; none that the
// service says to ignore, none of an optical drive, no loop device. Nothing
// when the service is not there.
std::optional<std::vector<TDesktopDrive>> ListDesktopDrives();

// The drive box's entry: "/dev/sdb [Memory Card] Generic SD Reader, 7.9 GB".
std::string DesktopDriveEntry(const TDesktopDrive& Drive);

// Opens Drive for reading through the service. Throws TVolumeError with a
// message for the user when the service refuses (the user was not
// authorised, or cancelled the prompt) or fails.
std::unique_ptr<TVolume> OpenDesktopDrive(const TDesktopDrive& Drive);

// Whether the window goes through the service: only when not running as
// root (root opens devices itself). A test seam may say otherwise.
bool& UseDesktopDisks();

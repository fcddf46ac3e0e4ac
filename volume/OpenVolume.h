#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Volume.h"

// Turns a drive root as the front ends hold it into the volume to read: on
// Windows a drive letter root (E:\) is the raw drive and any other path an
// image file; elsewhere a block device or image file path. SectorSize 0 takes
// the default. Throws TVolumeError naming the root and the reason.
std::unique_ptr<TVolume> OpenVolume(const std::string& Root, uint32_t SectorSize = 0);

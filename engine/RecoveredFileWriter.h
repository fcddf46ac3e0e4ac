#pragma once

#include <string>

#include "DiskBuffer.h"
#include "Globals.h"
#include "SaveResult.h"

// Writes the bytes of Found's range on the volume to Path, streaming them a
// window at a time so memory stays bounded whatever the file's size. The bytes
// go to a temporary file created new (never through a link planted at any
// name) in Path's folder, which is renamed to Path only when every byte has
// been written and flushed; on any failure nothing is left behind.
TSaveResult WriteRecoveredFile(TDiskBuffer& Buffer, const TFileFound& Found, const std::string& Path);

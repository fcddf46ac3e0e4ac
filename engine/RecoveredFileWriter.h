#pragma once

#include <string>

#include "DiskBuffer.h"
#include "Globals.h"
#include "PlainFile.h"
#include "SaveResult.h"
#include "StopRequest.h"

// Writes the bytes of Found's range on the volume into a new file named Path,
// streaming them a window at a time so memory stays bounded whatever the
// file's size. The file gets its name only when every byte has been written
// and flushed, and never takes a name that is taken: when Path exists the
// file is named "<stem> (2)<ext>", "<stem> (3)<ext>" and so on. On any
// failure, and when Stop asks to stop now, nothing is left behind. Sectors
// that cannot be read are written as zeros and counted; a file of which no
// sector could be read is not written.
TSaveResult WriteRecoveredFile(TDiskBuffer& Buffer, const TFileFound& Found, const std::string& Path,
                               const TStopRequest* Stop = nullptr);

// Gives a complete new file the name Path, or when that is taken the first
// free numbered name ("<stem> (2)<ext>", ...); the result says which.
TSaveResult PublishAtFreeName(plainfile::TNewFile& File, const std::string& Path, uint64_t DamagedSectors);

// Path with " (Copy)" put before its extension: "a/b.MP3" and 2 give "a/b (2).MP3".
std::string NumberedPath(const std::string& Path, unsigned Copy);

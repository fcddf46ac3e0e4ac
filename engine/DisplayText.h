#pragma once

#include <string>

#include "Globals.h"

// A found file's stored bytes as text to show: up to the first zero byte;
// ID3v1 bytes (MP3) read as Latin-1, MPEG-4 bytes as UTF-8 where valid and
// Latin-1 otherwise. The result is UTF-8.
std::string DisplayText(const std::string& Bytes, const TFileType& Kind);

// Lower-case hex of the bytes, two digits each.
std::string HexBytes(const std::string& Bytes);

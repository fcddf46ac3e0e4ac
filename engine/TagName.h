// Names for recovered files made from their tags: "Artist - Title.mp3",
// "Title.mp3", or the plain RECOVEREDFILE<n> name when there is no title;
// optionally inside "Artist/Album/" folders. Every part is safe on the file
// systems a user recovers onto (FAT32, exFAT, NTFS, ext4): no path
// separators or control characters, none of the characters or device names
// Windows refuses, no trailing dot or space, no leading dot, and short
// enough to stay within 255 bytes even when numbered " (n)" later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Globals.h"

// One safe name made from Text (UTF-8); empty when nothing usable is left.
std::string SafeNamePart(const std::string& Text, size_t MaxBytes);

// The path of file Number below the output folder, as its parts: the folders
// (when ArtistAlbumFolders) and then the file's own name.
std::vector<std::string> NameFromTags(uint64_t Number, const TFileFound& Found, bool ArtistAlbumFolders);

// The longest a name part may be, leaving room for " (9999)".
inline constexpr size_t MaxNameBytes = 255 - 7;

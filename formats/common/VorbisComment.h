// A Vorbis comment (as Vorbis I lays it out, section 5; FLAC's VORBIS_COMMENT
// block and Opus's OpusTags carry the same): a vendor string, then
// "NAME=value" fields, all lengths 32-bit little-endian, texts UTF-8.
#pragma once

#include <cstdint>
#include <span>

#include "FileBytes.h"
#include "Globals.h"

// TITLE, ARTIST and ALBUM of the comment in [From, To), names in any case,
// the first of each; texts UTF-8 (Utf8 set).
Tmusicinfo ReadVorbisComment(TFileBytes& Bytes, uint64_t From, uint64_t To);
Tmusicinfo ReadVorbisComment(std::span<const uint8_t> Bytes);

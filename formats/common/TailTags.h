// The tags that follow a song's last frame (ID3v2.4 §5 appended tags,
// APEv2, Lyrics3 and Lyrics3v2, TAG+, ID3v1), each taken only when it
// checks, one behind the other in any order: MP3's, and where taggers put
// them, FLAC's.
#pragma once

#include <cstdint>

#include "FileBytes.h"
#include "Globals.h"

struct TTailTags {
  uint64_t Length = 0;  // bytes of tags behind the audio
  bool HasId3v1 = false;
  Tmusicinfo Id3v1;     // its three 30-byte fields, as stored
  Tmusicinfo Id3v2;     // an appended ID3v2 tag's texts, as UTF-8 (empty when none)
};

// The tags from At, where the audio ended.
TTailTags ReadTailTags(TFileBytes& Bytes, uint64_t At);

// Cover pictures inside a song's tags (an MP3's APIC frame, an M4A's covr
// item), checked by their own structure: a cover is often hundreds of
// kilobytes, and the sound's checks say nothing of the clusters it fills.
// JPEG (ITU-T T.81): the marker segments in order, and each sequential
// Huffman scan decoded block by block to the marker behind its last one,
// restart markers where the interval puts them; other scans (progressive,
// arithmetic) by their byte stuffing and restart markers. PNG (ISO/IEC
// 15948): every chunk's CRC, IHDR first, IEND last. Either ends at its
// end marker: a tag stores a picture's bytes and no more.
#pragma once

#include <cstdint>
#include <vector>

#include "FileBytes.h"

enum class TPictureCheck {
  Intact,   // its structure holds to its last byte
  Broken,   // its structure fails: some of its bytes are not the picture's
  Unknown,  // not a kind checked here (nor a scan walked only by its markers)
};

struct TPictureBytes {
  uint64_t At = 0;
  uint64_t Size = 0;
};

// The picture of Size bytes at file offset At.
TPictureCheck CheckPicture(TFileBytes& Bytes, uint64_t At, uint64_t Size);

// What a file's covers say of it: nothing where each is intact (or it has
// none); else the note its status carries, "cover damaged" where one is
// broken, "cover not confirmed" where one is of a kind not checked.
const char* CoversNote(TFileBytes& Bytes, const std::vector<TPictureBytes>& Pictures);

// Whether the file offset At lies inside one of the pictures (past its
// first byte): where they all check intact (CoversNote gave nothing), bytes
// joined there are where the picture's are.
bool InsidePicture(const std::vector<TPictureBytes>& Pictures, uint64_t At);

// The note of a file whose sound checks and whose cover does not.
inline constexpr const char* CoverDamagedNote = "cover damaged";
inline constexpr const char* CoverNotConfirmedNote = "cover not confirmed";

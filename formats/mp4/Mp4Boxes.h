// The boxes of an MPEG-4 file (ISO/IEC 14496-12 §4.2): a box's header (a
// 32-bit size, or 1 and a 64-bit size behind the type; 0 for "to the end"),
// the children of a box, and the file-level boxes walked from the ftyp
// (Table 1, and QuickTime's wide, pnot and PICT).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "FileBytes.h"

constexpr uint32_t BoxType(const char (&Name)[5]) {
  return uint32_t(uint8_t(Name[0])) << 24 | uint32_t(uint8_t(Name[1])) << 16 | uint32_t(uint8_t(Name[2])) << 8 |
         uint32_t(uint8_t(Name[3]));
}

// The children of the box whose payload is [From, To): each child's type,
// offset and size (its header included); stops at a child that does not fit.
void ForEachChild(TFileBytes& Bytes, uint64_t From, uint64_t To,
                  const std::function<void(uint32_t Type, uint64_t At, uint64_t Size)>& Visit);
// The header's length of the box at At (8, or 16 for a 64-bit size).
uint64_t BoxHeaderLength(TFileBytes& Bytes, uint64_t At);

// The file-level boxes walked from the ftyp.
struct TMp4Layout {
  uint64_t End = 0;  // behind the last accepted box
  std::vector<std::pair<uint64_t, uint64_t>> Media;      // mdat payloads [from, to), in file order
  std::vector<std::pair<uint64_t, uint64_t>> Fragments;  // moof boxes: offset and size
  int Movies = 0;
  uint64_t MovieAt = 0, MovieSize = 0;  // the (first) moov box
  bool MovieBeforeMedia = false;
  bool OpenEndedMedia = false;  // a last mdat of size 0: it ends with the last sample
  uint64_t FirstMedia() const { return Media.empty() ? 0 : Media.front().first; }
};

// Whether an ftyp box opens a file at At: 16 to 4,096 bytes, a multiple of
// 4, a major brand of printable characters.
bool OpensMp4(TFileBytes& Bytes, uint64_t At);

// Whether a box of this type may lie at a file's top level.
bool IsFileLevelType(uint32_t Type);

// Walks the file-level boxes from 0 to at most Limit: sizes of 32 or 64 bits,
// the accepted types only, a second ftyp or an unknown type ends the file.
TMp4Layout WalkMp4Boxes(TFileBytes& Bytes, uint64_t Limit);

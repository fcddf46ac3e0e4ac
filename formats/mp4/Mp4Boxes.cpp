#include "Mp4Boxes.h"

#include <algorithm>
#include <array>

#include "MessagePump.h"

namespace {

// The boxes a file may hold at its top level (14496-12 Table 1), and
// QuickTime's wide, pnot and PICT.
constexpr std::array<uint32_t, 19> FileLevelTypes{
    BoxType("ftyp"), BoxType("pdin"), BoxType("moov"), BoxType("moof"), BoxType("mfra"), BoxType("mdat"),
    BoxType("free"), BoxType("skip"), BoxType("meta"), BoxType("uuid"), BoxType("styp"), BoxType("sidx"),
    BoxType("ssix"), BoxType("prft"), BoxType("emsg"), BoxType("meco"), BoxType("wide"), BoxType("pnot"),
    BoxType("PICT")};

// What a song's file can hold, with a wide margin: bounds on every walk, so
// that crafted boxes cost no more than a real file.
// The children of one box: tags' items, tracks and the like.
constexpr int MostChildren = 100'000;
// File-level boxes before the first moov, mdat or moof: an ftyp and a few of
// free, skip, wide, uuid, pdin, meta, sidx.
constexpr int MostLeadingBoxes = 16;
// Padding boxes (free, skip, wide) in a row.
constexpr int MostPaddingInRow = 16;
// mdat boxes that do not follow a moof: a plain file has one or two.
constexpr int MostPlainMedia = 8;
// File-level boxes in all: a fragmented song has a moof and an mdat per
// fragment, a few thousand for an hour.
constexpr int MostFileLevelBoxes = 1'000'000;

}  // namespace

void ForEachChild(TFileBytes& Bytes, uint64_t From, uint64_t To,
                  const std::function<void(uint32_t Type, uint64_t At, uint64_t Size)>& Visit) {
  uint64_t p = From;
  for (int children = 0; p + 8 <= To && children < MostChildren; ++children) {
    uint64_t size = Bytes.BigEndian32(p);
    const uint32_t type = Bytes.BigEndian32(p + 4);
    if (size == 1) {
      if (p + 16 > To) return;
      size = Bytes.BigEndian64(p + 8);
    } else if (size == 0) {
      size = To - p;
    }
    if (size < 8 || size > To - p) return;
    Visit(type, p, size);
    p += size;
  }
}

uint64_t BoxHeaderLength(TFileBytes& Bytes, uint64_t At) { return Bytes.BigEndian32(At) == 1 ? 16 : 8; }

bool OpensMp4(TFileBytes& Bytes, uint64_t At) {
  const uint32_t size = Bytes.BigEndian32(At);
  if (size < 16 || size > 4096 || size % 4 != 0 || !Bytes.Matches(At + 4, "ftyp")) return false;
  for (int i = 8; i < 12; ++i)
    if (Bytes[At + i] < 0x20 || Bytes[At + i] > 0x7E) return false;
  return true;
}

bool IsFileLevelType(uint32_t Type) {
  return std::find(FileLevelTypes.begin(), FileLevelTypes.end(), Type) != FileLevelTypes.end();
}

TMp4Layout WalkMp4Boxes(TFileBytes& Bytes, uint64_t Limit) {
  TMp4Layout layout;
  uint64_t p = 0;
  int boxes = 0, paddingInRow = 0, plainMedia = 0;
  bool structure = false;  // a moov, mdat or moof met
  uint32_t previous = 0;
  while (p <= Limit && Limit - p >= 8 && boxes++ < MostFileLevelBoxes) {
    if ((boxes & 0xFF) == 0) ProcessMessages();
    const uint32_t size32 = Bytes.BigEndian32(p);
    const uint32_t type = Bytes.BigEndian32(p + 4);
    if (!IsFileLevelType(type)) break;
    if (type == BoxType("ftyp") && p > 0) break;  // the next file's
    const bool padding = type == BoxType("free") || type == BoxType("skip") || type == BoxType("wide");
    paddingInRow = padding ? paddingInRow + 1 : 0;
    structure = structure || type == BoxType("moov") || type == BoxType("mdat") || type == BoxType("moof");
    if (paddingInRow > MostPaddingInRow || (!structure && boxes > MostLeadingBoxes)) break;
    if (type == BoxType("mdat") && previous != BoxType("moof") && ++plainMedia > MostPlainMedia) break;
    previous = type;
    uint64_t header = 8, size = size32;
    if (size32 == 1) {
      header = 16;
      size = Bytes.BigEndian64(p + 8);
    } else if (size32 == 0) {
      // "To the end of the file": only a last mdat, ended by its samples.
      if (type != BoxType("mdat")) break;
      layout.OpenEndedMedia = true;
      layout.Media.emplace_back(p + header, Limit);
      p = Limit;
      break;
    }
    if (size < header || size > Limit - p) break;
    if (type == BoxType("mdat")) layout.Media.emplace_back(p + header, p + size);
    if (type == BoxType("moof")) layout.Fragments.emplace_back(p, size);
    if (type == BoxType("moov")) {
      if (layout.Movies++ == 0) {
        layout.MovieAt = p;
        layout.MovieSize = size;
        layout.MovieBeforeMedia = layout.Media.empty();
      }
    }
    p += size;
  }
  layout.End = p;
  return layout;
}

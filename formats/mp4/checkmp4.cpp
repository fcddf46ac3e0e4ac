#include "checkmp4.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "MessagePump.h"
#include "MovieHeader.h"

namespace {

// The top-level box types a file is walked over, in the order compared; any
// other type marks the file's end.
constexpr std::array<std::string_view, 16> AcceptedBoxTypes{
    "cmov", "cmvd", "dcom", "free", "ftyp", "jp2h", "mdat", "mdia",
    "moov", "PICT", "pnot", "skip", "stbl", "trak", "uuid", "wide"};

constexpr uint32_t MinBoxSize = 8;
constexpr uint32_t MaxBoxSize = 0x3FFFFFFF;

// An iTunes-style item: size, type (0xA9 and three letters), then a data box
// whose size counts a 16-byte header in front of the text.
constexpr uint32_t ItemDataSizeAt = 8;
constexpr uint32_t ItemTextAt = 24;
constexpr uint32_t DataHeaderLength = 16;

bool IsAcceptedBoxType(const TByteView& Window, uint32_t At) {
  return std::any_of(AcceptedBoxTypes.begin(), AcceptedBoxTypes.end(),
                     [&](std::string_view type) { return Window.Matches(At, type); });
}

}  // namespace

// An ftyp box of an M4A, M4B, M4P or M4V brand.
bool TCheckmp4::MayBeginAt(const uint8_t* Head) const {
  const uint8_t third = Head[10];
  return std::memcmp(Head + 4, "ftyp", 4) == 0 && Head[8] == 'M' && Head[9] == '4' &&
         (third == 'A' || third == 'B' || third == 'P' || third == 'v');
}

bool TCheckmp4::CheckSector(int64_t Offset) {
  FOffset = Offset;
  if (!MayBeginAt(HeadAt(FBuffer, Offset).data())) return false;
  TFileFound found;
  WalkBoxes(found);
  FFileFound = found;
  return !FFileFound.FileType.Extension.empty();
}

void TCheckmp4::WalkBoxes(TFileFound& Found) {
  const TByteView window = FBuffer.View(ScanWindowSize, FOffset);
  Tmusicinfo info;
  // Positions stay below 2^32: p < ScanWindowSize before each step, and a
  // step is at most MaxBoxSize. Every step is at least MinBoxSize.
  uint32_t p = 0;
  while (p < ScanWindowSize) {
    ProcessMessages();
    const uint32_t size = window.BigEndian32(p);
    if (size < MinBoxSize || size > MaxBoxSize) break;
    if (!IsAcceptedBoxType(window, p + 4)) break;
    if (window.Matches(p + 4, "moov")) {
      const uint32_t end = p + size;
      uint32_t c = p + 8;
      while (c < end) {
        ProcessMessages();
        const uint32_t childSize = window.BigEndian32(c);
        if (childSize == 0 || childSize > size) break;
        if (window.Matches(uint64_t{c} + 4, "udta")) {
          ReadMusicInfo(window, c + 8, childSize, info);
          Found.MusicInfo = info;
        }
        if (window.Matches(uint64_t{c} + 4, "mvhd")) Found.Duration = MovieDuration(window, c);
        c += childSize;
      }
    }
    p += size;
  }
  if (p <= MinFoundSize) return;
  Found.FileType = {"M4A", "Ipod / ITunes AAC M4A File"};
  Found.FileSize = p;
  Found.StartByte = FOffset;
}

// Slides over the udta box's contents a byte at a time and takes each name,
// artist or album item wherever it begins, without descending meta and ilst.
void TCheckmp4::ReadMusicInfo(const TByteView& Window, uint32_t Start, uint32_t Size, Tmusicinfo& Info) {
  const uint64_t end = uint64_t{Start} - 8 + Size;  // the end of the udta box
  uint64_t q = Start;
  while (q < end && q < ScanWindowSize) {
    ProcessMessages();
    std::string* field = nullptr;
    if (Window[q + 4] == 0xA9) {
      if (Window.Matches(q + 5, "nam")) field = &Info.Title;
      else if (Window.Matches(q + 5, "ART")) field = &Info.Artist;
      else if (Window.Matches(q + 5, "alb")) field = &Info.Album;
    }
    if (field == nullptr) {
      ++q;
      continue;
    }
    // A data box too small for its own header holds no text. A text that
    // runs past the window is cut there: nothing behind it was read.
    const uint32_t dataSize = Window.BigEndian32(q + ItemDataSizeAt);
    const uint64_t declared = dataSize >= DataHeaderLength ? dataSize - DataHeaderLength : 0;
    const uint64_t textAt = q + ItemTextAt;
    const uint64_t room = textAt < ScanWindowSize ? ScanWindowSize - textAt : 0;
    *field = Window.Bytes(textAt, static_cast<uint32_t>(std::min(declared, room)));

    const uint32_t itemSize = Window.BigEndian32(q);
    if (itemSize == 0 || itemSize > Size) break;
    q += itemSize;
  }
}

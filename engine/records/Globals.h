// The records in which the program speaks about a file found on a volume.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kind of a found file. An empty Extension means "no file": a recogniser
// answers yes exactly when the record it produced has a non-empty Extension.
struct TFileType {
  std::string Extension;    // "MP3" or "M4A", without the dot
  std::string Description;  // "MP3 Music File" or "Ipod / ITunes AAC M4A File"
};

// What a file says about its contents. The strings hold the file's own bytes:
// no character conversion, no trimming, zero bytes kept (an ID3v1 field is
// always 30 bytes long, its filling included).
struct Tmusicinfo {
  std::string Title;
  std::string Artist;
  std::string Album;
};

struct TFileFound {
  TFileType FileType;
  Tmusicinfo MusicInfo;
  uint32_t FileSize = 0;  // walked length in bytes
  int64_t StartByte = 0;  // byte offset on the volume, a whole number of sectors
  // How long the music plays, in seconds, as the walk measured it (an MP3's
  // frames, an MPEG-4 file's movie header); 0 when unknown.
  double Duration = 0;
};

// The files of one scan, in the order found (StartByte strictly increasing).
using TRecoveredFiles = std::vector<TFileFound>;

// How far a recogniser looks ahead from a candidate offset, and the size the
// scanner builds its disk buffer with (the window then holds twice the whole
// sectors in it). 21,428 sectors and 384 bytes of 512-byte sectors.
inline constexpr uint32_t ScanWindowSize = 10971520;  // 0xA76980

// A recogniser reports a file only when its walked length is greater than this.
inline constexpr uint32_t MinFoundSize = 1048576;  // 0x100000

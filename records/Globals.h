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
  // The texts were decoded to UTF-8 (from ID3v2 frames, by the thorough
  // search) rather than kept as the file's own bytes.
  bool Utf8 = false;
};

// A piece of a file on the volume: a file rebuilt from pieces has them in order.
struct TFragment {
  int64_t StartByte = 0;
  uint64_t Length = 0;
  bool operator==(const TFragment&) const = default;
};

// What the thorough search says of a file: whole as it lies (every byte up
// to its recorded or walked end checked), rebuilt from pieces (every join
// checked), partial (what is there of a file whose rest is missing or does
// not check), or unchecked (a kind whose contents nothing can check, such as
// PCM, or a codec no check is made for).
enum class TFoundStatus { Whole, Rebuilt, Partial, Unchecked };

struct TFileFound {
  TFileType FileType;
  Tmusicinfo MusicInfo;
  uint32_t FileSize = 0;  // walked length in bytes
  // Byte offset on the volume: a whole number of sectors, but for the rest
  // of a song found inside a cluster, which begins at one of its frames.
  int64_t StartByte = 0;
  // How long the music plays, in seconds, as the walk measured it (an MP3's
  // frames, an MPEG-4 file's movie header); 0 when unknown.
  double Duration = 0;
  // The thorough search's word on the file, and its pieces when it was
  // rebuilt; none means the one run from StartByte, FileSize bytes long.
  TFoundStatus Status = TFoundStatus::Whole;
  // What the status leaves out, in a few words: "head missing", "tail
  // missing", "PCM cannot be checked"; empty when there is nothing to add.
  std::string Note;
  std::vector<TFragment> Fragments;
  // Every byte's place in the file was proved by the file's own structure (a
  // checksum over the music, every sample's start): no other file's piece
  // lies inside it. The thorough search's rejoining relies on it.
  bool Proved = false;
};

// The note of a part of a song found without its first bytes.
inline constexpr const char* HeadMissing = "head missing";

// The runs of the volume a found file's bytes come from, in order.
inline std::vector<TFragment> Pieces(const TFileFound& Found) {
  if (!Found.Fragments.empty()) return Found.Fragments;
  return {TFragment{Found.StartByte, Found.FileSize}};
}

// The files of one scan, in the order found (StartByte strictly increasing).
using TRecoveredFiles = std::vector<TFileFound>;

// How far a recogniser looks ahead from a candidate offset, and the size the
// scanner builds its disk buffer with (the window then holds twice the whole
// sectors in it). 21,428 sectors and 384 bytes of 512-byte sectors.
inline constexpr uint32_t ScanWindowSize = 10971520;  // 0xA76980

// A recogniser reports a file only when its walked length is greater than this.
inline constexpr uint32_t MinFoundSize = 1048576;  // 0x100000

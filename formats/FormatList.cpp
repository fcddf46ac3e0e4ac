/*
 * Holds the table of known file kinds and answers lookups in it. Each row pairs a kind's names
 * with functions that build its recognisers, so a caller picks a row and calls them with its disk
 * buffer. Rows are handed out by pointer or span and stay owned by the table.
 */
#include "FormatList.h"

#include <array>
#include <cctype>

#include "FlacThorough.h"
#include "Mp3Thorough.h"
#include "Mp4Thorough.h"
#include "OggThorough.h"
#include "WavThorough.h"
#include "WmaThorough.h"
#include "checkmp3.h"
#include "checkmp4.h"

namespace {

// Each call builds a new recogniser on the caller's buffer, which must outlive it.
template <typename T>
std::unique_ptr<TRecogniser> Standard(TDiskBuffer& Buffer) {
  return std::make_unique<T>(Buffer);
}

template <typename T>
std::unique_ptr<TSectorRecogniser> Thorough(TDiskBuffer& Buffer) {
  return std::make_unique<T>(Buffer);
}

// MP3 is asked first; MPEG-4 audio only when MP3 says no. The kinds only
// the thorough search knows come behind (FLAC behind MP3 for "ID3").
const std::array<TFormat, 6> List{{
    {"mp3", {"MP3", "MP3 Music File"}, {}, Standard<TCheckmp3>, Thorough<TThoroughMp3>},
    {"m4a", {"M4A", "Ipod / ITunes AAC M4A File"}, {}, Standard<TCheckmp4>, Thorough<TThoroughMp4>},
    {"flac", {"FLAC", "FLAC Audio File"}, {}, nullptr, Thorough<TThoroughFlac>},
    {"ogg", {"OGG", "Ogg Vorbis Audio File"}, {"OPUS", "OGA"}, nullptr, Thorough<TThoroughOgg>},
    {"wav", {"WAV", "WAV Audio File"}, {}, nullptr, Thorough<TThoroughWav>},
    {"wma", {"WMA", "Windows Media Audio File"}, {}, nullptr, Thorough<TThoroughWma>},
}};

}  // namespace

std::span<const TFormat> Formats() { return List; }

const TFormat* FormatByExtension(const std::string& Extension) {
  for (const TFormat& format : List) {
    // Case matters here: "MP3" matches and "mp3" does not.
    if (Extension == format.Type.Extension) return &format;
    // Unused slots are null, and a string must not be compared with a null pointer.
    for (const char* more : format.MoreExtensions)
      if (more != nullptr && Extension == more) return &format;
  }
  return nullptr;
}

const TFormat* FormatByKind(std::string Kind) {
  for (char& c : Kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const TFormat& format : List)
    if (Kind == format.Kind) return &format;
  return nullptr;
}

std::string KindNames(bool ThoroughOnly, const std::string& Separator) {
  std::string names;
  for (const TFormat& format : List) {
    // A null MakeStandard marks a kind only the thorough search knows: false gives mp3 and m4a,
    // true gives flac, ogg, wav and wma.
    if ((format.MakeStandard == nullptr) != ThoroughOnly) continue;
    if (!names.empty()) names += Separator;
    names += format.Kind;
  }
  return names;
}

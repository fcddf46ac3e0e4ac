#include "FormatList.h"

#include <array>

#include "Mp3Thorough.h"
#include "Mp4Thorough.h"
#include "checkmp3.h"
#include "checkmp4.h"

namespace {

template <typename T>
std::unique_ptr<TRecogniser> Standard(TDiskBuffer& Buffer) {
  return std::make_unique<T>(Buffer);
}

template <typename T>
std::unique_ptr<TSectorRecogniser> Thorough(TDiskBuffer& Buffer) {
  return std::make_unique<T>(Buffer);
}

// MP3 is asked first; MPEG-4 audio only when MP3 says no.
const std::array<TFormat, 2> List{{
    {"mp3", {"MP3", "MP3 Music File"}, Standard<TCheckmp3>, Thorough<TThoroughMp3>},
    {"m4a", {"M4A", "Ipod / ITunes AAC M4A File"}, Standard<TCheckmp4>, Thorough<TThoroughMp4>},
}};

}  // namespace

std::span<const TFormat> Formats() { return List; }

const TFormat* FormatByExtension(const std::string& Extension) {
  for (const TFormat& format : List)
    if (Extension == format.Type.Extension) return &format;
  return nullptr;
}

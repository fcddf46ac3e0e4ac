// The kinds of file Melodrift recognises, in the order the scan asks about
// them at a sector start: the one place that names them. Adding a kind is a
// folder of its own under formats/ and a row here.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>

#include "DiskBuffer.h"
#include "Recogniser.h"
#include "SectorRecogniser.h"

struct TFormat {
  const char* Kind;         // as the user names it (--kind): "mp3"
  TFileType Type;           // Extension and Description of its files
  // Other extensions its files are given (Ogg's ".opus"), none where empty.
  std::array<const char*, 2> MoreExtensions{};
  // The standard search's recogniser; none for kinds only the thorough
  // search knows.
  std::unique_ptr<TRecogniser> (*MakeStandard)(TDiskBuffer& Buffer);
  std::unique_ptr<TSectorRecogniser> (*MakeThorough)(TDiskBuffer& Buffer);
};

std::span<const TFormat> Formats();

// The format whose files have this extension ("MP3"), or none.
const TFormat* FormatByExtension(const std::string& Extension);
// The format the user names ("mp3", "FLAC"), or none.
const TFormat* FormatByKind(std::string Kind);
// The kinds' names, each behind Separator: the standard search's, or those
// only the thorough search knows.
std::string KindNames(bool ThoroughOnly, const std::string& Separator);

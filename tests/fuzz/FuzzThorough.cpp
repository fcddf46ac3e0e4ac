// The whole thorough search, both passes, over a fuzzed volume, with the
// files it reports checked against the rules every found file keeps.
#include <algorithm>

#include "FormatList.h"
#include "FuzzVolume.h"
#include "MemoryVolume.h"
#include "ScanHardDisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Volumes of a few MiB: room for a crafted unit repeated thousands of times
  // (a torn head every KiB, a box at every sector) and for songs split apart.
  TFuzzVolume fuzzed = MakeFuzzVolume(Data, Size, 4u << 20);
  if (fuzzed.Bytes.empty()) return 0;
  const uint32_t sectorSize = fuzzed.SectorSize;
  const auto volumeBytes = static_cast<int64_t>(fuzzed.Bytes.size() / sectorSize * sectorSize);
  TNoProgressBar bar;
  TNoFoundList list;
  TScanHardDisk scanner(std::make_unique<TMemoryVolume>(std::move(fuzzed.Bytes), sectorSize), bar, list,
                        fuzzed.Options);
  scanner.SetTraceOutput(nullptr);
  scanner.SetMode(TScanMode::Thorough);
  scanner.RunScan();
  int64_t previous = 0;
  for (const TFileFound& found : scanner.GetRecoveredFiles()) {
    Require(found.StartByte > previous && found.StartByte % sectorSize == 0);
    previous = found.StartByte;
    Require(FormatByExtension(found.FileType.Extension) != nullptr);
    uint64_t total = 0;
    for (const TFragment& piece : Pieces(found)) {
      Require(piece.StartByte >= 0 && piece.Length > 0);
      Require(piece.StartByte + static_cast<int64_t>(piece.Length) <= volumeBytes);
      total += piece.Length;
    }
    Require(total == found.FileSize);
    // Rebuilt files come in pieces; pieces are a rebuilt file's, or a partial
    // one's (a stream joined whose own head is missing).
    if (found.Status == TFoundStatus::Rebuilt) Require(found.Fragments.size() >= 2);
    if (found.Fragments.size() >= 2)
      Require(found.Status == TFoundStatus::Rebuilt || found.Status == TFoundStatus::Partial);
    for (const std::string* text : {&found.MusicInfo.Title, &found.MusicInfo.Artist, &found.MusicInfo.Album})
      Require(text->size() <= 4096 * 4);
  }
  return 0;
}

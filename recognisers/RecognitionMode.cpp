#include "RecognitionMode.h"

#include <cstring>

#include "AllocationGrid.h"
#include "Reassembly.h"
#include "RecogniserList.h"
#include "ThoroughMp3.h"
#include "ThoroughMp4.h"
#include "ThoroughSearch.h"

namespace {

class TStandardMode : public TRecognitionMode {
 public:
  explicit TStandardMode(TDiskBuffer& Buffer) { FRecognisers = MakeRecognisers(Buffer); }
};

class TThoroughMode : public TRecognitionMode {
 public:
  explicit TThoroughMode(TDiskBuffer& Buffer) : FBuffer(Buffer) {
    // MP3 first, MPEG-4 audio when MP3 says no, as in the standard mode.
    FRecognisers.push_back(std::make_unique<TThoroughMp3>(Buffer, FFinds));
    FRecognisers.push_back(std::make_unique<TThoroughMp4>(Buffer, FFinds));
  }

  bool ExaminesSectors() const override { return true; }

  // Where a moov box type lies, for torn files whose moov came last (R14.2):
  // the volume is searched once, a piece at a time, ahead of the scan.
  void Examine(int64_t Offset) override {
    if (Offset < FSearchedTo) return;
    const TByteView piece = FBuffer.View(SearchPiece + 3, Offset);
    const uint8_t* data = piece.Data();
    const size_t held = piece.Held();
    for (size_t at = 4; at + 4 <= held;) {
      const void* m = std::memchr(data + at, 'm', held - at - 3);
      if (m == nullptr) break;
      at = static_cast<size_t>(static_cast<const uint8_t*>(m) - data);
      if (std::memcmp(data + at, "moov", 4) == 0 && FFinds.MoviesSeen.size() < TThoroughFinds::MostMoviesSeen) {
        const uint32_t size = uint32_t{data[at - 4]} << 24 | uint32_t{data[at - 3]} << 16 |
                              uint32_t{data[at - 2]} << 8 | data[at - 1];
        if (size >= 16 && size <= (64u << 20)) FFinds.MoviesSeen.push_back(Offset + static_cast<int64_t>(at) - 4);
      }
      ++at;
    }
    FSearchedTo = Offset + SearchPiece;
  }

  TRecoveredFiles Finish(const TRecoveredFiles& Listed) override {
    const TAllocationGrid grid(FBuffer);
    TReassembly reassembly(FBuffer, grid, FFinds);
    return reassembly.Run(Listed);
  }

 private:
  static constexpr uint32_t SearchPiece = 1u << 20;
  TDiskBuffer& FBuffer;
  TThoroughFinds FFinds;
  int64_t FSearchedTo = 0;
};

}  // namespace

std::unique_ptr<TRecognitionMode> MakeStandardMode(TDiskBuffer& Buffer) { return std::make_unique<TStandardMode>(Buffer); }

std::unique_ptr<TRecognitionMode> MakeThoroughMode(TDiskBuffer& Buffer) { return std::make_unique<TThoroughMode>(Buffer); }

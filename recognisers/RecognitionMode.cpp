#include "RecognitionMode.h"

#include <cstring>

#include "AllocationGrid.h"
#include "Reassembly.h"
#include "RecogniserList.h"
#include "ThoroughMp3.h"
#include "ThoroughMp4.h"
#include "ThoroughSearch.h"

namespace {

// Where "moov" next lies in Data[From, Size), or Size. Sixteen places at a
// time are tested for an 'm' with a 'v' three bytes on, which random bytes
// give once in 65,536 places (a search for 'm' alone stops every 256).
size_t NextMoovType(const uint8_t* Data, size_t Size, size_t From) {
  using TBytes = uint8_t __attribute__((vector_size(16)));
  size_t at = From;
  for (; at + 3 + sizeof(TBytes) <= Size; at += sizeof(TBytes)) {
    TBytes first, fourth;
    std::memcpy(&first, Data + at, sizeof first);
    std::memcpy(&fourth, Data + at + 3, sizeof fourth);
    const auto hits = (first == 'm') & (fourth == 'v');
    uint64_t halves[2];
    std::memcpy(halves, &hits, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    for (size_t i = 0; i < sizeof(TBytes); ++i)
      if (std::memcmp(Data + at + i, "moov", 4) == 0) return at + i;
  }
  for (; at + 4 <= Size; ++at)
    if (std::memcmp(Data + at, "moov", 4) == 0) return at;
  return Size;
}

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
      at = NextMoovType(data, held, at);
      if (at + 4 > held) break;
      if (FFinds.MoviesSeen.size() < TThoroughFinds::MostMoviesSeen) {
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

// Micro-benchmarks: the per-sector first tests, one walk over a real song, and
// a scan over memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "MemoryVolume.h"
#include "ScanHardDisk.h"
#include "checkmp3.h"
#include "checkmp4.h"

namespace {

std::vector<uint8_t> SongBytes(const char* Name) {
  const char* folder = std::getenv("MELODRIFT_SONGS");
  std::ifstream in(std::string(folder != nullptr ? folder : "build/songs") + "/" + Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Noise(size_t Length) {
  std::vector<uint8_t> bytes(Length);
  uint64_t state = 88172645463325252ull;
  for (auto& b : bytes) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    b = static_cast<uint8_t>(state);
  }
  return bytes;
}

// A volume over bytes held elsewhere, so a benchmark's loop copies nothing.
class TBorrowedVolume : public TVolume {
 public:
  explicit TBorrowedVolume(const std::vector<uint8_t>& Bytes) : FBytes(Bytes) {}
  TDiskGeometry Geometry() override { return {512, FBytes.size()}; }
  bool ReadSectors(uint64_t First, uint64_t Count, uint8_t* Dest) override {
    std::memcpy(Dest, FBytes.data() + First * 512, Count * 512);
    return true;
  }
  std::string Name() const override { return "borrowed"; }

 private:
  const std::vector<uint8_t>& FBytes;
};

// The first tests and the walks are measured on a window already held (no
// read-ahead), so that they measure the examination, not the reading.
constexpr TBufferOptions WindowHeld{true, false};

// The first test alone at every sector start of an erased area (no candidates).
template <typename T>
void FirstTests(benchmark::State& State) {
  TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::vector<uint8_t>(32 << 20, 0), 512), ScanWindowSize,
                     WindowHeld);
  T recogniser(buffer);
  const int64_t sectors = buffer.TotalSectors();
  for (auto _ : State) {
    int hits = 0;
    for (int64_t s = 1; s < 40000; ++s) hits += recogniser.CheckSector(s * 512);
    benchmark::DoNotOptimize(hits);
  }
  State.SetItemsProcessed(State.iterations() * 39999);
  (void)sectors;
}
BENCHMARK(FirstTests<TCheckmp3>)->Name("FirstTest/MP3");
BENCHMARK(FirstTests<TCheckmp4>)->Name("FirstTest/MP4");

template <typename T>
void WalkSong(benchmark::State& State, const char* Song) {
  std::vector<uint8_t> image(4096, 0);
  const std::vector<uint8_t> song = SongBytes(Song);
  image.insert(image.end(), song.begin(), song.end());
  image.resize(image.size() / 512 * 512 + 512);
  TDiskBuffer buffer(std::make_unique<TMemoryVolume>(image, 512), ScanWindowSize, WindowHeld);
  T recogniser(buffer);
  for (auto _ : State) benchmark::DoNotOptimize(recogniser.CheckSector(4096));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(song.size()));
}
void WalkMp3(benchmark::State& State) { WalkSong<TCheckmp3>(State, "mpeg1-128k-id3v1.mp3"); }
void WalkM4a(benchmark::State& State) { WalkSong<TCheckmp4>(State, "moov-last.m4a"); }
BENCHMARK(WalkMp3)->Name("Walk/MP3");
BENCHMARK(WalkM4a)->Name("Walk/M4A");

// A whole scan of 256 MiB of noise held in memory, read ahead (0) or plainly
// a window at a time (1).
void ScanNoise(benchmark::State& State) {
  static const std::vector<uint8_t> noise = Noise(256 << 20);
  const TBufferOptions options = State.range(0) == 0 ? TBufferOptions{} : TBufferOptions{false, false};
  for (auto _ : State) {
    TNoProgressBar bar;
    TNoFoundList list;
    TScanHardDisk scanner(std::make_unique<TBorrowedVolume>(noise), bar, list, options);
    scanner.SetTraceOutput(nullptr);
    scanner.RunScan();
    benchmark::DoNotOptimize(scanner.GetRecoveredFiles().size());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(noise.size()));
}
BENCHMARK(ScanNoise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

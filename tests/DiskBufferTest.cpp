#include <gtest/gtest.h>

#include <random>

#include "DiskBuffer.h"
#include "Globals.h"
#include "TestVolumes.h"
#include "UnreadableMap.h"

namespace {

constexpr uint32_t Full512 = 42856;  // sectors in a full window of 512-byte sectors

// A buffer over a patterned volume, with the volume kept in sight.
struct TPatternedBuffer {
  TMemoryVolume* Volume;
  TDiskBuffer Buffer;
  TPatternedBuffer(uint64_t Sectors, uint32_t SectorSize = 512, uint32_t WindowSize = ScanWindowSize,
                   TBufferOptions Options = {})
      : TPatternedBuffer(MakeVolume(Pattern(Sectors * SectorSize), SectorSize), WindowSize, Options) {}

 private:
  TPatternedBuffer(TObservedVolume V, uint32_t WindowSize, TBufferOptions Options)
      : Volume(V.Volume), Buffer(std::move(V.Owned), WindowSize, Options) {}
};

void ExpectVolumeBytes(const TBuffData& Bytes, int64_t Offset, uint64_t VolumeBytes) {
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const uint64_t at = static_cast<uint64_t>(Offset) + i;
    const uint8_t expected = at < VolumeBytes ? PatternByte(at) : 0;
    if (Bytes[i] != expected) {
      ADD_FAILURE() << "byte " << i << " of a request at " << Offset << " is " << int(Bytes[i]) << ", not "
                    << int(expected);
      return;
    }
  }
}

TEST(DiskBuffer, FirstWindowStartsAtSectorOne) {
  TPatternedBuffer small(1000);
  EXPECT_EQ(small.Buffer.WindowStart(), 1);
  EXPECT_EQ(small.Buffer.WindowCount(), 999);
  TPatternedBuffer large(Full512 + 100);
  EXPECT_EQ(large.Buffer.WindowCount(), Full512);
  EXPECT_EQ(large.Buffer.WindowLoads(), 1u);
}

TEST(DiskBuffer, WindowLengthsFollowTheSectorSize) {
  const std::vector<std::pair<uint32_t, int64_t>> cases{{512, 42856}, {1024, 21428}, {2048, 10714}, {4096, 5356}};
  for (const auto& [sectorSize, length] : cases) {
    TPatternedBuffer b(length + 10, sectorSize);
    EXPECT_EQ(b.Buffer.WindowCount(), length) << sectorSize;
  }
}

// Requests at the window's edges: which are served from the window, and
// where a load puts the new window.
TEST(DiskBuffer, RequestsAtTheWindowsEdges) {
  struct TCase {
    const char* Name;
    uint32_t Count;
    int64_t Sector;  // relative to the window's start w = 1
    int64_t ByteInSector;
    bool Loads;
    int64_t NewStart;  // relative to w, when it loads
  };
  const std::vector<TCase> cases{
      {"4 bytes in the last sector", 4, Full512 - 1, 0, false, 0},
      {"4 bytes behind the window", 4, Full512, 0, true, Full512},
      {"a scan window in the first half", ScanWindowSize, 21427, 0, false, 0},
      {"a scan window in the second half", ScanWindowSize, 21428, 0, true, 21428},
      {"ending on the window's last byte", 512, Full512 - 1, 0, false, 0},
      {"one byte past the window's last", 512, Full512 - 1, 1, true, Full512 - 1},
      {"one sector before the window", 4, -1, 0, true, -1},
  };
  for (const auto& c : cases) {
    TPatternedBuffer b(3 * Full512);
    const int64_t w = b.Buffer.WindowStart();
    const int64_t offset = (w + c.Sector) * 512 + c.ByteInSector;
    const TBuffData bytes = b.Buffer.GetBytes(c.Count, offset);
    EXPECT_EQ(b.Buffer.WindowLoads(), c.Loads ? 2u : 1u) << c.Name;
    if (c.Loads) {
      EXPECT_EQ(b.Buffer.WindowStart(), w + c.NewStart) << c.Name;
    }
    ExpectVolumeBytes(bytes, offset, 3 * Full512 * 512);
  }
}

TEST(DiskBuffer, NearTheVolumesEnd) {
  TPatternedBuffer b(1000);
  // A window loaded at sector 990 holds the last 10 sectors.
  b.Buffer.GetBytes(ScanWindowSize, 990 * 512);
  EXPECT_EQ(b.Buffer.WindowStart(), 990);
  EXPECT_EQ(b.Buffer.WindowCount(), 10);
  const uint64_t loads = b.Buffer.WindowLoads();
  ExpectVolumeBytes(b.Buffer.GetBytes(12, 999 * 512), 999 * 512, 1000 * 512);
  EXPECT_EQ(b.Buffer.WindowLoads(), loads);

  const TBuffData tail = b.Buffer.GetBytes(ScanWindowSize, 995 * 512);
  EXPECT_EQ(b.Buffer.WindowStart(), 995);
  EXPECT_EQ(b.Buffer.WindowCount(), 5);
  ASSERT_EQ(tail.size(), ScanWindowSize);
  ExpectVolumeBytes(tail, 995 * 512, 1000 * 512);  // 2,560 bytes of the volume, then zeros
  EXPECT_EQ(tail[2559], PatternByte(999 * 512 + 511));
  EXPECT_EQ(tail[2560], 0);
  b.Buffer.GetBytes(ScanWindowSize, 995 * 512);  // reaches behind the end: loads again
  EXPECT_EQ(b.Buffer.WindowLoads(), loads + 2);

  const TBuffData behind = b.Buffer.GetBytes(100, 1000 * 512 + 3);
  EXPECT_EQ(behind, TBuffData(100, 0));
}

TEST(DiskBuffer, OffsetInsideASectorAndCountZero) {
  TPatternedBuffer b(5000);
  const TBuffData bytes = b.Buffer.GetBytes(1000, 3000 * 512 + 77);
  ExpectVolumeBytes(bytes, 3000 * 512 + 77, 5000 * 512);
  const uint64_t loads = b.Buffer.WindowLoads();
  EXPECT_TRUE(b.Buffer.GetBytes(0, 4'000'000).empty());
  EXPECT_EQ(b.Buffer.WindowLoads(), loads);
}

TEST(DiskBuffer, APartialLastSectorIsNeverRead) {
  TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::vector<uint8_t>(4096, 0xAB), 512, 1'000'000'100),
                     ScanWindowSize);
  EXPECT_EQ(buffer.TotalSectors(), 1'953'125);
  EXPECT_EQ(buffer.GetBytes(200, 1'000'000'000), TBuffData(200, 0));
}

TEST(DiskBuffer, RequestsLongerThanAWindowGetTheVolumesBytesThroughout) {
  TPatternedBuffer b(200, 512, 10 * 512);  // 20-sector windows
  const TBuffData bytes = b.Buffer.GetBytes(150 * 512 + 100, 3 * 512 + 5);
  ASSERT_EQ(bytes.size(), 150u * 512 + 100);
  ExpectVolumeBytes(bytes, 3 * 512 + 5, 200 * 512);
  const TBuffData pastEnd = b.Buffer.GetBytes(100 * 512, 150 * 512);
  ExpectVolumeBytes(pastEnd, 150 * 512, 200 * 512);
}

TEST(DiskBuffer, AVolumeWithoutSectorSizeCannotBeBuilt) {
  try {
    TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::vector<uint8_t>(), 0), ScanWindowSize);
    FAIL() << "built a buffer over a volume with no sector size";
  } catch (const TVolumeError& error) {
    EXPECT_NE(std::string(error.what()).find("memory volume"), std::string::npos) << error.what();
  }
}

// The ways the buffer can read: read ahead on a second thread, keep the
// overlap of windows, or neither. None may change a byte it serves.
const std::vector<std::pair<const char*, TBufferOptions>> ReadModes{
    {"read ahead", {true, true}}, {"overlap kept", {true, false}}, {"plain", {false, false}}};

// A bad sector reads as zeros, and only that sector: its neighbours in the
// same window keep their bytes, and no stale bytes of an earlier window show.
TEST(DiskBuffer, UnreadableSectorsReadAsZerosAndOnlyThey) {
  for (const auto& [mode, options] : ReadModes) {
    TObservedVolume v = MakeVolume(Pattern(3 * Full512 * 512), 512);
    v.Volume->FailSector(Full512 + 500);
    TDiskBuffer buffer(std::move(v.Owned), ScanWindowSize, options);
    const int64_t at = (Full512 + 499) * 512;
    const TBuffData bytes = buffer.GetBytes(3 * 512, at);
    ExpectVolumeBytes(TBuffData(bytes.begin(), bytes.begin() + 512), at, UINT64_MAX);
    EXPECT_EQ(TBuffData(bytes.begin() + 512, bytes.begin() + 1024), TBuffData(512, 0)) << mode;
    ExpectVolumeBytes(TBuffData(bytes.begin() + 1024, bytes.end()), at + 1024, UINT64_MAX);
    buffer.Settle();
    EXPECT_EQ(buffer.UnreadableSectors(), 1u) << mode;
  }
}

// The window held after any sequence of requests is the one a plain read
// would give, in every read mode, and views give the same bytes as copies.
TEST(DiskBuffer, EveryReadModeServesTheBytesOfAPlainRead) {
  for (uint32_t sectorSize : {512u, 4096u}) {
    const uint64_t sectors = 3 * Full512 * 512 / sectorSize;
    const uint64_t volumeBytes = sectors * sectorSize;
    std::vector<std::unique_ptr<TPatternedBuffer>> buffers;
    for (const auto& mode : ReadModes)
      buffers.push_back(std::make_unique<TPatternedBuffer>(sectors, sectorSize, ScanWindowSize, mode.second));
    TPatternedBuffer& plain = *buffers.back();
    std::mt19937_64 random(sectorSize);
    for (int i = 0; i < 300; ++i) {
      // Mostly forward, as a scan goes, with jumps back and past the end.
      const int64_t offset = static_cast<int64_t>(random() % (volumeBytes + 4096));
      const uint32_t count = random() % 4 == 0 ? ScanWindowSize : static_cast<uint32_t>(random() % 5000);
      const TBuffData copied = plain.Buffer.GetBytes(count, offset);
      ExpectVolumeBytes(copied, offset, volumeBytes);
      for (size_t m = 0; m + 1 < buffers.size(); ++m) {
        const TByteView view = buffers[m]->Buffer.View(count, offset);
        TBuffData viewed(count);
        for (uint32_t k = 0; k < count; ++k) viewed[k] = view[k];
        ASSERT_EQ(viewed, copied) << ReadModes[m].first << ", request " << i << ": " << count << " bytes at "
                                  << offset;
        ASSERT_EQ(buffers[m]->Buffer.WindowStart(), plain.Buffer.WindowStart());
        ASSERT_EQ(buffers[m]->Buffer.WindowCount(), plain.Buffer.WindowCount());
      }
    }
    EXPECT_LT(buffers[1]->Volume->SectorsRead(), plain.Volume->SectorsRead());
  }
}

TEST(DiskBuffer, AWalkInTheSecondHalfReadsOnlyTheSectorsNotHeld) {
  TPatternedBuffer b(3 * Full512, 512, ScanWindowSize, {true, false});
  const uint64_t before = b.Volume->SectorsRead();
  b.Buffer.GetBytes(ScanWindowSize, 30000 * 512);  // window [1, 42857) moves to [30000, 72856)
  EXPECT_EQ(b.Volume->SectorsRead() - before, 30000u - 1);
}

// Read ahead, a forward scan reads no sector twice, however its requests
// step through the windows (sectors it jumps over before they are read ahead
// are not read at all), and reads them in long runs: a few per 4 MiB, where
// each read is a hand-off between the threads (pieces of a thirty-second of
// a window made thousands per GiB, each a wait and a wake).
TEST(DiskBuffer, ReadingAheadReadsNoSectorTwice) {
  const uint64_t sectors = 5 * Full512 + 77;
  TPatternedBuffer b(sectors);
  ASSERT_TRUE(b.Buffer.ReadsAhead());
  std::mt19937_64 random(7);
  for (int64_t sector = 1; sector < static_cast<int64_t>(sectors);) {
    const uint32_t count = random() % 8 == 0 ? ScanWindowSize : 4;
    const TBuffData bytes = b.Buffer.GetBytes(count, sector * 512);
    ExpectVolumeBytes(bytes, sector * 512, sectors * 512);
    sector += 1 + static_cast<int64_t>(random() % 3000);
  }
  b.Buffer.Settle();
  EXPECT_LE(b.Volume->SectorsRead(), sectors - 1);
  EXPECT_GT(b.Volume->SectorsRead(), (sectors - 1) / 2);
  EXPECT_LE(b.Volume->ReadCalls(), 2 * (sectors * 512 >> 22) + 4);
}

// Read aside, a block found all zeros is not read again, and its bytes stay
// what the volume holds; a block with a byte set is read each time, and so
// is a block with a sector that could not be read (zeros served for it say
// nothing).
TEST(DiskBuffer, BlocksReadAsideAsZerosAreNotReadAgain) {
  constexpr uint32_t Block = TDiskBuffer::BlankBlock;
  constexpr uint64_t SectorsPerBlock = Block / 512;
  std::vector<uint8_t> bytes = Pattern(16 * Block);
  std::fill(bytes.begin() + 2 * Block, bytes.begin() + 6 * Block, 0);   // blocks 2 to 5 empty
  bytes[4 * Block + 1000] = 1;                                          // but for a byte in block 4
  std::fill(bytes.begin() + 9 * Block, bytes.begin() + 11 * Block, 0);  // blocks 9 and 10 empty
  const std::vector<uint8_t> expected = bytes;
  TObservedVolume v = MakeVolume(std::move(bytes), 512);
  v.Volume->FailSector(10 * SectorsPerBlock + 3);
  TDiskBuffer buffer(std::move(v.Owned), ScanWindowSize, {false, false});
  std::vector<uint8_t> got(16 * Block);
  buffer.ReadAside(0, 9 * Block, got.data());
  buffer.ReadAside(9 * Block, 7 * Block, got.data() + 9 * Block);
  const uint64_t first = v.Volume->SectorsRead();
  std::fill(got.begin(), got.end(), 0xAA);
  buffer.ReadAside(0, 16 * Block, got.data());
  // All but blocks 2, 3, 5 and 9, and the bad sector, which never reads.
  EXPECT_EQ(v.Volume->SectorsRead() - first, 12 * SectorsPerBlock - 1);
  EXPECT_EQ(got, expected);
}

// A short run read aside that begins or ends inside a sector is read in one
// call, its sectors each once, and a sector that cannot be read is zeros in
// it alone; whole sectors and long runs are read as before.
TEST(DiskBuffer, AShortRunReadAsideTakesOneReadOfItsSectors) {
  struct TCase {
    int64_t Offset;
    uint32_t Count;
    uint64_t Calls;  // reads asked of the volume
  };
  const std::vector<TCase> cases{{100, 50, 1},         {300, 1000, 1},      {700, 4096 + 100, 1},
                                 {1024, 4096, 1},      {6000, 30000, 1},    {1000, 70000, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " bytes at " << c.Offset);
    TObservedVolume v = MakeVolume(Pattern(512 * 512), 512);
    v.Volume->FailSector(40);  // inside the runs from 6000 on
    TDiskBuffer buffer(std::move(v.Owned), ScanWindowSize, {false, false});
    const uint64_t calls = v.Volume->ReadCalls(), sectors = v.Volume->SectorsRead();
    std::vector<uint8_t> got(c.Count, 0xAA);
    buffer.ReadAside(c.Offset, c.Count, got.data());
    for (uint32_t i = 0; i < c.Count; ++i) {
      const uint64_t at = static_cast<uint64_t>(c.Offset) + i;
      ASSERT_EQ(got[i], at / 512 == 40 ? 0 : PatternByte(at)) << "byte " << at;
    }
    const uint64_t spanned = static_cast<uint64_t>((c.Offset + c.Count - 1) / 512 - c.Offset / 512 + 1);
    const bool failing = c.Offset <= 40 * 512 && c.Offset + c.Count > 40 * 512;
    if (!failing) EXPECT_EQ(v.Volume->ReadCalls() - calls, c.Calls);
    EXPECT_GE(v.Volume->SectorsRead() - sectors, spanned - (failing ? 1 : 0));
    EXPECT_LE(v.Volume->SectorsRead() - sectors, spanned + (failing ? spanned : 0));
  }
}

}  // namespace

// Which sectors could not be read, as the latest read of each found: runs
// join, a good read takes sectors out again, and past its limit of runs the
// map joins a run to the one before rather than grow (a file may then be
// called damaged when it is not, never the other way round).
TEST(UnreadableMap, KeepsRunsAsTheLatestReadsFoundThem) {
  TUnreadableMap map(4);
  map.MarkUnreadable(10, 5);   // 10..14
  map.MarkUnreadable(15, 5);   // joins: 10..19
  map.MarkUnreadable(30, 1);
  map.MarkUnreadable(0, 0);    // nothing
  EXPECT_EQ(map.Intervals(), 2u);
  EXPECT_EQ(map.CountIn(0, 100), 11u);
  EXPECT_EQ(map.CountIn(12, 3), 3u);
  EXPECT_EQ(map.CountIn(19, 11), 1u);
  EXPECT_EQ(map.CountIn(20, 10), 0u);
  map.MarkReadable(12, 2);     // splits 10..19 into 10..11 and 14..19
  EXPECT_EQ(map.CountIn(0, 100), 9u);
  EXPECT_EQ(map.Intervals(), 3u);
  map.MarkReadable(0, 1000);
  EXPECT_EQ(map.CountIn(0, 1000), 0u);
  EXPECT_EQ(map.Intervals(), 0u);

  for (int64_t s = 0; s < 20; s += 2) map.MarkUnreadable(s, 1);  // every other sector: 10 runs wanted
  EXPECT_LE(map.Intervals(), 4u);
  EXPECT_GE(map.CountIn(0, 20), 10u);  // never fewer than really failed
  for (int64_t s = 0; s < 20; s += 2) EXPECT_EQ(map.CountIn(s, 1), 1u) << s;
}

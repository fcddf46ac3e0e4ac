// Hostile values in every header field the thorough search reads: the scan
// ends, reads nothing out of range, allocates nothing for a declared count,
// and reports no false file. Also the CRC the LAME tag uses, and the
// allocation grid read from boot sectors.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "AllocationGrid.h"
#include "Crc16.h"
#include "Mp3Frames.h"
#include "RecordingView.h"
#include "ScanHardDisk.h"
#include "TestVolumes.h"

namespace {

constexpr uint32_t Sector = 512;
using TBytes = std::vector<uint8_t>;

void Big32(TBytes& To, uint32_t V) {
  for (int i = 3; i >= 0; --i) To.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
void Put32(TBytes& At, size_t Offset, uint32_t V) {
  for (int i = 0; i < 4; ++i) At[Offset + i] = static_cast<uint8_t>(V >> (8 * (3 - i)));
}
TBytes Str(const std::string& S) { return {S.begin(), S.end()}; }
TBytes Box(const std::string& Type, const TBytes& Payload) {
  TBytes box;
  Big32(box, static_cast<uint32_t>(8 + Payload.size()));
  for (char c : Type) box.push_back(static_cast<uint8_t>(c));
  box.insert(box.end(), Payload.begin(), Payload.end());
  return box;
}
TBytes operator+(TBytes A, const TBytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// A small AAC-LC stereo M4A, moov last: Samples samples of 300 bytes each
// beginning with a CPE of tag 0; where each field of its sample table lies.
struct TM4a {
  TBytes Bytes;
  size_t Stsz = 0, Stsc = 0, Stco = 0, Esds = 0, Moov = 0, Mdat = 0;
};

TM4a MakeM4a(uint32_t Samples = 4000) {
  TM4a m;
  const TBytes ftyp = Box("ftyp", Str("M4A ") + TBytes{0, 0, 2, 0} + Str("M4A isommp42"));
  TBytes media;
  std::mt19937 random(1);
  for (uint32_t i = 0; i < Samples; ++i) {
    media.push_back(0x21);  // CPE, element tag 0
    for (int k = 1; k < 300; ++k) media.push_back(static_cast<uint8_t>(random()));
  }
  m.Mdat = ftyp.size();
  const TBytes mdat = Box("mdat", media);
  const uint32_t firstSample = static_cast<uint32_t>(m.Mdat + 8);
  TBytes esdsBody{0, 0, 0, 0, 0x03, 25, 0, 1, 0, 0x04, 17, 0x40, 0x15, 0, 0, 0, 0, 1, 0xF4, 0, 0, 1, 0xF4, 0, 0x05, 2, 0x12, 0x10};
  const TBytes esds = Box("esds", esdsBody);
  TBytes entry{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0, 0, 0, 0, 0xAC, 0x44, 0, 0};
  const TBytes mp4a = Box("mp4a", entry + esds);
  const TBytes stsd = Box("stsd", TBytes{0, 0, 0, 0, 0, 0, 0, 1} + mp4a);
  TBytes stszBody{0, 0, 0, 0, 0, 0, 0, 0};
  Big32(stszBody, Samples);
  for (uint32_t i = 0; i < Samples; ++i) Big32(stszBody, 300);
  TBytes stscBody{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  Big32(stscBody, Samples);
  Big32(stscBody, 1);
  TBytes stcoBody{0, 0, 0, 0, 0, 0, 0, 1};
  Big32(stcoBody, firstSample);
  const TBytes stbl = Box("stbl", stsd + Box("stsz", stszBody) + Box("stsc", stscBody) + Box("stco", stcoBody));
  const TBytes hdlr = Box("hdlr", TBytes{0, 0, 0, 0, 0, 0, 0, 0} + Str("soun") + TBytes(13, 0));
  const TBytes trak = Box("trak", Box("mdia", hdlr + Box("minf", stbl)));
  TBytes mvhdBody(100, 0);
  Put32(mvhdBody, 12, 44100);
  Put32(mvhdBody, 16, Samples * 1024);
  const TBytes moov = Box("moov", Box("mvhd", mvhdBody) + trak);
  m.Bytes = ftyp + mdat + moov;
  m.Moov = ftyp.size() + mdat.size();
  // Where the fields lie, found by their types.
  auto find = [&](const char* Type) {
    const std::string bytes(m.Bytes.begin(), m.Bytes.end());
    return bytes.find(Type, m.Moov) - 4;
  };
  m.Stsz = find("stsz");
  m.Stsc = find("stsc");
  m.Stco = find("stco");
  m.Esds = find("esds");
  return m;
}

TRecoveredFiles Scan(const TBytes& File, TScanMode Mode = TScanMode::Thorough) {
  TBytes image(64 * Sector, 0);
  image.insert(image.end(), File.begin(), File.end());
  image.resize((image.size() / Sector + 64) * Sector, 0);
  TRecordingBar bar;
  TRecordingList list;
  TScanHardDisk scanner(std::make_unique<TMemoryVolume>(std::move(image), Sector), bar, list);
  scanner.SetTraceOutput(nullptr);
  scanner.SetMode(Mode);
  scanner.RunScan();
  return scanner.GetRecoveredFiles();
}

TEST(ThoroughHeaders, TheSyntheticM4aIsWholeToBeginWith) {
  const TM4a m = MakeM4a();
  const TRecoveredFiles files = Scan(m.Bytes);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].FileSize, m.Bytes.size());
  EXPECT_EQ(files[0].Status, TFoundStatus::Whole);
}

TEST(ThoroughHeaders, HostileMpeg4FieldsGiveNoFalseFile) {
  struct TCase {
    const char* Why;
    std::function<void(TM4a&)> Spoil;
  };
  const std::vector<TCase> cases{
      {"ftyp longer than 4 KiB", [](TM4a& m) { Put32(m.Bytes, 0, 4100); }},
      {"ftyp of 8 bytes", [](TM4a& m) { Put32(m.Bytes, 0, 8); }},
      {"mdat of 64-bit size all ones", [](TM4a& m) {
         Put32(m.Bytes, m.Mdat, 1);
       }},
      {"moov declared 100 MB", [](TM4a& m) { Put32(m.Bytes, m.Moov, 100 << 20); }},
      {"moov of size 0 (only an mdat may be)", [](TM4a& m) { Put32(m.Bytes, m.Moov, 0); }},
      {"2^32 - 1 samples in a small stsz", [](TM4a& m) { Put32(m.Bytes, m.Stsz + 16, 0xFFFFFFFF); }},
      {"a constant sample size of 2^32 - 1", [](TM4a& m) { Put32(m.Bytes, m.Stsz + 12, 0xFFFFFFFF); }},
      {"a sample of 2^32 - 1 bytes", [](TM4a& m) { Put32(m.Bytes, m.Stsz + 20 + 4 * 7, 0xFFFFFFFF); }},
      {"stsc's first chunk 0", [](TM4a& m) { Put32(m.Bytes, m.Stsc + 16, 0); }},
      {"stsc of 0 samples per chunk", [](TM4a& m) { Put32(m.Bytes, m.Stsc + 20, 0); }},
      {"2^32 - 1 stsc entries", [](TM4a& m) { Put32(m.Bytes, m.Stsc + 12, 0xFFFFFFFF); }},
      {"2^32 - 1 chunk offsets", [](TM4a& m) { Put32(m.Bytes, m.Stco + 12, 0xFFFFFFFF); }},
      {"a chunk outside the media", [](TM4a& m) { Put32(m.Bytes, m.Stco + 16, 0xFFFFFF00); }},
      {"samples of another kind than AAC's first elements", [](TM4a& m) {
         for (size_t i = 0; i < 4000; i += 3) m.Bytes[m.Mdat + 8 + i * 300] = 0xE0;
       }},
  };
  for (const TCase& c : cases) {
    TM4a m = MakeM4a();
    c.Spoil(m);
    for (const TFileFound& found : Scan(m.Bytes))
      EXPECT_NE(found.Status, TFoundStatus::Whole) << c.Why << ": found " << found.FileSize << " bytes";
  }
  // An esds whose descriptor lengths run away is not AAC: the file is
  // judged by where its samples lie alone, and is whole.
  TM4a runaway = MakeM4a();
  for (int i = 0; i < 4; ++i) runaway.Bytes[runaway.Esds + 13 + i] = 0xFF;
  const TRecoveredFiles files = Scan(runaway.Bytes);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].FileSize, runaway.Bytes.size());
}

// An MP3 stream of real-looking frames (128 kbit/s) behind hostile tags.
TBytes Frames(uint32_t Length = 1'200'000) { return Mp3Stream(Length); }

TBytes Id3v23(const TBytes& Body, uint32_t DeclaredSize) { return Id3v2Header(3, DeclaredSize) + Body; }

TEST(ThoroughHeaders, HostileId3AndTailTagsGiveNoFalseFileAndNoCrash) {
  const TBytes text = Str("TIT2");
  struct TCase {
    const char* Why;
    TBytes File;
    bool FromTheTag;  // whether a file is found from the tag's first byte
  };
  TBytes hugeFrame = text;
  Big32(hugeFrame, 0x7FFFFFFF);
  hugeFrame.insert(hugeFrame.end(), {0, 0, 1, 0xFF});  // UTF-16, a byte order mark cut short
  TBytes loneSurrogate = text;
  Big32(loneSurrogate, 5);
  loneSurrogate.insert(loneSurrogate.end(), {0, 0, 2, 0xD8, 0x00, 0x41});
  const TBytes apeHuge = Str("APETAGEX") + TBytes{0xD0, 0x07, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xA0} +
                         TBytes(8, 0);
  const TBytes lyricsOpen = Str("LYRICSBEGIN") + TBytes(2000, 'x') + Str("999999LYRICS200");
  const std::vector<TCase> cases{
      {"a size byte with its high bit set", Str("ID3") + TBytes{3, 0, 0, 0x80, 0, 0, 0} + Frames(), false},
      {"a tag declared 256 MB long", Id3v23({}, 0x0FFFFFFF) + Frames(), false},
      {"a text frame larger than its tag", Id3v23(hugeFrame, static_cast<uint32_t>(hugeFrame.size())) + Frames(), true},
      {"UTF-16BE with a lone surrogate", Id3v23(loneSurrogate, static_cast<uint32_t>(loneSurrogate.size())) + Frames(),
       true},
      {"an APE footer of size 2^32 - 1", Frames() + apeHuge, true},
      {"Lyrics3 whose length runs past the volume", Frames() + lyricsOpen, true},
  };
  for (const TCase& c : cases) {
    const TRecoveredFiles files = Scan(c.File);
    const bool fromTheTag = std::any_of(files.begin(), files.end(), [](const TFileFound& F) { return F.StartByte == 64 * 512; });
    EXPECT_EQ(fromTheTag, c.FromTheTag) << c.Why;
    for (const TFileFound& found : files) {
      EXPECT_LE(found.FileSize, c.File.size()) << c.Why;
      EXPECT_LE(found.MusicInfo.Title.size(), 4096u) << c.Why;
    }
  }
}

// A first frame recording lengths it does not have: the walk ends where the
// frames do, and nothing whole is claimed.
TEST(ThoroughHeaders, RecordedLengthsThatLieAreNotTrusted) {
  for (const uint32_t recorded : {0xFFFFFFFFu, 2'000'000u, 100u}) {
    TBytes stream = Frames(1'500'000);
    const size_t xing = 36;
    const TBytes info = Str("Info") + TBytes{0, 0, 0, 2};
    std::copy(info.begin(), info.end(), stream.begin() + xing);
    Put32(stream, xing + 8, recorded);
    const TRecoveredFiles files = Scan(stream);
    for (const TFileFound& found : files) {
      EXPECT_LE(found.FileSize, stream.size()) << recorded;
      if (recorded != 100) {
        EXPECT_EQ(found.Status, TFoundStatus::Partial) << recorded;  // torn, its tail not found
      }
    }
  }
}

// The folded forms (long runs, four or sixteen blocks a step) and the tables
// (short runs and tails) against the bit-by-bit definition, from a running
// CRC, in one piece and in two.
TEST(ThoroughHeaders, Crc16IsArcAndItsFastFormsAgree) {
  const TBytes check = Str("123456789");
  EXPECT_EQ(Crc16Update(0, check), 0xBB3D);  // CRC-16/ARC's check value
  std::mt19937 random(4);
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 63u, 255u, 256u, 257u, 271u, 319u, 320u, 1000u, 1023u, 1024u, 1044u, 1279u, 1280u, 1551u, 70001u}) {
    TBytes bytes(length + 1);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const std::span<const uint8_t> run(bytes.data() + 1, length);  // not 16-byte aligned
    const auto start = static_cast<uint16_t>(random());
    uint16_t slow = start;
    for (uint8_t b : run) {
      slow ^= b;
      for (int bit = 0; bit < 8; ++bit) slow = (slow & 1) ? static_cast<uint16_t>((slow >> 1) ^ 0xA001) : slow >> 1;
    }
    EXPECT_EQ(Crc16Update(start, run), slow) << length;
    const size_t half = length / 2 + 3 > length ? length : length / 2 + 3;
    EXPECT_EQ(Crc16Update(Crc16Update(start, run.first(half)), run.subspan(half)), slow) << length;
  }
}

// The grid: clusters from a FAT boot sector at sector 0 or in a partition;
// a boot sector with impossible values gives the sector grid.
TEST(ThoroughHeaders, TheAllocationGridComesFromBootSectors) {
  auto boot = [](uint16_t BytesPerSector, uint8_t PerCluster, uint16_t Reserved, uint8_t Fats, uint32_t FatSize) {
    TBytes sector(512, 0);
    sector[11] = static_cast<uint8_t>(BytesPerSector);
    sector[12] = static_cast<uint8_t>(BytesPerSector >> 8);
    sector[13] = PerCluster;
    sector[14] = static_cast<uint8_t>(Reserved);
    sector[15] = static_cast<uint8_t>(Reserved >> 8);
    sector[16] = Fats;
    for (int i = 0; i < 4; ++i) sector[36 + i] = static_cast<uint8_t>(FatSize >> (8 * i));
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
  };
  auto grid = [](TBytes Image) {
    Image.resize(64 << 20, 0);
    TDiskBuffer buffer(std::make_unique<TMemoryVolume>(std::move(Image), Sector), ScanWindowSize);
    return TAllocationGrid(buffer);
  };
  // FAT32, 8 sectors a cluster, 32 reserved sectors, two FATs of 1,000.
  const TAllocationGrid fat = grid(boot(512, 8, 32, 2, 1000));
  const int64_t data = (32 + 2000) * 512;
  EXPECT_EQ(fat.UnitAt(data + 100'000), 4096u);
  EXPECT_TRUE(fat.OnGrid(data + 3 * 4096));
  EXPECT_FALSE(fat.OnGrid(data + 3 * 4096 + 512));
  EXPECT_EQ(fat.NextAtOrAfter(data + 1), data + 4096);
  EXPECT_EQ(fat.UnitAt(512), 512u);  // before the data area: sectors
  // The same file system in an MBR's first partition, at sector 2048.
  TBytes mbr(512, 0);
  mbr[446 + 4] = 0x0C;
  mbr[446 + 8] = 0x00;
  mbr[446 + 9] = 0x08;  // 2048
  mbr[446 + 12] = 0x00;
  mbr[446 + 14] = 0x01;  // 65536 sectors
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  TBytes partitioned = mbr;
  partitioned.resize(2048 * 512, 0);
  const TBytes fatBoot = boot(512, 8, 32, 2, 1000);
  partitioned.insert(partitioned.end(), fatBoot.begin(), fatBoot.end());
  EXPECT_TRUE(grid(partitioned).OnGrid(2048 * 512 + data + 4096));
  EXPECT_EQ(grid(partitioned).UnitAt(2048 * 512 + data), 4096u);
  // Impossible values: the sector grid.
  for (const TBytes& bad : {boot(700, 8, 32, 2, 1000), boot(512, 3, 32, 2, 1000), boot(512, 8, 0, 2, 1000),
                            boot(512, 8, 32, 3, 1000), boot(512, 8, 32, 2, 0)})
    EXPECT_EQ(grid(bad).UnitAt(data + 100'000), 512u);
}

}  // namespace

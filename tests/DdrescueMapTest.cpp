// ddrescue's mapfiles: the areas not finished, merged; malformed files refused
// with the line that is wrong; and reads through a map failing over them.
#include <gtest/gtest.h>

#include "DdrescueMap.h"
#include "TestVolumes.h"

namespace {

using TAreas = std::vector<std::pair<uint64_t, uint64_t>>;

const std::string Head =
    "# Mapfile. Created by GNU ddrescue version 1.27\n"
    "# Command line: ddrescue -d /dev/sdb card.img card.map\n"
    "# current_pos  current_status  current_pass\n"
    "0x00120000     +               1\n"
    "#      pos        size  status\n";

TEST(DdrescueMap, UnfinishedAreasOfAGoodMap) {
  const TDdrescueMap map = ParseDdrescueMap(Head +
                                                "0x00000000  0x00100000  +\n"
                                                "0x00100000  0x00001000  -\n"
                                                "0x00101000  0x00000200  /\n"  // joins the area before
                                                "0x00101200  0x0000EE00  +\n"
                                                "1114112  4096  ?\n"            // decimal is read too
                                                "0x00111000  0x0000F000  *\r\n" // and CRLF lines
                                                "\n",
                                            "card.map");
  EXPECT_EQ(map.Unfinished, (TAreas{{0x100000, 0x101200}, {0x110000, 0x120000}}));
  EXPECT_EQ(map.Covered, 0x120000u);
  // A map whose first block is not at 0 leaves the bytes before it unread.
  EXPECT_EQ(ParseDdrescueMap(Head + "0x1000 0x1000 +\n", "m").Unfinished, (TAreas{{0, 0x1000}}));
}

TEST(DdrescueMap, MalformedMapsAreRefusedWithTheirLine) {
  struct TCase {
    std::string Text;
    std::string Error;
  };
  const std::vector<TCase> cases{
      {"", "line 0: no blocks"},
      {"# only comments\n", "line 1: no blocks"},
      {Head, "line 5: no blocks"},
      {"0x0 +\n0x0 0x10\n", "line 2: not a block line"},
      {"0x0\n", "line 1: not a ddrescue status line"},
      {"0x0 x 1\n", "line 1: not a ddrescue status line"},
      {"zz + 1\n", "line 1: not a ddrescue status line"},
      {Head + "0x0 0x100 !\n", "line 6: unknown block status '!'"},
      {Head + "0x0 0x100 ++\n", "line 6: unknown block status '++'"},
      {Head + "0x0 0x0 +\n", "line 6: a block of no size"},
      {Head + "-5 0x10 +\n", "line 6: not a block line"},
      {Head + "0x0 0x10zz +\n", "line 6: not a block line"},
      {Head + "0x0 0xFFFFFFFFFFFFFFFFFF +\n", "line 6: not a block line"},  // too large
      {Head + "0x10 0xFFFFFFFFFFFFFFFF +\n", "line 6: a block of no size or past any disk"},
      {Head + "0x0 0x100 +\n0x200 0x100 +\n", "line 7: this block does not begin where the one before it ends"},
      {Head + "0x0 0x100 +\n0x80 0x100 -\n", "line 7: this block does not begin"},
      {Head + "0x0 0x100 + extra\n", "line 6: not a block line"},
  };
  for (const TCase& c : cases) {
    try {
      ParseDdrescueMap(c.Text, "card.map");
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const TVolumeError& error) {
      EXPECT_NE(std::string(error.what()).find("mapfile card.map, " + c.Error), std::string::npos)
          << error.what() << " for " << c.Text;
    }
  }
}

// Reads that touch an unfinished area, or go behind the map, fail; the
// others read the image.
TEST(DdrescueMap, AMappedImageFailsReadsOverUnfinishedAreas) {
  const std::vector<uint8_t> bytes = Pattern(64 * 512);
  TMappedVolume volume(std::make_unique<TMemoryVolume>(bytes, 512),
                       ParseDdrescueMap(Head + "0 0x2000 +\n0x2000 0x100 -\n0x2100 0x5F00 +\n", "m"));
  std::vector<uint8_t> sector(4 * 512);
  EXPECT_TRUE(volume.ReadSectors(0, 4, sector.data()));
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin()));
  EXPECT_TRUE(volume.ReadSectors(12, 4, sector.data()));        // ends where the bad area begins
  EXPECT_FALSE(volume.ReadSectors(15, 2, sector.data()));       // reaches into it
  EXPECT_FALSE(volume.ReadSectors(16, 1, sector.data()));       // its only sector
  EXPECT_TRUE(volume.ReadSectors(17, 4, sector.data()));
  EXPECT_TRUE(volume.ReadSectors(60, 4, sector.data()));        // the map's last bytes
  // A rescue stopped before the device's end: the map runs on past the
  // image, untried there.
  TMappedVolume stopped(std::make_unique<TMemoryVolume>(bytes, 512),
                        ParseDdrescueMap(Head + "0 0x6000 +\n0x6000 0x100000 ?\n", "m"));
  EXPECT_TRUE(stopped.ReadSectors(47, 1, sector.data()));
  EXPECT_FALSE(stopped.ReadSectors(48, 1, sector.data()));
}

// A map made for another image would mark the wrong sectors: refused, with
// both sizes named.
TEST(DdrescueMap, AMapForAnotherImageIsRefused) {
  const std::vector<uint8_t> bytes = Pattern(64 * 512);
  const std::vector<std::string> maps{
      "0 0x1000 +\n",                                  // a smaller image's
      "0 0x80000 +\n",                                 // one 64 times larger
      "0 0x6000 +\n0x6000 0xFFFFFFFFFFFF0000 +\n",     // a finished block past any disk
      "0 0x7000 -\n0x7000 0x100000 +\n",              // untried here, but finished beyond
  };
  for (const std::string& map : maps) {
    try {
      TMappedVolume volume(std::make_unique<TMemoryVolume>(bytes, 512), ParseDdrescueMap(Head + map, "card.map"));
      ADD_FAILURE() << "taken: " << map;
    } catch (const TVolumeError& error) {
      EXPECT_NE(std::string(error.what()).find("mapfile card.map is for a device of "), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("holds 32768: it was made for another image"), std::string::npos)
          << error.what();
    }
  }
}

}  // namespace

// The checksums FLAC and Ogg protect their pieces with, against the check
// values of their catalogued forms ("123456789"), fed whole and in pieces of
// every length (the table steps eight bytes at a time where it can).
#include <gtest/gtest.h>

#include <string_view>

#include "Checksums.h"

namespace {

std::span<const uint8_t> Bytes(std::string_view Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()};
}

TEST(Checksums, MatchTheirCheckValuesWholeAndInPieces) {
  const auto check = Bytes("123456789");
  EXPECT_EQ(Crc8Update(0, check), 0xF4);          // CRC-8 (SMBUS)
  EXPECT_EQ(FlacCrc16Update(0, check), 0xFEE8);   // CRC-16/UMTS (BUYPASS)
  EXPECT_EQ(OggCrc32Update(0, check), 0x89A1897Fu);  // CRC-32/MPEG-2 without its initial ones and final xor
  const std::string_view text = "The checksum of a long run is the same whichever way it is cut up.";
  const uint32_t whole = OggCrc32Update(0, Bytes(text));
  const uint16_t whole16 = FlacCrc16Update(0, Bytes(text));
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(OggCrc32Update(OggCrc32Update(0, Bytes(text.substr(0, cut))), Bytes(text.substr(cut))), whole);
    EXPECT_EQ(FlacCrc16Update(FlacCrc16Update(0, Bytes(text.substr(0, cut))), Bytes(text.substr(cut))), whole16);
  }
}

// A CRC appended high byte first makes the CRC over both zero: how a FLAC
// frame's end is found.
TEST(Checksums, AnAppendedCrc16GivesZero) {
  std::vector<uint8_t> frame(Bytes("frame bytes of some length").begin(), Bytes("frame bytes of some length").end());
  const uint16_t crc = FlacCrc16Update(0, frame);
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<uint8_t>(crc));
  EXPECT_EQ(FlacCrc16Update(0, frame), 0);
}

}  // namespace

// The checksums FLAC and Ogg protect their pieces with, none of them
// reflected and none with a final xor: FLAC's CRC-8 of a frame header
// (polynomial 0x07) and CRC-16 of a frame (0x8005), Ogg's CRC-32 of a page
// (0x04C11DB7). Table-driven, eight bytes a step where the run is long.
// PNG's chunks carry the common reflected CRC-32 instead (ISO 3309), one
// byte a step: a cover picture is read once.
// Appending a CRC to what it covers (high byte first) gives a CRC of 0 over
// both: where a FLAC frame ends is where the running CRC-16 is 0.
#pragma once

#include <cstdint>
#include <span>

uint8_t Crc8Update(uint8_t Crc, std::span<const uint8_t> Bytes);
uint16_t FlacCrc16Update(uint16_t Crc, std::span<const uint8_t> Bytes);
uint32_t OggCrc32Update(uint32_t Crc, std::span<const uint8_t> Bytes);
// Reflected, starting from and ending with an xor of 0xFFFFFFFF: start at 0.
uint32_t PngCrc32Update(uint32_t Crc, std::span<const uint8_t> Bytes);

// CRC-16/ARC (polynomial 0x8005 reflected, initial value 0), the checksum of
// the LAME tag and of the music it describes: folded with carry-less
// multiplication where the processor has it, else table-driven, eight bytes a
// step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

uint16_t Crc16Update(uint16_t Crc, std::span<const uint8_t> Bytes);

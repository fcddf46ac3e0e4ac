// ID3v2 tags (ID3v2.2, 2.3 and 2.4 structure documents, §3.1 header and
// flags, §3.4 footer): the tag in front of an MP3 stream, appended ones, and
// the title, artist and album texts of its frames decoded to UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "Globals.h"
#include "Pictures.h"

struct TId3v2Tag {
  uint8_t Major = 0;   // 2, 3 or 4
  uint8_t Flags = 0;
  uint32_t Size = 0;   // the body's declared size (28 bits, syncsafe)
  uint64_t Length = 0; // header, body and (v2.4) footer
};

// The tag whose header is at At: "ID3", major version 2 to 4, revision not
// 0xFF, no undefined flag bits, four size bytes each below 0x80.
std::optional<TId3v2Tag> ReadId3v2(TFileBytes& Bytes, uint64_t At);

// TIT2, TPE1, TALB (v2.2: TT2, TP1, TAL) as UTF-8, Utf8 set; empty texts
// where a frame is missing or cannot be read.
Tmusicinfo ReadId3v2Texts(TFileBytes& Bytes, uint64_t At, const TId3v2Tag& Tag);

// Where the pictures of its APIC (v2.2: PIC) frames lie, as stored: not
// those of compressed, encrypted or unsynchronised frames.
std::vector<TPictureBytes> ReadId3v2Pictures(TFileBytes& Bytes, uint64_t At, const TId3v2Tag& Tag);

// A text frame's payload (its encoding byte first) as UTF-8: ISO-8859-1,
// UTF-16 with a byte order mark, UTF-16BE or UTF-8; the first of several
// values, invalid sequences as U+FFFD.
std::string DecodeId3Text(const std::string& Payload);

// Latin-1 bytes (an ID3v1 field) as UTF-8, up to the first zero byte.
std::string Latin1Text(const std::string& Bytes);
// UTF-16 bytes as UTF-8, up to the first zero unit; unpaired surrogates as
// U+FFFD (ID3v2 frames, ASF's descriptions).
std::string Utf16Text(const std::string& Bytes, bool BigEndian);

#pragma once

#include <cstdint>
#include <string>

#include "Globals.h"

// A found file's stored bytes as text to show: up to the first zero byte;
// ID3v1 bytes (MP3) read as Latin-1, MPEG-4 bytes (and texts already decoded,
// Utf8) as UTF-8 where valid and Latin-1 otherwise. The result is UTF-8.
std::string DisplayText(const std::string& Bytes, const TFileType& Kind, bool Utf8 = false);

// A found file's title, artist and album as text to show.
struct TMusicTexts {
  std::string Title, Artist, Album;
};
TMusicTexts MusicTexts(const TFileFound& Found);

// Lower-case hex of the bytes, two digits each.
std::string HexBytes(const std::string& Bytes);

// Text as it may be shown on a terminal or in a list: C0 controls, DEL and
// the line and paragraph separators (U+2028, U+2029) become spaces; C1
// controls (U+0080 to U+009F, which some terminals obey), the zero-width
// space (U+200B), the direction marks (U+200E, U+200F) and the
// bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066
// to U+2069) become the replacement character U+FFFD: nothing in a title
// breaks a row or hides from the eye.
std::string ShowableText(const std::string& Utf8);

// Whether the code point is one ShowableText replaces (JSON escapes them).
bool IsControlLike(uint32_t CodePoint);

// The code point of the UTF-8 sequence at Text[At] and its length in bytes;
// a byte that does not begin a valid sequence is its own length-1 "code
// point" with Valid false.
struct TCodePoint {
  uint32_t Value = 0;
  size_t Length = 1;
  bool Valid = false;
};
TCodePoint NextCodePoint(const std::string& Text, size_t At);

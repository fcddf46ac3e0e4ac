// An Ogg file (RFC 3533) as the thorough search walks it: pages, each
// "OggS", its flags, granule position, stream serial number, page sequence
// number and CRC-32, then its lacing table and the packets' bytes. A file
// opens with the first page of each of its logical streams (BOS), whose first
// packet names the codec (Vorbis, Opus, FLAC, Speex; Theora, VP8 and Dirac
// are video), and ends with the last page of each (EOS). Every page in
// between is followed by its serial and sequence number and checked by its
// CRC. A walk can be taken up again at the page it broke in: a torn file is
// continued there over other bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "FileBytes.h"
#include "Globals.h"

// A page header's fields.
struct TOggPage {
  uint8_t Flags = 0;  // 1 continued packet, 2 first page (BOS), 4 last page (EOS)
  uint64_t Granule = 0;
  uint32_t Serial = 0;
  uint32_t Sequence = 0;
  uint8_t Segments = 0;
  uint32_t BodyLength = 0;
  uint32_t HeaderLength() const { return 27u + Segments; }
  uint64_t Length() const { return HeaderLength() + uint64_t{BodyLength}; }
};

inline constexpr uint8_t OggContinued = 1, OggFirst = 2, OggLast = 4;
// The longest page: 255 segments of 255 bytes behind the longest header.
inline constexpr uint64_t LongestOggPage = 27 + 255 + 255 * 255;
// A page header holds its serial and sequence number in these bytes.
inline constexpr uint32_t OggNumbersEnd = 22;

enum class TOggCodec { Unknown, Vorbis, Opus, Flac, Speex, Video, Skeleton };

struct TOggStream {
  uint32_t Serial = 0;
  uint32_t NextSequence = 0;
  TOggCodec Codec = TOggCodec::Unknown;
  uint32_t Rate = 0;     // samples a second, as its granule positions count them
  uint64_t PreSkip = 0;  // Opus: samples before the first played one
  uint64_t Granule = 0;  // the last page's granule position
  bool Ended = false;
  bool Audio() const {
    return Codec == TOggCodec::Vorbis || Codec == TOggCodec::Opus || Codec == TOggCodec::Flac ||
           Codec == TOggCodec::Speex;
  }
};

struct TOggWalk {
  bool Opened = false;
  std::vector<TOggStream> Streams;
  uint64_t At = 0;  // where the next page begins
  uint64_t Pages = 0;
  bool Complete = false;  // every stream's last page reached, every page checked
  bool Interrupted = false;
  // Runs of unreadable sectors the pages were found again behind.
  int HolesBridged = 0;
  Tmusicinfo Texts;
  // The audio stream's packets seen whole, and the bytes of its second (the
  // comment header) gathered so far.
  uint64_t AudioPackets = 0;
  std::vector<uint8_t> Comment;
  bool HasVideo() const;
  const TOggStream* AudioStream() const;
  double Seconds() const;
};

// The page header at At: "OggS", version 0, known flags, its lacing table
// read. Nothing where none is.
std::optional<TOggPage> ReadOggPage(TFileBytes& Bytes, uint64_t At);
std::optional<TOggPage> ReadOggPage(std::span<const uint8_t> Header);
// Whether the page at At checks by its CRC-32.
bool OggPageChecks(TFileBytes& Bytes, uint64_t At, const TOggPage& Page);

// Opens the file at offset 0: its first pages (BOS), one per stream, each
// with its codec's identification packet, within Limit bytes.
TOggWalk OpenOgg(TFileBytes& Bytes, uint64_t Limit);

// Walks the pages from Walk.At on until every stream has ended, a page does
// not follow or check, Limit, or MostPages more. Stop, asked now and then,
// gives up.
void WalkOggPages(TFileBytes& Bytes, TOggWalk& Walk, uint64_t Limit, const std::function<bool()>& Stop = {},
                  uint64_t MostPages = UINT64_MAX);

// Whether a page header could be the next one of Walk: a stream's serial
// and the sequence number it waits for.
bool OggPageFollows(const TOggWalk& Walk, const TOggPage& Page);

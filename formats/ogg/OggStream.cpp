#include "OggStream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Checksums.h"
#include "MessagePump.h"
#include "Unreadable.h"
#include "VorbisComment.h"

namespace {

// Logical streams one file multiplexes, at most (a song has one; a video
// with a skeleton and a few tracks a handful).
constexpr size_t MostStreams = 16;
// The comment header is read this far: texts come first; a picture may
// follow them.
constexpr size_t LongestComment = 256 * 1024;
// The stop request is asked this often (pages).
constexpr uint64_t PagesBetweenStopChecks = 1024;

uint32_t Little32(std::span<const uint8_t> B, size_t At) {
  return uint32_t{B[At]} | uint32_t{B[At + 1]} << 8 | uint32_t{B[At + 2]} << 16 | uint32_t{B[At + 3]} << 24;
}

bool Starts(std::span<const uint8_t> Packet, std::string_view Magic) {
  return Packet.size() >= Magic.size() && std::memcmp(Packet.data(), Magic.data(), Magic.size()) == 0;
}

// A stream's codec from its identification packet's first bytes.
void Identify(TOggStream& Stream, std::span<const uint8_t> Packet) {
  using namespace std::string_view_literals;
  if (Starts(Packet, "\x01vorbis"sv) && Packet.size() >= 16) {
    Stream.Codec = TOggCodec::Vorbis;
    Stream.Rate = Little32(Packet, 12);
  } else if (Starts(Packet, "OpusHead"sv) && Packet.size() >= 19) {
    Stream.Codec = TOggCodec::Opus;
    Stream.Rate = 48000;  // Opus counts granules at 48 kHz whatever the input
    Stream.PreSkip = uint64_t{Packet[10]} | uint64_t{Packet[11]} << 8;
  } else if (Starts(Packet, "\x7F" "FLAC"sv) && Packet.size() >= 30 && Starts(Packet.subspan(9), "fLaC"sv)) {
    Stream.Codec = TOggCodec::Flac;
    // STREAMINFO's 20-bit sample rate, behind the mapping header, "fLaC" and
    // the block header.
    const size_t info = 9 + 4 + 4;
    Stream.Rate = uint32_t{Packet[info + 10]} << 12 | uint32_t{Packet[info + 11]} << 4 | Packet[info + 12] >> 4;
  } else if (Starts(Packet, "Speex   "sv) && Packet.size() >= 40) {
    Stream.Codec = TOggCodec::Speex;
    Stream.Rate = Little32(Packet, 36);
  } else if (Starts(Packet, "\x80theora"sv) || Starts(Packet, "OVP80"sv) || Starts(Packet, "BBCD"sv) ||
             Starts(Packet, "\x01video"sv) || Starts(Packet, "\x80" "daala"sv)) {
    Stream.Codec = TOggCodec::Video;
  } else if (Starts(Packet, "fishead"sv) || Starts(Packet, "fisbone"sv)) {
    Stream.Codec = TOggCodec::Skeleton;
  }
  if (Stream.Audio() && Stream.Rate == 0) Stream.Codec = TOggCodec::Unknown;
}

// The comment header's texts, behind its codec's own prefix.
Tmusicinfo CommentTexts(TOggCodec Codec, std::span<const uint8_t> Packet) {
  using namespace std::string_view_literals;
  if (Codec == TOggCodec::Vorbis && Starts(Packet, "\x03vorbis"sv)) return ReadVorbisComment(Packet.subspan(7));
  if (Codec == TOggCodec::Opus && Starts(Packet, "OpusTags"sv)) return ReadVorbisComment(Packet.subspan(8));
  // FLAC: a metadata block, VORBIS_COMMENT (type 4).
  if (Codec == TOggCodec::Flac && Packet.size() >= 4 && (Packet[0] & 0x7F) == 4) return ReadVorbisComment(Packet.subspan(4));
  if (Codec == TOggCodec::Speex) return ReadVorbisComment(Packet);
  return {};
}

TOggStream* StreamOf(TOggWalk& Walk, uint32_t Serial) {
  for (TOggStream& stream : Walk.Streams)
    if (stream.Serial == Serial) return &stream;
  return nullptr;
}

// The audio stream's packets in a page: counted as they end, and the second
// one's bytes gathered for its texts.
void GatherComment(TFileBytes& Bytes, uint64_t At, const TOggPage& Page, TOggWalk& Walk) {
  uint64_t body = At + Page.HeaderLength();
  for (uint8_t s = 0; s < Page.Segments && Walk.AudioPackets < 2; ++s) {
    const uint8_t lace = Bytes[At + 27 + s];
    if (Walk.AudioPackets == 1)
      for (uint8_t i = 0; i < lace && Walk.Comment.size() < LongestComment; ++i) Walk.Comment.push_back(Bytes[body + i]);
    body += lace;
    if (lace < 255 && ++Walk.AudioPackets == 2) Walk.Texts = CommentTexts(Walk.AudioStream()->Codec, Walk.Comment);
  }
}

}  // namespace

bool TOggWalk::HasVideo() const {
  return std::any_of(Streams.begin(), Streams.end(), [](const TOggStream& S) { return S.Codec == TOggCodec::Video; });
}

const TOggStream* TOggWalk::AudioStream() const {
  for (const TOggStream& stream : Streams)
    if (stream.Audio()) return &stream;
  return nullptr;
}

double TOggWalk::Seconds() const {
  const TOggStream* audio = AudioStream();
  if (audio == nullptr || audio->Rate == 0 || audio->Granule <= audio->PreSkip) return 0;
  return static_cast<double>(audio->Granule - audio->PreSkip) / audio->Rate;
}

std::optional<TOggPage> ReadOggPage(std::span<const uint8_t> Header) {
  if (Header.size() < 27 || !Starts(Header, "OggS") || Header[4] != 0 || Header[5] > 7) return std::nullopt;
  TOggPage page;
  page.Flags = Header[5];
  page.Granule = uint64_t{Little32(Header, 6)} | uint64_t{Little32(Header, 10)} << 32;
  page.Serial = Little32(Header, 14);
  page.Sequence = Little32(Header, 18);
  page.Segments = Header[26];
  return page;
}

std::optional<TOggPage> ReadOggPage(TFileBytes& Bytes, uint64_t At) {
  if (!Bytes.Matches(At, "OggS")) return std::nullopt;
  std::array<uint8_t, 27> header{};
  for (size_t i = 0; i < header.size(); ++i) header[i] = Bytes[At + i];
  auto page = ReadOggPage(header);
  if (!page) return std::nullopt;
  for (uint8_t s = 0; s < page->Segments; ++s) page->BodyLength += Bytes[At + 27 + s];
  // A page holds packet bytes, or ends one (a packet of 0 bytes as its last).
  if (page->Segments == 0 && !(page->Flags & OggLast)) return std::nullopt;
  return page;
}

bool OggPageChecks(TFileBytes& Bytes, uint64_t At, const TOggPage& Page) {
  const uint32_t stored = Bytes.LittleEndian32(At + 22);
  static constexpr std::array<uint8_t, 4> zeros{};
  uint32_t crc = 0;
  auto add = [&](uint64_t From, uint64_t To) {
    while (From < To) {
      const auto run = Bytes.Run(From, To - From);
      crc = OggCrc32Update(crc, run);
      From += run.size();
    }
  };
  add(At, At + 22);
  crc = OggCrc32Update(crc, zeros);
  add(At + 26, At + Page.Length());
  return crc == stored;
}

TOggWalk OpenOgg(TFileBytes& Bytes, uint64_t Limit) {
  TOggWalk walk;
  // The first pages, one for each stream: each holds its identification
  // packet alone.
  while (walk.Streams.size() < MostStreams) {
    const auto page = ReadOggPage(Bytes, walk.At);
    if (!page || !(page->Flags & OggFirst)) break;
    if (page->Sequence != 0 || (page->Flags & OggContinued) || page->Length() > Limit - std::min(Limit, walk.At) ||
        StreamOf(walk, page->Serial) != nullptr || !OggPageChecks(Bytes, walk.At, *page))
      return walk;
    TOggStream stream;
    stream.Serial = page->Serial;
    stream.NextSequence = 1;
    stream.Granule = page->Granule;
    stream.Ended = page->Flags & OggLast;
    std::vector<uint8_t> packet(std::min<uint32_t>(page->BodyLength, 64));
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = Bytes[walk.At + page->HeaderLength() + i];
    Identify(stream, packet);
    walk.Streams.push_back(stream);
    if (stream.Audio() && walk.AudioStream() == &walk.Streams.back()) walk.AudioPackets = 1;
    walk.At += page->Length();
    ++walk.Pages;
  }
  walk.Opened = !walk.Streams.empty();
  walk.Texts.Utf8 = true;
  return walk;
}

bool OggPageFollows(const TOggWalk& Walk, const TOggPage& Page) {
  for (const TOggStream& stream : Walk.Streams)
    if (stream.Serial == Page.Serial) return !stream.Ended && Page.Sequence == stream.NextSequence && !(Page.Flags & OggFirst);
  return false;
}

namespace {

// Where the pages, broken at Walk.At, go on behind a run of unreadable
// sectors in the page they broke in: the first page behind the run of one
// of the file's streams, numbered later than the one it awaits and checked
// by its CRC-32. The stream takes up its number.
bool FindPageBehindHole(TFileBytes& Bytes, TOggWalk& Walk, uint64_t Limit) {
  const TUnreadableRun hole = FindUnreadable(Bytes, Walk.At, LongestOggPage);
  if (!hole.Found()) return false;
  const uint64_t end = std::min(Limit, hole.To + LongestOggPage);
  for (uint64_t k = std::max(hole.To, Walk.At + 1); k + 27 <= end; ++k) {
    if (Bytes[k] != 'O' || !Bytes.Matches(k, "OggS")) continue;
    const auto page = ReadOggPage(Bytes, k);
    if (!page || page->Length() > Limit - k || (page->Flags & OggFirst)) continue;
    TOggStream* stream = StreamOf(Walk, page->Serial);
    if (stream == nullptr || stream->Ended || page->Sequence <= stream->NextSequence) continue;
    if (!OggPageChecks(Bytes, k, *page)) continue;
    stream->NextSequence = page->Sequence;
    Walk.At = k;
    ++Walk.HolesBridged;
    return true;
  }
  return false;
}

}  // namespace

void WalkOggPages(TFileBytes& Bytes, TOggWalk& Walk, uint64_t Limit, const std::function<bool()>& Stop,
                  uint64_t MostPages) {
  for (uint64_t walked = 0; walked < MostPages; ++walked) {
    if (std::all_of(Walk.Streams.begin(), Walk.Streams.end(), [](const TOggStream& S) { return S.Ended; })) {
      Walk.Complete = true;
      return;
    }
    const auto page = ReadOggPage(Bytes, Walk.At);
    if (!page || !OggPageFollows(Walk, *page) || page->Length() > Limit - std::min(Limit, Walk.At) ||
        !OggPageChecks(Bytes, Walk.At, *page)) {
      if (FindPageBehindHole(Bytes, Walk, Limit)) continue;
      return;
    }
    TOggStream& stream = *StreamOf(Walk, page->Serial);
    if (&stream == Walk.AudioStream() && Walk.AudioPackets < 2) GatherComment(Bytes, Walk.At, *page, Walk);
    ++stream.NextSequence;
    if (page->Granule != UINT64_MAX) stream.Granule = page->Granule;
    stream.Ended = page->Flags & OggLast;
    Walk.At += page->Length();
    ++Walk.Pages;
    if ((Walk.Pages & 0xFF) == 0) ProcessMessages();
    if (Stop && Walk.Pages % PagesBetweenStopChecks == 0 && Stop()) {
      Walk.Interrupted = true;
      return;
    }
  }
}

/*
 * Reads an ASF file in two stages over one TAsfWalk, which carries everything a later packet is
 * judged by. OpenAsf goes first: it checks the header and fills in packet size, packet count and
 * data start, without which no packet can be placed. WalkAsfPackets then steps from packet to
 * packet, each parsed by ParsePacket against the send time and object numbers the last one left.
 * Probes of a joined packet run through that same parser, so a probe and a walk differ only in how
 * much padding they look at. AsfIndexesReachFileSize is for afterwards, as it starts where the
 * walked packets end.
 */
#include "AsfFile.h"

#include <algorithm>
#include <array>

#include "Id3v2.h"
#include "MessagePump.h"
#include "Unreadable.h"

namespace {

using TGuid = std::array<uint8_t, 16>;

// The objects' GUIDs as they lie in the file (the first three fields little-endian).
constexpr TGuid HeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr TGuid DataObject{0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr TGuid FileProperties{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr TGuid StreamProperties{0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr TGuid ContentDescription{0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr TGuid ExtendedContentDescription{0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                           0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr TGuid AudioMedia{0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                           0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

constexpr uint32_t MostHeaderObjects = 1024;
constexpr uint64_t LongestHeader = uint64_t{16} << 20;
constexpr uint32_t LongestText = 2048;
constexpr uint64_t PacketsBetweenStopChecks = 4096;
// Send times may step back a little where streams interleave, and leap
// ahead a little over silence; further is another file's packet.
constexpr uint32_t SendTimeSlackMs = 5000;
// The most objects behind the packets: indexes are a few.
constexpr uint32_t MostTrailingObjects = 64;
// A probe looks at this much of a packet's padding: enough to refuse most
// foreign bytes, while a long packet costs it no more than a short one (the
// join checks all of it).
constexpr uint64_t ProbedPaddingBytes = 512;

bool Is(TFileBytes& Bytes, uint64_t At, const TGuid& Guid) {
  for (size_t i = 0; i < Guid.size(); ++i)
    if (Bytes[At + i] != Guid[i]) return false;
  return true;
}

uint64_t Little64(TFileBytes& Bytes, uint64_t At) {
  return Bytes.LittleEndian32(At) | uint64_t{Bytes.LittleEndian32(At + 4)} << 32;
}
// Templates, so that the packet parser reads file bytes and a TJoinedPacket alike.
template <class TBytes>
uint16_t Little16(TBytes& Bytes, uint64_t At) { return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8); }
template <class TBytes>
uint32_t Little32(TBytes& Bytes, uint64_t At) { return Little16(Bytes, At) | uint32_t{Little16(Bytes, At + 2)} << 16; }

// UTF-16LE, up to its end or a zero, as UTF-8.
std::string DescriptionText(TFileBytes& Bytes, uint64_t At, uint64_t Length) {
  // Cut to whole UTF-16 units, 4096 bytes at most: a Length of 7 reads 6 bytes.
  std::string raw(static_cast<size_t>(std::min<uint64_t>(Length, LongestText * 2) / 2 * 2), '\0');
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(Bytes[At + i]);
  return ::Utf16Text(raw, false);
}

// A field of 0, 1, 2 or 4 bytes, by its 2-bit length type.
template <class TBytes>
uint32_t Field(TBytes& Bytes, uint64_t& At, uint8_t Type) {
  // Masked here, so callers shift a flags byte without clearing the higher bits. At moves past the
  // field, so fields must be read in the order they lie, even those whose value is not wanted.
  switch (Type & 3) {
    case 1: return Bytes[At++];
    case 2: At += 2; return Little16(Bytes, At - 2);
    case 3: At += 4; return Little32(Bytes, At - 4);
  }
  // Type 0 is an absent field: it reads as 0 and At stays.
  return 0;
}

// Each record is a name length, the name, a value type, a value length and the value. A length
// running past End stops the reading but does not refuse the file; texts found before it stay.
void ReadExtendedTexts(TFileBytes& Bytes, uint64_t At, uint64_t End, Tmusicinfo& Texts) {
  const uint16_t count = Little16(Bytes, At);
  uint64_t p = At + 2;
  for (uint16_t i = 0; i < count && p + 6 <= End; ++i) {
    const uint16_t nameLength = Little16(Bytes, p);
    // The loop's p + 6 <= End keeps this subtraction from wrapping, and leaves room for the type
    // and length behind the name.
    if (nameLength > End - p - 6) return;
    const std::string name = DescriptionText(Bytes, p + 2, nameLength);
    const uint64_t value = p + 2 + nameLength;
    const uint16_t type = Little16(Bytes, value), length = Little16(Bytes, value + 2);
    if (length > End - value - 4) return;
    // Type 0 is a UTF-16 string; the first album that is not empty wins.
    if (type == 0 && name == "WM/AlbumTitle" && Texts.Album.empty()) Texts.Album = DescriptionText(Bytes, value + 4, length);
    p = value + 4 + length;
  }
}

}  // namespace

double TAsfWalk::Seconds() const {
  // The play time includes the preroll: 2,000,000,000 units of 100 ns with 3000 ms of preroll make
  // 197 seconds. A preroll longer than the play time gives 0.
  const double seconds = static_cast<double>(PlaySeconds100ns) / 1e7 - static_cast<double>(PrerollMs) / 1000;
  return seconds > 0 ? seconds : 0;
}

// Every refusal returns the walk with Opened still false, though other fields may already be
// filled, so Opened must be tested before they are used.
TAsfWalk OpenAsf(TFileBytes& Bytes, uint64_t Limit) {
  TAsfWalk walk;
  if (!Is(Bytes, 0, HeaderObject)) return walk;
  const uint64_t headerSize = Little64(Bytes, 16);
  const uint32_t objects = Bytes.LittleEndian32(24);
  // 30 bytes are the header object's own fixed part; the 50 are the data object's, which must lie
  // within Limit too.
  if (headerSize < 30 || headerSize > LongestHeader || headerSize + 50 > Limit || objects > MostHeaderObjects)
    return walk;
  bool properties = false, audio = false;
  uint64_t p = 30;
  for (uint32_t i = 0; i < objects; ++i) {
    if (p + 24 > headerSize) return walk;
    const uint64_t size = Little64(Bytes, p + 16);
    if (size < 24 || size > headerSize - p) return walk;
    // An object of another kind, or too short for the fields read here, is stepped over; if that
    // leaves no file properties or no audio stream, the file is refused after the loop.
    if (Is(Bytes, p, FileProperties) && size >= 104) {
      walk.FileSize = Little64(Bytes, p + 40);
      walk.PacketCount = Little64(Bytes, p + 56);
      walk.PlaySeconds100ns = Little64(Bytes, p + 64);
      walk.PrerollMs = Little64(Bytes, p + 80);
      const uint32_t minimum = Bytes.LittleEndian32(p + 92), maximum = Bytes.LittleEndian32(p + 96);
      if (minimum != maximum || minimum < 32 || minimum > (1u << 20)) return walk;  // packets of one size
      walk.PacketSize = minimum;
      properties = true;
    } else if (Is(Bytes, p, StreamProperties) && size >= 78) {
      // Seven bits, 0 to 127, as the per-stream arrays of the walk have 128 places.
      const uint8_t number = Bytes[p + 72] & 0x7F;
      if (Is(Bytes, p + 24, AudioMedia)) {
        if (!audio) walk.AudioStream = number;
        audio = true;
      } else {
        walk.HasVideo = true;  // video, or anything that is not sound
      }
    } else if (Is(Bytes, p, ContentDescription) && size >= 34) {
      const uint16_t title = Little16(Bytes, p + 24), author = Little16(Bytes, p + 26);
      // Texts that overrun their object are left empty; the file is still taken.
      if (34u + title + author <= size) {
        walk.Texts.Title = DescriptionText(Bytes, p + 34, title);
        walk.Texts.Artist = DescriptionText(Bytes, p + 34 + title, author);
      }
    } else if (Is(Bytes, p, ExtendedContentDescription) && size >= 26) {
      ReadExtendedTexts(Bytes, p + 24, p + size, walk.Texts);
    }
    p += size;
  }
  if (!properties || !audio || !Is(Bytes, headerSize, DataObject)) return walk;
  const uint64_t dataSize = Little64(Bytes, headerSize + 16);
  const uint64_t packets = Little64(Bytes, headerSize + 40);
  // The data object's count goes before the file properties' where it is given, and the size
  // checks below use whichever was kept.
  if (packets != 0) walk.PacketCount = packets;
  // The data object holds its packets exactly, where its size is given.
  if (dataSize != 0 && dataSize != 50 + walk.PacketCount * walk.PacketSize) return walk;
  if (walk.PacketCount == 0) return walk;
  walk.DataStart = headerSize + 50;
  walk.PacketLead = Bytes[walk.DataStart];
  if (walk.FileSize != 0 && walk.FileSize < walk.DataStart + walk.PacketCount * walk.PacketSize) return walk;
  walk.Texts.Utf8 = true;
  walk.Opened = true;
  return walk;
}

namespace {

// Follows the packet's fields in file order, and writes to Walk only after the last check, so a
// refused packet leaves it as it was. Walk.Packets is not counted up here: that is the caller's
// part.
template <class TBytes>
bool ParsePacket(TBytes& Bytes, uint64_t At, TAsfWalk& Walk, uint64_t MostPaddingChecked) {
  const uint32_t size = Walk.PacketSize;
  uint64_t p = At;
  const uint64_t end = At + size;
  uint8_t flags = Bytes[p];
  if (flags & 0x80) {
    // Error correction data: its length in the low bits, no opaque data.
    if ((flags & 0x7F) != 0x02) return false;
    // The flags byte and the two bytes of data it announced.
    p += 3;
    flags = Bytes[p];
  }
  if (flags & 0x80) return false;
  const uint8_t properties = Bytes[p + 1];
  p += 2;
  const uint32_t packetLength = Field(Bytes, p, flags >> 5);
  Field(Bytes, p, flags >> 1);  // sequence
  const uint32_t padding = Field(Bytes, p, flags >> 3);
  const uint32_t sendTime = Little32(Bytes, p);
  p += 6;  // send time and duration
  if ((flags >> 5 & 3) != 0 && packetLength != size) return false;
  // Padding below the packet's size also keeps dataEnd behind the packet's start.
  if (padding >= size || (properties >> 6 & 3) != 1) return false;  // stream numbers are a byte
  // With a last send time of 20,000, times from 15,000 to 25,000 pass. The first packet and one
  // after a hole have nothing to be measured against.
  if (Walk.Packets > 0 && !Walk.AfterHole && (sendTime + SendTimeSlackMs < Walk.LastSendTime ||
                           sendTime > uint64_t{Walk.LastSendTime} + SendTimeSlackMs))
    return false;
  const bool multiple = flags & 1;
  uint32_t payloads = 1;
  uint8_t payloadLengthType = 0;
  if (multiple) {
    // Count and length type share a byte: 0x83 is three payloads, each with a 2-byte length.
    payloads = Bytes[p] & 0x3F;
    payloadLengthType = Bytes[p] >> 6;
    ++p;
    if (payloads == 0) return false;
  }
  // Object numbers wrap at their field's width.
  const uint8_t numberType = properties >> 4 & 3;
  const int64_t numbers = numberType == 1 ? 0x100 : numberType == 2 ? 0x10000 : int64_t{1} << 32;
  // Worked on as copies, since a later payload may still refuse the packet.
  std::array<int64_t, 128> lastObject = Walk.LastObject;
  std::array<uint64_t, 128> nextByte = Walk.NextObjectByte;
  const uint64_t dataEnd = end - padding;
  for (uint32_t i = 0; i < payloads; ++i) {
    const uint8_t stream = Bytes[p++] & 0x7F;
    if (stream == 0) return false;
    const int64_t object = Field(Bytes, p, properties >> 4);
    const uint32_t offset = Field(Bytes, p, properties >> 2);
    const uint32_t replicated = Field(Bytes, p, properties);
    p += replicated;
    uint64_t length = 0;
    if (multiple) {
      length = Field(Bytes, p, payloadLengthType);
      if (payloadLengthType == 0) return false;
    } else {
      // The replicated data may have carried p past the end; without this test the subtraction
      // would wrap.
      if (p > dataEnd) return false;
      length = dataEnd - p;
    }
    if (p > dataEnd || length > dataEnd - p) return false;
    p += length;
    // Compressed payloads (replicated length 1) carry a time, not an offset.
    if (replicated == 1 || numberType == 0) continue;
    // -1 means no object is known for this stream, so its first payload is taken at any number and
    // offset.
    if (lastObject[stream] >= 0) {
      // After object 41 with 3000 bytes read, either 42 at offset 0 or 41 at offset 3000 follows.
      // With one-byte numbers, 255 is followed by 0.
      const bool next = offset == 0 && object == (lastObject[stream] + 1) % numbers;
      const bool same = object == lastObject[stream] && offset == nextByte[stream];
      if (!next && !same) return false;
    }
    lastObject[stream] = object;
    nextByte[stream] = uint64_t{offset} + length;
  }
  if (p > dataEnd) return false;
  // Padding is zeros: foreign bytes there would pass for it otherwise.
  const uint64_t checkedEnd = end - p > MostPaddingChecked ? p + MostPaddingChecked : end;
  for (uint64_t q = p; q < checkedEnd; ++q)
    if (Bytes[q] != 0) return false;
  // The latest time is kept, so that small steps back cannot add up; after a hole the packet's own
  // time is the new start, even if earlier.
  Walk.LastSendTime = Walk.AfterHole ? sendTime : std::max(Walk.LastSendTime, sendTime);
  Walk.AfterHole = false;
  Walk.LastObject = lastObject;
  Walk.NextObjectByte = nextByte;
  return true;
}

}  // namespace

bool ReadAsfPacket(TFileBytes& Bytes, uint64_t At, TAsfWalk& Walk) { return ParsePacket(Bytes, At, Walk, UINT64_MAX); }

// Offset 0 is the joined packet's start. Walk moves on when the packet parses, here as in a full
// read.
bool ProbeAsfPacket(TJoinedPacket& Bytes, TAsfWalk& Walk) { return ParsePacket(Bytes, 0, Walk, ProbedPaddingBytes); }

// Walk must have passed all its packets, or Walk.At() is not where the indexes begin. A file
// ending right at its last packet passes with no object read.
bool AsfIndexesReachFileSize(TFileBytes& Bytes, const TAsfWalk& Walk, uint64_t Limit) {
  if (Walk.FileSize == 0 || Walk.FileSize > Limit) return false;
  uint64_t p = Walk.At();
  for (uint32_t i = 0; i < MostTrailingObjects && p < Walk.FileSize; ++i) {
    if (Walk.FileSize - p < 24) return false;
    const uint64_t size = Little64(Bytes, p + 16);
    // A size below the 24-byte object head cannot be an object's, and 0 would not move p on.
    if (size < 24 || size > Walk.FileSize - p) return false;
    p += size;
  }
  return p == Walk.FileSize;
}

void WalkAsfPackets(TFileBytes& Bytes, TAsfWalk& Walk, uint64_t Limit, const std::function<bool()>& Stop) {
  while (Walk.Packets < Walk.PacketCount) {
    if (Walk.At() + Walk.PacketSize > Limit) return;
    if (!ReadAsfPacket(Bytes, Walk.At(), Walk)) {
      // A packet that reads well but does not parse ends the walk, with Walk.At() at its start and
      // Complete false.
      if (!ReadsUnreadable(Bytes, Walk.At(), Walk.PacketSize)) return;
      ++Walk.PacketsLost;
      // NextObjectByte can stay as it is, being looked at only where LastObject is not -1.
      Walk.LastObject.fill(-1);
      Walk.AfterHole = true;
    }
    ++Walk.Packets;
    if ((Walk.Packets & 0xFF) == 0) ProcessMessages();
    if (Stop && Walk.Packets % PacketsBetweenStopChecks == 0 && Stop()) {
      // Tells a stop asked for from a break in the packets; this packet is already counted, so a
      // later walk goes on behind it.
      Walk.Interrupted = true;
      return;
    }
  }
  Walk.Complete = true;
}

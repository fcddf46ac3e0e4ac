// An ASF file (Advanced Systems Format 1.2) as the thorough search walks
// it: the header object and its objects (file properties: the file's size,
// its data packets' count and fixed size; stream properties: audio or video;
// content description and extended content description: the texts), the
// data object, then its packets, each parsed through (error correction,
// payload parsing information, every payload's stream number and length,
// the padding zeros),
// its send time never going far back or ahead, and every stream's media
// objects numbered on from the last packet's (a payload continues the
// object at the byte the last one ended, or starts the next). What follows
// the data (indexes) is part of the file as far as the file properties say,
// where its objects' sizes reach there exactly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "FileBytes.h"
#include "Globals.h"

struct TAsfWalk {
  bool Opened = false;
  bool HasVideo = false;
  uint8_t AudioStream = 0;
  uint64_t FileSize = 0;     // as the file properties give it
  uint64_t PacketCount = 0;  // the data object's, or the file properties'
  uint32_t PacketSize = 0;
  uint64_t PlaySeconds100ns = 0, PrerollMs = 0;
  uint64_t DataStart = 0;    // the first packet
  uint8_t PacketLead = 0;    // the first packet's first byte (its error correction flags)
  Tmusicinfo Texts;
  // The packets walked, each parsed through.
  uint64_t Packets = 0;
  uint32_t LastSendTime = 0;
  // Per stream number: the last media object's number (-1 before any) and
  // the byte of it the next payload continues at.
  std::array<int64_t, 128> LastObject;
  std::array<uint64_t, 128> NextObjectByte{};
  TAsfWalk() { LastObject.fill(-1); }
  // Packets lost in sectors that could not be read: passed over (packets
  // have one size), the next one's send time and object numbers taken as
  // they come.
  uint64_t PacketsLost = 0;
  bool AfterHole = false;
  bool Complete = false;     // every packet parsed, or lost in unreadable sectors
  bool Interrupted = false;
  uint64_t At() const { return DataStart + Packets * uint64_t{PacketSize}; }
  double Seconds() const;
};

// One packet at At: parsed through to its padding, following on from what
// Walk holds; Walk is changed only when it parses.
bool ReadAsfPacket(TFileBytes& Bytes, uint64_t At, TAsfWalk& Walk);

// A packet as a join across a split would have it: its first HeadBytes from
// Head (the head's torn packet), the rest from Image at Tail on. Read in
// place: probes are many, each for several splits, and a packet is up to
// 64 KiB.
struct TJoinedPacket {
  const uint8_t* Head;
  uint64_t HeadBytes;
  TFileBytes& Image;
  uint64_t Tail;
  uint8_t operator[](uint64_t At) { return At < HeadBytes ? Head[At] : Image[Tail + (At - HeadBytes)]; }
};

// As ReadAsfPacket, for a probe: the packet's padding is looked at only as
// far as a few hundred bytes, so that its cost does not grow with the packet.
bool ProbeAsfPacket(TJoinedPacket& Bytes, TAsfWalk& Walk);

// Whether the objects behind the packets (indexes) reach the file's size
// exactly, within Limit.
bool AsfIndexesReachFileSize(TFileBytes& Bytes, const TAsfWalk& Walk, uint64_t Limit);

// Opens the file at offset 0: the header object, within Limit bytes.
TAsfWalk OpenAsf(TFileBytes& Bytes, uint64_t Limit);

// Walks the packets from Walk.Packets on to the packet count, while each
// parses; Stop, asked now and then, gives up.
void WalkAsfPackets(TFileBytes& Bytes, TAsfWalk& Walk, uint64_t Limit, const std::function<bool()>& Stop = {});

#include "FlacStream.h"

#include <algorithm>
#include <array>

#include "Checksums.h"
#include "Id3v2.h"
#include "MessagePump.h"
#include "Unreadable.h"
#include "VorbisComment.h"

namespace {

// Metadata blocks (RFC 9639 §8): a 4-byte header (last-block flag, 7-bit
// type, 24-bit length). A stream has a handful; pictures make them long.
constexpr int MostBlocks = 1024;
constexpr uint64_t LongestMetadata = uint64_t{64} << 20;
constexpr uint8_t StreamInfo = 0, VorbisCommentBlock = 4;
// ID3v2 tags in front of "fLaC": taggers that know no better add one.
constexpr int MostFrontTags = 4;
// The stop request is asked this often (frames).
constexpr uint64_t FramesBetweenStopChecks = 1024;

// A block size code's samples (RFC 9639 §9.1.1): 6 and 7 read from the
// header's end.
uint32_t BlockSizeOf(uint8_t Code) {
  if (Code == 1) return 192;
  if (Code >= 2 && Code <= 5) return 576u << (Code - 2);
  if (Code >= 8) return 256u << (Code - 8);
  return 0;
}

// Bits of a sample size code (§9.1.4); 0 for "from STREAMINFO", 255 reserved.
uint8_t BitsOf(uint8_t Code) {
  static constexpr std::array<uint8_t, 8> bits{0, 8, 12, 255, 16, 20, 24, 32};
  return bits[Code & 7];
}

// The coded number behind a frame header's first four bytes: UTF-8's form,
// up to 7 bytes (§9.1.5). Its length, or 0 where the bytes are no such number.
uint32_t CodedNumber(std::span<const uint8_t> Bytes, size_t At, uint64_t& Number) {
  const uint8_t first = Bytes[At];
  uint32_t length = 0;
  if (first < 0x80) {
    Number = first;
    return 1;
  }
  if ((first & 0xE0) == 0xC0) length = 2, Number = first & 0x1F;
  else if ((first & 0xF0) == 0xE0) length = 3, Number = first & 0x0F;
  else if ((first & 0xF8) == 0xF0) length = 4, Number = first & 0x07;
  else if ((first & 0xFC) == 0xF8) length = 5, Number = first & 0x03;
  else if ((first & 0xFE) == 0xFC) length = 6, Number = first & 0x01;
  else if (first == 0xFE) length = 7, Number = 0;
  else return 0;
  for (uint32_t i = 1; i < length; ++i) {
    const uint8_t next = Bytes[At + i];
    if ((next & 0xC0) != 0x80) return 0;
    Number = Number << 6 | (next & 0x3F);
  }
  return length;
}

// Reads bits from a frame, most significant first.
class TBitReader {
 public:
  TBitReader(TFileBytes& Bytes, uint64_t At, uint64_t End) : FBytes(Bytes), FBit(At * 8), FEnd(End * 8) {}
  bool Ok() const { return FBit <= FEnd; }
  uint64_t Byte() const { return (FBit + 7) / 8; }
  uint32_t Read(uint32_t Count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < Count; ++i, ++FBit) value = value << 1 | ((FBytes[FBit / 8] >> (7 - FBit % 8)) & 1);
    return value;
  }
  void Skip(uint64_t Count) { FBit += Count; }
  // A unary count of zeros ended by a one (Rice quotients); false past the end.
  bool Unary(uint32_t& Zeros) {
    Zeros = 0;
    while (FBit < FEnd) {
      const uint8_t byte = static_cast<uint8_t>(FBytes[FBit / 8] << (FBit % 8));
      if (byte == 0) {  // the rest of this byte is zeros
        const uint32_t rest = 8 - FBit % 8;
        Zeros += rest;
        FBit += rest;
        continue;
      }
      const uint32_t lead = static_cast<uint32_t>(__builtin_clz(uint32_t{byte}) - 24);
      Zeros += lead;
      FBit += lead + 1;
      return true;
    }
    return false;
  }

 private:
  TFileBytes& FBytes;
  uint64_t FBit, FEnd;
};

// A frame's length from its subframes (§9.2), where no next frame says where
// it ends (the last one): each channel's subframe header and its coded
// samples, skipped without being decoded, then the padding to a byte and the
// CRC-16. 0 where the bits are no frame's.
uint64_t FrameLengthFromSubframes(TFileBytes& Bytes, uint64_t At, const TFlacFrame& Frame, uint64_t Limit) {
  TBitReader bits(Bytes, At + Frame.HeaderLength, At + std::min<uint64_t>(Limit, LongestFlacFrame({})));
  for (uint8_t ch = 0; ch < Frame.Channels; ++ch) {
    // The side channel of a stereo decorrelation has one bit more.
    uint32_t bps = Frame.Bits;
    if ((Frame.ChannelAssignment == 8 && ch == 1) || (Frame.ChannelAssignment == 9 && ch == 0) ||
        (Frame.ChannelAssignment == 10 && ch == 1))
      ++bps;
    if (bits.Read(1) != 0) return 0;
    const uint32_t type = bits.Read(6);
    if (bits.Read(1) == 1) {  // wasted bits, in unary
      uint32_t zeros = 0;
      if (!bits.Unary(zeros) || zeros + 1 >= bps) return 0;
      bps -= zeros + 1;
    }
    uint32_t order = 0;
    if (type == 0) {  // constant
      bits.Skip(bps);
      continue;
    }
    if (type == 1) {  // verbatim
      bits.Skip(uint64_t{bps} * Frame.BlockSize);
      continue;
    }
    if (type >= 8 && type <= 12) {  // fixed predictor
      order = type - 8;
      bits.Skip(uint64_t{bps} * order);
    } else if (type >= 32) {  // linear predictor
      order = type - 31;
      bits.Skip(uint64_t{bps} * order);
      const uint32_t precision = bits.Read(4) + 1;
      if (precision == 16) return 0;
      bits.Skip(5 + uint64_t{precision} * order);
    } else {
      return 0;  // reserved
    }
    // The residual: partitioned Rice coding with 4- or 5-bit parameters.
    const uint32_t method = bits.Read(2);
    if (method > 1) return 0;
    const uint32_t parameterBits = method == 0 ? 4 : 5;
    const uint32_t escape = (1u << parameterBits) - 1;
    const uint32_t partitionOrder = bits.Read(4);
    const uint32_t partitions = 1u << partitionOrder;
    if ((Frame.BlockSize >> partitionOrder) < order || (Frame.BlockSize & (partitions - 1)) != 0) return 0;
    for (uint32_t part = 0; part < partitions; ++part) {
      const uint32_t samples = (Frame.BlockSize >> partitionOrder) - (part == 0 ? order : 0);
      const uint32_t parameter = bits.Read(parameterBits);
      if (parameter == escape) {
        bits.Skip(uint64_t{bits.Read(5)} * samples);
        continue;
      }
      for (uint32_t s = 0; s < samples; ++s) {
        uint32_t zeros = 0;
        if (!bits.Unary(zeros)) return 0;
        bits.Skip(parameter);
      }
      if (!bits.Ok()) return 0;
    }
  }
  if (!bits.Ok()) return 0;
  return bits.Byte() + 2 - At;
}

}  // namespace

uint64_t LongestFlacFrame(const TFlacInfo& Info) {
  if (Info.MaxFrame != 0) return Info.MaxFrame;
  // Not recorded: an encoder stores a block verbatim rather than let it grow
  // larger, so a frame is at most its samples as they are (a side channel one
  // bit wider), with room for the headers.
  if (Info.MaxBlock != 0 && Info.Channels != 0)
    return (uint64_t{Info.MaxBlock} * Info.Channels * (Info.Bits + 1u) + 7) / 8 + 16 + 8u * Info.Channels + 2;
  return uint64_t{65535} * 8 * 33 / 8 + 16 + 64 + 2;
}

std::optional<uint64_t> FlacFrameNumber(std::span<const uint8_t, FlacHeaderBytes> Header) {
  uint64_t number = 0;
  if (CodedNumber(Header, 4, number) == 0) return std::nullopt;
  return number;
}

std::optional<TFlacFrame> ReadFlacFrame(std::span<const uint8_t, FlacHeaderBytes> Header, const TFlacInfo& Info) {
  if (Header[0] != 0xFF || (Header[1] & 0xFE) != 0xF8) return std::nullopt;
  TFlacFrame frame;
  frame.Variable = Header[1] & 1;
  const uint8_t blockCode = Header[2] >> 4, rateCode = Header[2] & 0xF;
  frame.ChannelAssignment = Header[3] >> 4;
  const uint8_t bits = BitsOf((Header[3] >> 1) & 7);
  if (blockCode == 0 || rateCode == 15 || frame.ChannelAssignment > 10 || bits == 255 || (Header[3] & 1)) return std::nullopt;
  frame.Channels = frame.ChannelAssignment < 8 ? frame.ChannelAssignment + 1 : 2;
  frame.Bits = bits == 0 ? Info.Bits : bits;
  // The stream's settings hold in every frame.
  if (frame.Channels != Info.Channels || frame.Bits != Info.Bits) return std::nullopt;
  size_t p = 4;
  const uint32_t numberLength = CodedNumber(Header, p, frame.Number);
  if (numberLength == 0) return std::nullopt;
  p += numberLength;
  frame.BlockSize = BlockSizeOf(blockCode);
  if (blockCode == 6) frame.BlockSize = uint32_t{Header[p++]} + 1;
  if (blockCode == 7) {
    frame.BlockSize = (uint32_t{Header[p]} << 8 | Header[p + 1]) + 1;
    p += 2;
  }
  if (rateCode == 12) p += 1;
  if (rateCode == 13 || rateCode == 14) p += 2;
  frame.HeaderLength = static_cast<uint32_t>(p) + 1;
  if (Crc8Update(0, Header.first(p)) != Header[p]) return std::nullopt;
  if (Info.MaxBlock != 0 && frame.BlockSize > Info.MaxBlock) return std::nullopt;
  return frame;
}

bool FlacHeaderChecks(std::span<const uint8_t, FlacHeaderBytes> Header) {
  // Read as a frame of the stream whose settings the header itself gives.
  TFlacInfo own;
  const uint8_t assignment = Header[3] >> 4;
  own.Channels = assignment < 8 ? assignment + 1 : 2;
  const uint8_t bits = BitsOf((Header[3] >> 1) & 7);
  own.Bits = bits == 0 || bits == 255 ? 16 : bits;
  return ReadFlacFrame(Header, own).has_value();
}

std::optional<TFlacFrame> ReadFlacFrame(TFileBytes& Bytes, uint64_t At, const TFlacInfo& Info) {
  if (Bytes[At] != 0xFF || (Bytes[At + 1] & 0xFE) != 0xF8) return std::nullopt;
  std::array<uint8_t, FlacHeaderBytes> header{};
  for (size_t i = 0; i < header.size(); ++i) header[i] = Bytes[At + i];
  return ReadFlacFrame(header, Info);
}

TFlacWalk OpenFlac(TFileBytes& Bytes, uint64_t Limit) {
  TFlacWalk walk;
  uint64_t p = 0;
  for (int tags = 0; tags < MostFrontTags; ++tags) {
    const auto tag = ReadId3v2(Bytes, p);
    if (!tag) break;
    if (tag->Length >= Limit - p) return walk;
    if (tags == 0) walk.FrontTexts = ReadId3v2Texts(Bytes, p, *tag);
    p += tag->Length;
  }
  walk.FrontTagsEnd = p;
  if (!Bytes.Matches(p, "fLaC")) return walk;
  walk.MetadataStart = p;
  p += 4;
  bool last = false, streamInfo = false;
  for (int block = 0; block < MostBlocks && !last; ++block) {
    if (p + 4 > Limit || p - walk.MetadataStart > LongestMetadata) return walk;
    const uint8_t type = Bytes[p] & 0x7F;
    last = Bytes[p] & 0x80;
    const uint32_t length = uint32_t{Bytes[p + 1]} << 16 | uint32_t{Bytes[p + 2]} << 8 | Bytes[p + 3];
    if (type == 127 || (block == 0) != (type == StreamInfo)) return walk;  // STREAMINFO first, once
    const uint64_t body = p + 4;
    if (length > Limit - body) return walk;
    if (type == StreamInfo) {
      if (length != 34) return walk;
      TFlacInfo& info = walk.Info;
      info.MinBlock = Bytes.BigEndian16(body);
      info.MaxBlock = Bytes.BigEndian16(body + 2);
      info.MinFrame = Bytes.BigEndian32(body + 3) & 0xFFFFFF;
      info.MaxFrame = Bytes.BigEndian32(body + 6) & 0xFFFFFF;
      const uint64_t packed = Bytes.BigEndian64(body + 10);
      info.SampleRate = static_cast<uint32_t>(packed >> 44);
      info.Channels = static_cast<uint8_t>(((packed >> 41) & 7) + 1);
      info.Bits = static_cast<uint8_t>(((packed >> 36) & 31) + 1);
      info.TotalSamples = packed & 0xFFFFFFFFFull;
      if (info.SampleRate == 0 || info.Bits < 4 || info.MinBlock < 16 || info.MaxBlock < info.MinBlock) return walk;
      streamInfo = true;
    } else if (type == VorbisCommentBlock && walk.Texts.Title.empty()) {
      walk.Texts = ReadVorbisComment(Bytes, body, body + length);
    }
    p = body + length;
    walk.BlockEnds.push_back(p);
  }
  if (!streamInfo || !last) return walk;
  walk.AudioStart = p;
  const auto first = ReadFlacFrame(Bytes, p, walk.Info);
  if (!first || first->Number != 0) return walk;
  walk.Opened = true;
  walk.Chain.At = p;
  walk.Chain.Variable = first->Variable;
  walk.Chain.SyncSecond = first->Variable ? 0xF9 : 0xF8;
  walk.Texts.Utf8 = true;
  return walk;
}

namespace {

// Where the frames, broken at Walk.Chain.At, go on behind a run of
// unreadable sectors in the frame they broke in: the first frame header
// behind the run numbered later than the one awaited (its own CRC-16 is
// checked as the walk goes on). The chain takes up its number.
bool FindFrameBehindHole(TFileBytes& Bytes, TFlacWalk& Walk, uint64_t Limit, uint64_t Longest) {
  TFlacChain& chain = Walk.Chain;
  const TUnreadableRun hole = FindUnreadable(Bytes, chain.At, Longest);
  if (!hole.Found()) return false;
  const uint64_t expected = chain.Variable ? chain.Samples : chain.Frames;
  const uint64_t end = std::min(Limit, hole.To + Longest);
  for (uint64_t k = std::max(hole.To, chain.At + 1); k + FlacHeaderBytes <= end; ++k) {
    if (Bytes[k] != 0xFF || Bytes[k + 1] != chain.SyncSecond) continue;
    const auto frame = ReadFlacFrame(Bytes, k, Walk.Info);
    if (!frame || frame->Variable != chain.Variable || frame->Number <= expected) continue;
    if (Walk.Info.TotalSamples != 0 &&
        (chain.Variable ? frame->Number : frame->Number * frame->BlockSize) >= Walk.Info.TotalSamples)
      continue;
    chain.At = k;
    chain.Samples = chain.Variable ? frame->Number : frame->Number * frame->BlockSize;
    chain.Frames = chain.Variable ? chain.Frames + 1 : frame->Number;
    ++Walk.HolesBridged;
    return true;
  }
  return false;
}

}  // namespace

void WalkFlacFrames(TFileBytes& Bytes, TFlacWalk& Walk, uint64_t Limit, const std::function<bool()>& Stop,
                    uint64_t MostFrames) {
  TFlacChain& chain = Walk.Chain;
  const TFlacInfo& info = Walk.Info;
  const uint64_t longest = LongestFlacFrame(info);
  for (uint64_t walked = 0; walked < MostFrames; ++walked) {
    const uint64_t expected = chain.Variable ? chain.Samples : chain.Frames;
    const auto frame = ReadFlacFrame(Bytes, chain.At, info);
    if (!frame || frame->Variable != chain.Variable || frame->Number != expected) {
      if (FindFrameBehindHole(Bytes, Walk, Limit, longest)) continue;
      break;
    }
    const bool last = info.TotalSamples != 0 && chain.Samples + frame->BlockSize >= info.TotalSamples;
    if (info.TotalSamples != 0 && chain.Samples + frame->BlockSize > info.TotalSamples) break;
    // Where the frame ends: where the next one begins (numbered next, its
    // CRC-8 good, the CRC-16 of all between zero); the last one's, from its
    // subframes.
    const uint64_t nextNumber = chain.Variable ? chain.Samples + frame->BlockSize : chain.Frames + 1;
    const uint64_t searchEnd = std::min(chain.At + longest, Limit);
    uint64_t end = 0;
    if (!last) {
      // A frame of the longest length has the next header's sync right behind it.
      const uint64_t syncEnd = std::min(chain.At + longest + 2, Limit);
      for (uint64_t k = chain.At + frame->HeaderLength + 2; k + 2 <= syncEnd;) {
        const auto run = Bytes.Run(k, syncEnd - 1 - k);
        const auto sync = std::find(run.begin(), run.end(), uint8_t{0xFF});
        k += static_cast<uint64_t>(sync - run.begin());
        if (sync == run.end()) continue;
        if (Bytes[k + 1] == chain.SyncSecond) {
          const auto next = ReadFlacFrame(Bytes, k, info);
          if (next && next->Number == nextNumber) {
            uint16_t crc = 0;
            for (uint64_t at = chain.At; at < k;) {
              const auto piece = Bytes.Run(at, k - at);
              crc = FlacCrc16Update(crc, piece);
              at += piece.size();
            }
            if (crc == 0) {
              end = k;
              break;
            }
          }
        }
        ++k;
      }
    }
    if (end == 0) {
      // The last frame, or one no next frame follows: its length from its
      // subframes, and its CRC-16.
      const uint64_t length = FrameLengthFromSubframes(Bytes, chain.At, *frame, Limit - chain.At);
      uint16_t crc = 1;
      if (length != 0 && length <= searchEnd - chain.At) {
        crc = 0;
        for (uint64_t at = chain.At; at < chain.At + length;) {
          const auto piece = Bytes.Run(at, chain.At + length - at);
          crc = FlacCrc16Update(crc, piece);
          at += piece.size();
        }
      }
      if (crc != 0) {
        if (FindFrameBehindHole(Bytes, Walk, Limit, longest)) continue;
        break;
      }
      end = chain.At + length;
    }
    chain.At = end;
    ++chain.Frames;
    chain.Samples += frame->BlockSize;
    chain.LastBlock = frame->BlockSize;
    if ((chain.Frames & 0xFF) == 0) ProcessMessages();
    if (last) {
      Walk.Complete = true;
      break;
    }
    if (Stop && chain.Frames % FramesBetweenStopChecks == 0 && Stop()) {
      Walk.Interrupted = true;
      break;
    }
  }
  Walk.AudioEnd = chain.At;
}

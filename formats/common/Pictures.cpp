#include "Pictures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "Checksums.h"

namespace {

// A cover larger than this is not read (a song's are up to a few MB); it
// is copied to memory to be checked.
constexpr uint64_t LargestChecked = uint64_t{16} << 20;
// A progressive scan of more blocks than this (8 MB of state for each of
// up to four components) is walked unchecked: a cover of 2,800 x 2,800
// pixels has as many. Its bands may end a run of 32,767 blocks in a few
// bits, so the scans decoded are counted too (an encoder makes ten or so):
// hostile bytes cost at most 32 passes over the blocks.
constexpr uint64_t MostProgressiveBlocks = uint64_t{1} << 20;
constexpr int MostProgressiveScans = 32;

// A picture's bytes, copied out of the file once: the checks read them in
// small steps, many times over. Reads past the end give 0.
class TPictureData {
 public:
  // The Size bytes of the file from At on.
  TPictureData(TFileBytes& Bytes, uint64_t At, uint64_t Size)
      : FBytes(std::make_unique_for_overwrite<uint8_t[]>(Size)), FSize(Size) {
    for (uint64_t from = 0; from < Size;) {
      const std::span<const uint8_t> run = Bytes.Run(At + from, Size - from);
      std::copy(run.begin(), run.end(), FBytes.get() + from);
      from += run.size();
    }
  }
  uint8_t operator[](uint64_t At) const { return At < FSize ? FBytes[At] : 0; }
  uint16_t BigEndian16(uint64_t At) const { return static_cast<uint16_t>((*this)[At] << 8 | (*this)[At + 1]); }
  uint32_t BigEndian32(uint64_t At) const { return uint32_t{BigEndian16(At)} << 16 | BigEndian16(At + 2); }
  bool Matches(uint64_t At, std::string_view Text) const {
    return At <= FSize && FSize - At >= Text.size() &&
           std::equal(Text.begin(), Text.end(), FBytes.get() + At,
                      [](char A, uint8_t B) { return static_cast<uint8_t>(A) == B; });
  }
  const uint8_t* Data() const { return FBytes.get(); }
  uint64_t Size() const { return FSize; }
  std::unique_ptr<uint8_t[]> Release() { return std::move(FBytes); }

 private:
  std::unique_ptr<uint8_t[]> FBytes;
  uint64_t FSize;
};

// PNG: the signature, then chunks of length, type, data and a CRC-32 of
// type and data.
TPictureCheck CheckPng(const TPictureData& Bytes, uint64_t At, uint64_t End) {
  uint64_t at = At + 8;
  for (bool first = true;; first = false) {
    if (End - at < 12) return TPictureCheck::Broken;
    const uint32_t length = Bytes.BigEndian32(at);
    if (length > 0x7FFFFFFFu || length > End - at - 12) return TPictureCheck::Broken;
    for (uint64_t i = 0; i < 4; ++i) {
      const uint8_t c = Bytes[at + 4 + i] | 0x20;  // chunk types are letters
      if (c < 'a' || c > 'z') return TPictureCheck::Broken;
    }
    const bool header = Bytes.Matches(at + 4, "IHDR"), last = Bytes.Matches(at + 4, "IEND");
    if (first != header) return TPictureCheck::Broken;
    const uint32_t crc = PngCrc32Update(0, {Bytes.Data() + at + 4, size_t{length} + 4});
    if (crc != Bytes.BigEndian32(at + 8 + length)) return TPictureCheck::Broken;
    at += 12 + uint64_t{length};
    if (last) return at == End ? TPictureCheck::Intact : TPictureCheck::Broken;
  }
}

// A Huffman table (T.81 Annex C): codes of each length in order, longest 16.
struct THuffmanTable {
  bool Defined = false;
  std::array<int32_t, 17> MaxCode{};     // the largest code of each length, -1 where none
  std::array<int32_t, 17> FirstIndex{};  // a code's value index: FirstIndex[length] + code
  std::array<uint8_t, 256> Values{};
  // By the next FastBits bits: a code's length << 8 | its value, 0 where
  // the code is longer.
  static constexpr int FastBits = 9;
  std::array<uint16_t, 1 << FastBits> Fast{};
  // By the same bits: a whole AC coefficient, code and bits, where they
  // hold one: its value << 8 | the zeros before it << 4 | the bits used;
  // 0 where they do not.
  std::array<int32_t, 1 << FastBits> FastCoefficient{};
};

struct TComponent {
  uint8_t Id = 0, H = 1, V = 1;
  uint8_t Quantisation = 0;  // its table
  int32_t Dc = 0;            // the DC value so far (differences are coded)
  // The largest coefficient each place may hold, by its table's step (set
  // as a scan begins: the tables may come after the frame).
  std::array<int32_t, 64> Largest{};
};

// The entropy-coded bytes of a scan as bits, first bit highest: 0xFF 0x00
// stands for 0xFF; 0xFF and anything else is a marker, where the bits end.
class TBitReader {
 public:
  TBitReader(const uint8_t* Data, uint64_t At, uint64_t End) : FData(Data), FPos(At), FEnd(End) {}

  // The bits held, highest first (0 past the last), at least 16 of them
  // where that many are left before the marker.
  uint64_t Peek() {
    if (FCount < 16) Refill();
    return FBits;
  }
  int Held() const { return FCount; }
  void Drop(int Count) {
    FBits <<= Count;
    FCount -= Count;
  }
  // The next Count bits as a number (Count up to 16); -1 past the bits.
  int Get(int Count) {
    if (Count == 0) return 0;
    if (FCount < Count) {
      Refill();
      if (FCount < Count) return -1;
    }
    const auto value = static_cast<int>(FBits >> (64 - Count));
    Drop(Count);
    return value;
  }
  bool Skip(int Count) { return Get(Count) >= 0; }
  // Ends the run of bits before a restart marker or the scan's end: no
  // whole byte may be left, and encoders fill the last one's rest with
  // 1-bits (T.81 F.1.2.3).
  bool Align() {
    const bool ones = FCount < 8 && (FCount == 0 || (FBits >> (64 - FCount)) == (uint64_t{1} << FCount) - 1);
    FBits = 0;
    FCount = 0;
    return ones;
  }
  // The marker at the next byte (after fill bytes of 0xFF), read past;
  // -1 where the bytes there are no marker.
  int Marker() {
    while (FPos + 1 < FEnd && FData[FPos] == 0xFF && FData[FPos + 1] == 0xFF) ++FPos;
    if (FPos + 1 >= FEnd || FData[FPos] != 0xFF || FData[FPos + 1] == 0) return -1;
    FPos += 2;
    FAtMarker = false;
    return FData[FPos - 1];
  }
  uint64_t Position() const { return FPos; }

 private:
  void Refill() {
    // Eight bytes without a 0xFF among them go in at once, as many as fit.
    if (FCount <= 56 && !FAtMarker && FEnd - FPos >= 8) {
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word = word << 8 | FData[FPos + static_cast<uint64_t>(i)];
      const uint64_t inverted = ~word;
      if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
        const int bytes = (64 - FCount) / 8;
        if (bytes < 8) word = word >> (64 - 8 * bytes) << (64 - 8 * bytes);
        FBits |= word >> FCount;
        FCount += 8 * bytes;
        FPos += static_cast<uint64_t>(bytes);
        return;
      }
    }
    while (FCount <= 56 && !FAtMarker) {
      if (FPos >= FEnd) {
        FAtMarker = true;
        break;
      }
      const uint8_t byte = FData[FPos];
      if (byte == 0xFF) {
        if (FPos + 1 >= FEnd || FData[FPos + 1] != 0) {
          FAtMarker = true;
          break;
        }
        FPos += 2;
      } else {
        FPos += 1;
      }
      FBits |= uint64_t{byte} << (56 - FCount);
      FCount += 8;
    }
  }

  const uint8_t* FData;
  uint64_t FPos, FEnd;
  uint64_t FBits = 0;
  int FCount = 0;
  bool FAtMarker = false;
};

class TJpegCheck {
 public:
  TJpegCheck(const TPictureData& Bytes, uint64_t At, uint64_t End) : FBytes(Bytes), FAt(At + 2), FEnd(End) {}

  TPictureCheck Run() {
    bool scanned = false;
    for (;;) {
      // Markers, each after any number of fill bytes.
      if (FAt >= FEnd || FBytes[FAt] != 0xFF) return TPictureCheck::Broken;
      while (FAt < FEnd && FBytes[FAt] == 0xFF) ++FAt;
      if (FAt >= FEnd) return TPictureCheck::Broken;
      const uint8_t marker = FBytes[FAt++];
      if (marker == 0xD9) {
        if (!scanned || FAt != FEnd) return TPictureCheck::Broken;
        return FWalkedOnly ? TPictureCheck::Unknown : TPictureCheck::Intact;
      }
      // Restart markers belong inside scans; a second start of image, a
      // stuffed zero or TEM have no place here.
      if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x00 || marker == 0x01) return TPictureCheck::Broken;
      if (FEnd - FAt < 2) return TPictureCheck::Broken;
      const uint64_t length = FBytes.BigEndian16(FAt);
      if (length < 2 || length > FEnd - FAt) return TPictureCheck::Broken;
      const uint64_t from = FAt + 2, to = FAt + length;
      FAt = to;
      bool good = true;
      if (marker == 0xC4) good = ReadHuffmanTables(from, to);
      else if (marker == 0xDD) good = ReadRestartInterval(from, to);
      else if (marker == 0xDB) good = ReadQuantisationTables(from, to);
      else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        good = ReadFrame(marker, from, to);
      else if (marker == 0xDA) {
        good = Scan(from, to);
        scanned = true;
      }
      if (!good) return TPictureCheck::Broken;
    }
  }

 private:
  bool ReadHuffmanTables(uint64_t At, uint64_t End) {
    while (At < End) {
      const uint8_t classAndId = FBytes[At];
      if ((classAndId >> 4) > 1 || (classAndId & 0x0F) > 3 || End - At < 17) return false;
      THuffmanTable& table = (classAndId >> 4) == 0 ? FDc[classAndId & 3] : FAc[classAndId & 3];
      table = {};
      int32_t code = 0, index = 0;
      for (int length = 1; length <= 16; ++length) {
        const int32_t count = FBytes[At + length];
        table.FirstIndex[length] = index - code;
        table.MaxCode[length] = count > 0 ? code + count - 1 : -1;
        code += count;
        index += count;
        if (index > 256 || code > (1 << length)) return false;
        code <<= 1;
      }
      if (uint64_t{static_cast<uint32_t>(index)} > End - At - 17) return false;
      for (int32_t i = 0; i < index; ++i)
        table.Values[static_cast<size_t>(i)] = FBytes[At + 17 + static_cast<uint64_t>(i)];
      for (int length = 1; length <= THuffmanTable::FastBits; ++length) {
        if (table.MaxCode[length] < 0) continue;
        const int shift = THuffmanTable::FastBits - length;
        for (int32_t c = table.MaxCode[length] - FBytes[At + static_cast<uint64_t>(length)] + 1;
             c <= table.MaxCode[length]; ++c) {
          const auto entry =
              static_cast<uint16_t>(length << 8 | table.Values[static_cast<size_t>(table.FirstIndex[length] + c)]);
          std::fill_n(table.Fast.begin() + (c << shift), 1 << shift, entry);
        }
      }
      for (int next = 0; next < (1 << THuffmanTable::FastBits); ++next) {
        const int length = table.Fast[static_cast<size_t>(next)] >> 8,
                  symbol = table.Fast[static_cast<size_t>(next)] & 0xFF;
        const int size = symbol & 15, used = length + size;
        if (length == 0 || size == 0 || used > THuffmanTable::FastBits) continue;
        const int bits = (next >> (THuffmanTable::FastBits - used)) & ((1 << size) - 1);
        table.FastCoefficient[static_cast<size_t>(next)] = Extend(bits, size) * 256 | (symbol >> 4) << 4 | used;
      }
      table.Defined = true;
      At += 17 + static_cast<uint64_t>(index);
    }
    return true;
  }

  // Each table's 64 steps, in zigzag order as the coefficients come.
  bool ReadQuantisationTables(uint64_t At, uint64_t End) {
    while (At < End) {
      const uint8_t precisionAndId = FBytes[At];
      const uint64_t width = (precisionAndId >> 4) == 0 ? 1 : 2;
      if ((precisionAndId >> 4) > 1 || (precisionAndId & 15) > 3 || End - At < 1 + 64 * width) return false;
      std::array<uint16_t, 64>& table = FQuantisation[precisionAndId & 3];
      for (uint64_t k = 0; k < 64; ++k)
        table[k] = width == 1 ? FBytes[At + 1 + k] : FBytes.BigEndian16(At + 1 + 2 * k);
      At += 1 + 64 * width;
    }
    return true;
  }

  bool ReadRestartInterval(uint64_t At, uint64_t End) {
    if (End - At != 2) return false;
    FRestartInterval = FBytes.BigEndian16(At);
    return true;
  }

  bool ReadFrame(uint8_t Marker, uint64_t At, uint64_t End) {
    if (FFramed || End - At < 6) return false;
    FFramed = true;
    // Sequential and progressive DCT with Huffman codes count their blocks
    // as below; lossless and arithmetic-coded frames are walked unchecked.
    FSequential = Marker == 0xC0 || Marker == 0xC1;
    FCountable = FSequential || Marker == 0xC2;
    FPrecision = FBytes[At];
    FHeight = FBytes.BigEndian16(At + 1);
    FWidth = FBytes.BigEndian16(At + 3);
    const size_t count = FBytes[At + 5];
    if (count < 1 || count > 4 || End - At != 6 + 3 * uint64_t{count} || FWidth == 0) return false;
    if (FCountable && FPrecision != 8 && FPrecision != 12) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t c = At + 6 + 3 * uint64_t{i};
      TComponent component{FBytes[c], static_cast<uint8_t>(FBytes[c + 1] >> 4), static_cast<uint8_t>(FBytes[c + 1] & 15),
                           static_cast<uint8_t>(FBytes[c + 2] & 3)};
      if (component.H < 1 || component.H > 4 || component.V < 1 || component.V > 4) return false;
      FComponents.push_back(component);
      FMostH = std::max(FMostH, component.H);
      FMostV = std::max(FMostV, component.V);
    }
    // The height may come later, in a DNL segment: the blocks cannot be counted.
    if (FHeight == 0) FCountable = FSequential = false;
    return true;
  }

  struct TScanComponent {
    TComponent* Frame;
    const THuffmanTable* Dc;
    const THuffmanTable* Ac;
  };

  // A scan's header, then its entropy-coded bytes up to the marker behind
  // them, where the marker loop goes on.
  bool Scan(uint64_t At, uint64_t End) {
    if (!FFramed || End - At < 1) return false;
    const size_t count = FBytes[At];
    if (count < 1 || count > 4 || End - At != 4 + 2 * uint64_t{count}) return false;
    std::vector<TScanComponent> components;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t id = FBytes[At + 1 + 2 * i], tables = FBytes[At + 2 + 2 * i];
      const auto frame =
          std::find_if(FComponents.begin(), FComponents.end(), [id](const TComponent& c) { return c.Id == id; });
      if (frame == FComponents.end() || (tables >> 4) > 3 || (tables & 15) > 3) return false;
      frame->Dc = 0;
      for (size_t k = 0; FCountable && k < 64; ++k) {
        const int32_t step = FQuantisation[frame->Quantisation][k];
        frame->Largest[k] = step == 0 ? INT32_MAX : (int32_t{2048} << (FPrecision - 8)) / step;
      }
      components.push_back({&*frame, &FDc[tables >> 4], &FAc[tables & 15]});
    }
    const uint8_t spectralStart = FBytes[End - 3], spectralEnd = FBytes[End - 2], approximation = FBytes[End - 1];
    if (FSequential && (spectralStart != 0 || spectralEnd != 63 || approximation != 0)) return false;
    if (FCountable && !FSequential &&
        (spectralStart > spectralEnd || spectralEnd > 63 || (spectralStart == 0) != (spectralEnd == 0) ||
         (spectralStart > 0 && count != 1) || (approximation >> 4) > 13 || (approximation & 15) > 13))
      return false;
    // Blocks of a scan of one component cover its own samples; several
    // components go in MCUs of each one's H x V blocks (at most ten).
    uint64_t units = 0;
    uint32_t blocksInUnit = 0;
    if (FCountable) {
      if (count == 1) {
        const TComponent& c = *components[0].Frame;
        const uint64_t width = (uint64_t{FWidth} * c.H + FMostH - 1) / FMostH;
        const uint64_t height = (uint64_t{FHeight} * c.V + FMostV - 1) / FMostV;
        units = ((width + 7) / 8) * ((height + 7) / 8);
        blocksInUnit = 1;
      } else {
        units = ((FWidth + 8 * uint64_t{FMostH} - 1) / (8 * uint64_t{FMostH})) *
                ((FHeight + 8 * uint64_t{FMostV} - 1) / (8 * uint64_t{FMostV}));
        for (const TScanComponent& c : components) blocksInUnit += uint32_t{c.Frame->H} * c.Frame->V;
        if (blocksInUnit > 10) return false;
      }
    }
    if (FSequential) {
      for (const TScanComponent& c : components)
        if (!c.Dc->Defined || !c.Ac->Defined) return false;
      return DecodeScan(components, units, count == 1, [&](TBitReader& Bits, const TScanComponent& C, uint64_t) {
        return DecodeBlock(Bits, C);
      });
    }
    if (FCountable && units * blocksInUnit <= MostProgressiveBlocks && ++FProgressiveScans <= MostProgressiveScans)
      return DecodeProgressive(components, units, spectralStart, spectralEnd, approximation >> 4);
    FWalkedOnly = true;
    return WalkScan(FCountable ? units : 0);
  }

  // A progressive scan (T.81 G.1.2): DC first and refining scans over all
  // components, AC first and refining scans over the bands of one. AC
  // refinement reads a bit for each coefficient already nonzero, so which
  // are is kept per block.
  bool DecodeProgressive(const std::vector<TScanComponent>& Components, uint64_t Units, int Start, int End,
                         int High) {
    FEndOfBands = 0;
    if (Start == 0) {
      for (const TScanComponent& c : Components)
        if (High == 0 && !c.Dc->Defined) return false;
      return DecodeScan(Components, Units, Components.size() == 1,
                        [&](TBitReader& Bits, const TScanComponent& C, uint64_t) {
                          if (High > 0) return Bits.Skip(1);
                          const int size = Decode(Bits, *C.Dc);
                          return size >= 0 && size <= LargestDc() && Bits.Skip(size);
                        });
    }
    const TScanComponent& c = Components[0];
    if (!c.Ac->Defined) return false;
    std::vector<uint64_t>& nonzero = FNonzero[static_cast<size_t>(c.Frame - FComponents.data())];
    if (nonzero.size() != Units) nonzero.assign(Units, 0);
    return DecodeScan(Components, Units, true, [&](TBitReader& Bits, const TScanComponent& C, uint64_t Block) {
      return High == 0 ? AcFirst(Bits, *C.Ac, nonzero[Block], Start, End)
                       : AcRefine(Bits, *C.Ac, nonzero[Block], Start, End);
    });
  }

  // A band's coefficients, each a size and its bits; a run of blocks may end
  // at once (an end-of-bands run).
  bool AcFirst(TBitReader& Bits, const THuffmanTable& Ac, uint64_t& Nonzero, int Start, int End) {
    if (FEndOfBands > 0) {
      --FEndOfBands;
      return true;
    }
    for (int k = Start; k <= End;) {
      const int32_t whole = Ac.FastCoefficient[Bits.Peek() >> (64 - THuffmanTable::FastBits)];
      if (whole != 0) {
        k += (whole >> 4) & 15;
        if ((whole & 15) > Bits.Held() || k > End) return false;
        Bits.Drop(whole & 15);
        Nonzero |= uint64_t{1} << k;
        ++k;
        continue;
      }
      const int symbol = Decode(Bits, Ac);
      if (symbol < 0) return false;
      const int run = symbol >> 4, size = symbol & 15;
      if (size == 0) {
        if (run < 15) return EndOfBands(Bits, run);
        k += 16;
        if (k > End + 1) return false;
        continue;
      }
      k += run;
      if (k > End || size > LargestDc() - 1 || !Bits.Skip(size)) return false;
      Nonzero |= uint64_t{1} << k;
      ++k;
    }
    return true;
  }

  // A band refined: a correction bit for each nonzero coefficient, and new
  // coefficients of one bit placed among the zero ones.
  bool AcRefine(TBitReader& Bits, const THuffmanTable& Ac, uint64_t& Nonzero, int Start, int End) {
    int k = Start;
    if (FEndOfBands == 0) {
      for (; k <= End; ++k) {
        const int symbol = Decode(Bits, Ac);
        if (symbol < 0) return false;
        int run = symbol >> 4;
        const int size = symbol & 15;
        if (size != 0) {
          if (size != 1 || !Bits.Skip(1)) return false;
        } else if (run != 15) {
          if (!EndOfBands(Bits, run)) return false;
          ++FEndOfBands;  // counted down below, with this block's corrections
          break;
        }
        // On to the (run + 1)th zero coefficient, a correction bit read
        // for each nonzero one passed.
        uint64_t zeros = ~Nonzero & Band(k, End);
        for (; run > 0 && zeros != 0; --run) zeros &= zeros - 1;
        const int to = zeros != 0 ? std::countr_zero(zeros) : End + 1;
        if (!SkipCorrections(Bits, Nonzero & Band(k, to - 1))) return false;
        k = to;
        if (size != 0) {
          if (k > End) return false;
          Nonzero |= uint64_t{1} << k;
        }
      }
    }
    if (FEndOfBands > 0) {
      if (k <= End && !SkipCorrections(Bits, Nonzero & Band(k, End))) return false;
      --FEndOfBands;
    }
    return true;
  }

  // Coefficients From to To (none where To < From) as bits of a mask.
  static uint64_t Band(int From, int To) {
    if (To < From) return 0;
    const uint64_t upTo = To == 63 ? ~uint64_t{0} : (uint64_t{1} << (To + 1)) - 1;
    return upTo & ~((uint64_t{1} << From) - 1);
  }

  // A correction bit for each coefficient of the mask.
  static bool SkipCorrections(TBitReader& Bits, uint64_t Coefficients) {
    // Counted without the processor's instruction, which a portable build
    // cannot assume (the library's fallback costs a call a block).
    uint64_t c = Coefficients - ((Coefficients >> 1) & 0x5555555555555555u);
    c = (c & 0x3333333333333333u) + ((c >> 2) & 0x3333333333333333u);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    for (auto count = static_cast<int>((c * 0x0101010101010101u) >> 56); count > 0; count -= 16)
      if (!Bits.Skip(std::min(count, 16))) return false;
    return true;
  }

  // An end-of-bands run of 2^Run blocks and Run more bits, this one among them.
  bool EndOfBands(TBitReader& Bits, int Run) {
    const int extra = Run > 0 ? Bits.Get(Run) : 0;
    if (extra < 0) return false;
    FEndOfBands = (uint32_t{1} << Run) + static_cast<uint32_t>(extra) - 1;
    return true;
  }

  int LargestDc() const { return FPrecision == 8 ? 11 : 15; }

  int Decode(TBitReader& Bits, const THuffmanTable& Table) {
    const uint64_t next = Bits.Peek();
    const uint16_t fast = Table.Fast[next >> (64 - THuffmanTable::FastBits)];
    if (fast != 0) {
      if ((fast >> 8) > Bits.Held()) return -1;
      Bits.Drop(fast >> 8);
      return fast & 0xFF;
    }
    // Longer codes: the first length whose code is among the table's.
    for (int length = THuffmanTable::FastBits + 1; length <= 16; ++length) {
      const auto code = static_cast<int32_t>(next >> (64 - length));
      if (code <= Table.MaxCode[length]) {
        const int32_t index = Table.FirstIndex[length] + code;
        if (length > Bits.Held() || index < 0 || index >= 256) return -1;
        Bits.Drop(length);
        return Table.Values[static_cast<size_t>(index)];
      }
    }
    return -1;  // no code of the table
  }

  // A coefficient of Size bits (T.81 F.2.2.1: the lower half negative).
  static int32_t Extend(int Bits, int Size) {
    return Size == 0 || Bits >= (1 << (Size - 1)) ? Bits : Bits - (1 << Size) + 1;
  }

  // Whether a coefficient lies where an 8 x 8 transform of the frame's
  // samples can put it, times its step: within 1,024 for 8-bit samples,
  // with a margin of two for rounding (foreign bytes decode to values far
  // outside).
  static bool InRange(int32_t Value, const TComponent& C, int K) {
    return std::abs(Value) <= C.Largest[static_cast<size_t>(K)];
  }

  // One 8 x 8 block: a DC difference, then AC coefficients as runs of zeros
  // and sizes, up to the 63rd or an end of block.
  bool DecodeBlock(TBitReader& Bits, const TScanComponent& C) {
    const int largest = LargestDc();
    const int dc = Decode(Bits, *C.Dc);
    if (dc < 0 || dc > largest) return false;
    const int dcBits = Bits.Get(dc);
    if (dcBits < 0) return false;
    C.Frame->Dc += Extend(dcBits, dc);
    if (!InRange(C.Frame->Dc, *C.Frame, 0)) return false;
    const THuffmanTable& ac = *C.Ac;
    for (int k = 1; k < 64;) {
      // Most coefficients are short: code and bits at once.
      const uint64_t next = Bits.Peek();
      const int32_t whole = ac.FastCoefficient[next >> (64 - THuffmanTable::FastBits)];
      if (whole != 0) {
        k += (whole >> 4) & 15;
        if ((whole & 15) > Bits.Held() || k > 63 || !InRange(whole >> 8, *C.Frame, k)) return false;
        Bits.Drop(whole & 15);
        ++k;
        continue;
      }
      const int symbol = Decode(Bits, ac);
      if (symbol < 0) return false;
      const int run = symbol >> 4, size = symbol & 15;
      if (size == 0) {
        if (run == 0) return true;  // end of block
        if (run != 15) return false;
        k += 16;  // sixteen zeros
        if (k > 64) return false;
        continue;
      }
      k += run;
      if (k > 63 || size > largest - 1) return false;
      const int bits = Bits.Get(size);
      if (bits < 0 || !InRange(Extend(bits, size), *C.Frame, k)) return false;
      ++k;
    }
    return true;
  }

  // A scan's units in order, Block read for each block; the bits between
  // two restart markers are whole bytes, the markers numbered in turn.
  template <typename TBlock>
  bool DecodeScan(const std::vector<TScanComponent>& Components, uint64_t Units, bool Single, TBlock&& Block) {
    TBitReader bits(FBytes.Data(), FAt, FEnd);
    uint32_t restarts = 0;
    for (uint64_t unit = 0; unit < Units; ++unit) {
      if (FRestartInterval > 0 && unit > 0 && unit % FRestartInterval == 0) {
        if (!bits.Align() || bits.Marker() != 0xD0 + static_cast<int>(restarts++ & 7)) return false;
        FEndOfBands = 0;
        for (const TScanComponent& c : Components) c.Frame->Dc = 0;
      }
      for (const TScanComponent& c : Components) {
        const uint32_t blocks = Single ? 1 : uint32_t{c.Frame->H} * c.Frame->V;
        for (uint32_t b = 0; b < blocks; ++b)
          if (!Block(bits, c, unit)) return false;
      }
    }
    // The last block ends in the byte before the next marker.
    if (!bits.Align()) return false;
    const uint64_t markerAt = bits.Position();
    const int marker = bits.Marker();
    if (marker < 0 || (marker >= 0xD0 && marker <= 0xD7)) return false;
    FAt = markerAt;
    return true;
  }

  // Bytes of a scan not decoded here: up to the first marker that is not a
  // restart, each restart in turn, as many as the interval gives Units.
  bool WalkScan(uint64_t Units) {
    uint32_t restarts = 0;
    for (;;) {
      if (FAt >= FEnd) return false;
      const void* ff = std::memchr(FBytes.Data() + FAt, 0xFF, FEnd - FAt);
      if (ff == nullptr) return false;
      FAt = static_cast<uint64_t>(static_cast<const uint8_t*>(ff) - FBytes.Data());
      if (FEnd - FAt < 2) return false;
      const uint8_t next = FBytes[FAt + 1];
      if (next == 0x00 || next == 0xFF) {
        FAt += next == 0x00 ? 2 : 1;
      } else if (next >= 0xD0 && next <= 0xD7) {
        if (next != 0xD0 + (restarts++ & 7)) return false;
        FAt += 2;
      } else {
        break;
      }
    }
    if (Units > 0 && FRestartInterval > 0 && restarts != (Units - 1) / FRestartInterval) return false;
    return true;
  }

  const TPictureData& FBytes;
  uint64_t FAt, FEnd;
  std::array<THuffmanTable, 4> FDc{}, FAc{};
  // Steps of 0 where a table is missing: nothing is out of range then.
  std::array<std::array<uint16_t, 64>, 4> FQuantisation{};
  std::vector<TComponent> FComponents;
  uint8_t FMostH = 1, FMostV = 1;
  uint32_t FRestartInterval = 0;
  uint8_t FPrecision = 8;
  uint16_t FWidth = 0, FHeight = 0;
  bool FFramed = false, FSequential = false, FCountable = false;
  // Progressive scans: which coefficients of each block of each component
  // are nonzero so far, and the blocks left of an end-of-bands run.
  std::array<std::vector<uint64_t>, 4> FNonzero;
  uint32_t FEndOfBands = 0;
  int FProgressiveScans = 0;
  bool FWalkedOnly = false;  // a scan was walked by its markers, not decoded
};

// The songs of an album carry the same cover, byte for byte, and decoding
// one takes a millisecond or more: the verdicts on the last pictures checked
// are kept with their bytes, and a picture equal to one of them, every byte
// compared, takes its verdict. A verdict depends on the bytes alone.
class TRecentPictures {
 public:
  std::optional<TPictureCheck> Find(const TPictureData& Picture) const {
    for (const TEntry& entry : FEntries)
      if (entry.Size == Picture.Size() && std::memcmp(entry.Bytes.get(), Picture.Data(), entry.Size) == 0)
        return entry.Verdict;
    return std::nullopt;
  }
  void Keep(TPictureData&& Picture, TPictureCheck Verdict) {
    if (Picture.Size() > LargestKept) return;
    const uint64_t size = Picture.Size();
    FEntries[FNext] = TEntry{Picture.Release(), size, Verdict};
    FNext = (FNext + 1) % FEntries.size();
  }

 private:
  // Eight pictures of up to 1 MiB: the covers of the albums a card's songs
  // are read from, one behind the other, at no more than 8 MiB.
  static constexpr size_t MostKept = 8;
  static constexpr uint64_t LargestKept = uint64_t{1} << 20;
  struct TEntry {
    std::unique_ptr<uint8_t[]> Bytes;
    uint64_t Size = 0;
    TPictureCheck Verdict = TPictureCheck::Unknown;
  };
  std::array<TEntry, MostKept> FEntries;
  size_t FNext = 0;
};

}  // namespace

TPictureCheck CheckPicture(TFileBytes& Bytes, uint64_t At, uint64_t Size) {
  if (Size < 8 || Size > LargestChecked) return TPictureCheck::Unknown;
  const bool jpeg = Bytes[At] == 0xFF && Bytes[At + 1] == 0xD8 && Bytes[At + 2] == 0xFF;
  const bool png = Bytes.Matches(At, "\x89PNG\r\n\x1A\n");
  if (!jpeg && !png) return TPictureCheck::Unknown;
  TPictureData picture(Bytes, At, Size);
  // Each thread keeps its own: the scan and the rejoining pass run on one.
  thread_local TRecentPictures recent;
  if (const std::optional<TPictureCheck> known = recent.Find(picture)) return *known;
  const TPictureCheck verdict = jpeg ? TJpegCheck(picture, 0, Size).Run() : CheckPng(picture, 0, Size);
  recent.Keep(std::move(picture), verdict);
  return verdict;
}

const char* CoversNote(TFileBytes& Bytes, const std::vector<TPictureBytes>& Pictures) {
  const char* note = nullptr;
  for (const TPictureBytes& picture : Pictures) {
    const TPictureCheck check = CheckPicture(Bytes, picture.At, picture.Size);
    if (check == TPictureCheck::Broken) return CoverDamagedNote;
    if (check == TPictureCheck::Unknown) note = CoverNotConfirmedNote;
  }
  return note;
}

bool InsidePicture(const std::vector<TPictureBytes>& Pictures, uint64_t At) {
  return std::any_of(Pictures.begin(), Pictures.end(), [At](const TPictureBytes& Picture) {
    return At > Picture.At && At - Picture.At < Picture.Size;
  });
}

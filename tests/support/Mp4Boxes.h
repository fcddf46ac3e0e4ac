// MPEG-4 boxes built in tests: ftyp, mdat headers, iTunes items and moov.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Recognise.h"

inline std::vector<uint8_t> operator+(std::vector<uint8_t> A, const std::vector<uint8_t>& B) { return A += B; }

inline std::vector<uint8_t> BigEndian(uint32_t Value) {
  return {uint8_t(Value >> 24), uint8_t(Value >> 16), uint8_t(Value >> 8), uint8_t(Value)};
}

// A box of the given type holding Payload; its size field says DeclaredSize
// when given, else the real size.
inline std::vector<uint8_t> Box(const std::string& Type, const std::vector<uint8_t>& Payload = {},
                         std::optional<uint32_t> DeclaredSize = std::nullopt) {
  std::vector<uint8_t> box = BigEndian(DeclaredSize.value_or(static_cast<uint32_t>(8 + Payload.size())));
  box += Bytes(Type);
  box += Payload;
  return box;
}

inline std::vector<uint8_t> Ftyp(const std::string& Brand = "M4A ", std::optional<uint32_t> Size = std::nullopt) {
  std::vector<uint8_t> payload = Bytes(Brand);
  payload += BigEndian(0);
  payload += Bytes("M4A isom");
  return Box("ftyp", payload, Size);
}

// An mdat whose size field counts Size bytes, of which only the header is
// written (the walk reads headers only; the rest of the volume is zeros).
inline std::vector<uint8_t> MdatHeader(uint32_t Size) { return Box("mdat", {}, Size); }

// A file of ftyp (24 bytes) and an mdat making Total bytes, with Tail behind.
inline std::vector<uint8_t> File(uint32_t Total, const std::vector<uint8_t>& Tail = {}, const std::string& Brand = "M4A ") {
  std::vector<uint8_t> file = Ftyp(Brand);
  file += MdatHeader(Total - 24);
  file.resize(Total, 0);
  file += Tail;
  return file;
}

// An iTunes item: 0xA9 and three letters, holding a data box with Text.
inline std::vector<uint8_t> Item(const std::string& Letters, const std::string& Text,
                          std::optional<uint32_t> DataSize = std::nullopt,
                          std::optional<uint32_t> ItemSize = std::nullopt) {
  std::vector<uint8_t> data = BigEndian(DataSize.value_or(static_cast<uint32_t>(16 + Text.size())));
  data += Bytes("data");
  data += BigEndian(1);
  data += BigEndian(0);
  data += Bytes(Text);
  std::vector<uint8_t> item = BigEndian(ItemSize.value_or(static_cast<uint32_t>(8 + data.size())));
  item += Bytes("\xA9" + Letters);
  item += data;
  return item;
}

// moov holding udta/meta/ilst with the given items, in the usual nesting.
inline std::vector<uint8_t> Moov(const std::vector<uint8_t>& Items) {
  std::vector<uint8_t> meta = BigEndian(0);  // version and flags
  meta += Box("hdlr", std::vector<uint8_t>(25, 0));
  meta += Box("ilst", Items);
  return Box("moov", Box("mvhd", std::vector<uint8_t>(100, 0)) + Box("udta", Box("meta", meta)));
}


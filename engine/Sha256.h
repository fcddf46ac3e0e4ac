// SHA-256 through libgcrypt, a well-kept library that Debian packages for
// Linux and for the Windows cross-build alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Add(const uint8_t* Data, size_t Count);
  // The digest of everything added, as 64 lower-case hex digits.
  std::string HexDigest();

 private:
  void* FHandle = nullptr;  // gcry_md_hd_t
};

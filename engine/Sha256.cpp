/*
 * Hashes bytes with SHA-256 through libgcrypt: the constructor readies the library and opens a
 * handle, Add feeds it and HexDigest finishes it as text.
 */
#include "Sha256.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace {

void InitialiseOnce() {
  static std::once_flag once;
  // The version check must come first, since it also initialises libgcrypt. If it throws, the flag
  // stays unset and the next constructor tries again.
  std::call_once(once, [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) throw std::runtime_error("libgcrypt is too old");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);  // only hashes: no secret is kept
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

TSha256::TSha256() {
  InitialiseOnce();
  gcry_md_hd_t handle = nullptr;
  if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0) throw std::runtime_error("libgcrypt has no SHA-256");
  FHandle = handle;
}

TSha256::~TSha256() { gcry_md_close(static_cast<gcry_md_hd_t>(FHandle)); }

void TSha256::Add(const uint8_t* Data, size_t Count) { gcry_md_write(static_cast<gcry_md_hd_t>(FHandle), Data, Count); }

std::string TSha256::HexDigest() {
  // Reading finalises the hash, so every Add must come before it.
  const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(FHandle), GCRY_MD_SHA256);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < 32; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

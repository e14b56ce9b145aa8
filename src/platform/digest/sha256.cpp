/*
 * Hashes a byte string in one libcrypto call and spells the digest as hexadecimal text.
 */
#include "platform/digest/sha256.h"

#include "platform/digest/crypto_library.h"
#include "platform/host/error.h"

namespace platform::digest {

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const CryptoLibrary& lib = crypto();
  // The length is checked because out is preset to 64 characters, two for each of 32 bytes.
  if (lib.EVP_Digest(bytes.data(), bytes.size(), md, &len, lib.EVP_sha256(), nullptr) != 1 || len != 32)
    throw Error(ErrorKind::RuntimeError, "sha256 digest failed");
  static const char hex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (unsigned i = 0; i < len; ++i) {
    // High half first: 0x3f becomes "3f".
    out[2 * i] = hex[md[i] >> 4];
    out[2 * i + 1] = hex[md[i] & 0xF];
  }
  return out;
}

}  // namespace platform::digest

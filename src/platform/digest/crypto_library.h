// libcrypto, opened on its first use rather than when the module loads (loading it costs
// every import about 2 ms, and only hashing, signing and random identifiers need it).
// Only OpenSSL's headers are used at build time.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace platform::digest {

#define KD_CRYPTO_FUNCTIONS(X)                                                                     \
  X(BIO_free) X(BIO_new_mem_buf) X(EVP_Digest) X(EVP_DigestSign) X(EVP_DigestSignInit)             \
  X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_PKEY_free) X(EVP_sha256) X(PEM_read_bio_PrivateKey) \
  X(RAND_bytes) X(X509_verify_cert_error_string)

struct CryptoLibrary {
#define KD_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  KD_CRYPTO_FUNCTIONS(KD_CRYPTO_MEMBER)
#undef KD_CRYPTO_MEMBER
};

// The library, opened once (thread-safe). Throws Error(OSError) with the loader's text
// when it cannot be opened; a later call tries again.
const CryptoLibrary& crypto();

}  // namespace platform::digest

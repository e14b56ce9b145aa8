#include "platform/digest/crypto_library.h"

#include <openssl/opensslv.h>

#include "platform/files/shared_library.h"

namespace platform::digest {

namespace {

#define KD_STRINGIFY2(x) #x
#define KD_STRINGIFY(x) KD_STRINGIFY2(x)
// The soname of the OpenSSL major version whose headers this is built with.
constexpr const char* kSoname = "libcrypto.so." KD_STRINGIFY(OPENSSL_VERSION_MAJOR);

CryptoLibrary open_library() {
  void* handle = files::open_shared_library(kSoname);
  CryptoLibrary lib;
#define KD_CRYPTO_RESOLVE(name) \
  lib.name = reinterpret_cast<decltype(lib.name)>(files::shared_library_symbol(handle, kSoname, #name));
  KD_CRYPTO_FUNCTIONS(KD_CRYPTO_RESOLVE)
#undef KD_CRYPTO_RESOLVE
  return lib;
}

}  // namespace

const CryptoLibrary& crypto() { return files::opened_once<CryptoLibrary, open_library>(); }

}  // namespace platform::digest

/*
 * Resolves the libcurl functions named in KD_CURL_FUNCTIONS from the shared library at run time
 * and hands them out through one table of pointers.
 */
#include "platform/http/curl_library.h"

#include "platform/files/shared_library.h"
#include "platform/host/error.h"
#include "platform/http/http.h"

namespace platform::http::detail {

namespace {

// libcurl's soname since 7.16; the library is never closed.
constexpr const char* kSoname = "libcurl.so.4";

CurlLibrary open_library() {
  CurlLibrary lib;
  try {
    void* handle = files::open_shared_library(kSoname);
// For easy_init this looks up "curl_easy_init" and casts it to the type the member already has
// from curl's header.
#define KD_CURL_RESOLVE(name) \
  lib.name = reinterpret_cast<decltype(lib.name)>(files::shared_library_symbol(handle, kSoname, "curl_" #name));
    KD_CURL_FUNCTIONS(KD_CURL_RESOLVE)
#undef KD_CURL_RESOLVE
  } catch (const Error& e) {
    throw TransferError("OSError", e.what());
  }
  lib.global_init(CURL_GLOBAL_DEFAULT);
  return lib;
}

}  // namespace

const CurlLibrary& curl() { return files::opened_once<CurlLibrary, open_library>(); }

}  // namespace platform::http::detail

// libcurl, opened on the first transfer instead of when the module loads: it brings some
// thirty libraries with it (TLS, Kerberos, LDAP, ...), which would cost every import
// several milliseconds, while most runs never make an HTTP call. Only curl's headers are
// used at build time; the functions come from the library found at run time.
#pragma once

#include <curl/curl.h>

namespace platform::http::detail {

#define KD_CURL_FUNCTIONS(X)                                                                              \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) X(multi_init) \
  X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll)                \
  X(multi_info_read) X(multi_strerror) X(multi_wakeup) X(slist_append) X(slist_free_all)

struct CurlLibrary {
#define KD_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  KD_CURL_FUNCTIONS(KD_CURL_MEMBER)
#undef KD_CURL_MEMBER
};

// The library, opened and initialised once (thread-safe). Throws TransferError("OSError")
// with the loader's text when it cannot be opened; a later call tries again.
const CurlLibrary& curl();

}  // namespace platform::http::detail

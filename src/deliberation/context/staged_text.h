// The text a staged copy holds: the file read again through the guarded reader, redacted
// again and cut again, each stage bound to the digest recorded at preparation.
#pragma once

#include <string>

#include "deliberation/context/private_space.h"
#include "platform/host/error.h"
#include "platform/value/value.h"

namespace deliberation::context {

// Staging and verification fail closed within their callers' contract (they catch
// ValueError and OSError): any other ordinary failure goes on as a ValueError with the
// same message.
template <class F>
auto as_staging_failure(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const platform::Error& e) {
    using platform::ErrorKind;
    if (e.is_fatal() || e.kind() == ErrorKind::ValueError || e.kind() == ErrorKind::OSError) throw;
    throw platform::Error(ErrorKind::ValueError, e.what());
  }
}

// Throws Error(ValueError) "referenced file not stageable", "... changed since
// preparation", "... redaction mismatch" or "... included-text mismatch", or the read's
// Error(OSError). `pii` is the loaded redaction module.
std::string staged_context_text(const platform::Value& item, const PrivateRootList& private_roots,
                                const platform::Value& pii);
std::string staged_context_text_now(const platform::Value& item, const PrivateRootList& private_roots,
                                    const platform::Value& pii);

}  // namespace deliberation::context

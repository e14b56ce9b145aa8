// The private-space operations under the names the module gives them, so that a host's
// replacement is the one that runs.
#include "deliberation/core/late_bound.h"
#include "deliberation/context/private_space.h"
#include "platform/host/host.h"

namespace deliberation::context {

using platform::Value;

namespace {

// Bytes that came back from the host as a host object: their latin-1 text holds one
// code point per byte.
std::string host_bytes(const Value& v) {
  if (v.is_str()) platform::throw_type_error("a bytes-like object is required, not 'str'");
  Value text = platform::host().call_method(v, "decode", {Value("latin-1")});
  if (!text.is_str()) platform::throw_type_error("a bytes-like object is required");
  const std::string& s = text.as_str();
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {  // two-byte UTF-8 of U+0080..U+00FF
      out += static_cast<char>(((b & 0x03u) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu));
      ++i;
    }
  }
  return out;
}

}  // namespace

PrivateRootList private_space_roots_now() {
  if (auto r = core::call_if_replaced("_private_space_roots")) return roots_from_value(*r);
  return private_space_roots();
}

bool in_private_space_now(const std::string& path, const PrivateRootList& roots) {
  if (auto r = core::call_if_replaced("_in_private_space", {Value(path), roots_value(roots)})) return r->truthy();
  return in_private_space(path, roots);
}

std::string read_context_source_now(const std::string& path, const PrivateRootList& roots) {
  if (auto r = core::call_if_replaced("_read_context_source", {Value(path), roots_value(roots)}))
    return host_bytes(*r);
  return read_context_source(path, roots);
}

}  // namespace deliberation::context

/*
 * Reads the policy text, hands it to the host's yaml safe_load, and falls back to an empty map.
 */
#include "deliberation/policy/policy_file.h"

#include "deliberation/policy/late_bound.h"
#include "platform/files/files.h"
#include "platform/host/host.h"

namespace deliberation::policy {

using platform::Map;
using platform::Value;

Value load_policy() {
  const std::string path = late::policy_file();
  if (!platform::files::path_exists(path)) return Value(Map{});
  platform::Host& h = platform::host();
  try {
    Value safe_load = h.get_attr(h.import_module("yaml"), "safe_load");
    Value document = h.call(safe_load, {Value(platform::files::read_text(path))});
    // Falsy covers more than an empty file: a document that is just 0, false or [] also becomes
    // the empty map, while a non-empty list or text is returned as it is.
    if (!document.truthy()) return Value(Map{});
    return document;
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    h.warning("Failed to load deliberation policy: %s", {Value(std::string(e.what()))});
  }
  return Value(Map{});
}

}  // namespace deliberation::policy

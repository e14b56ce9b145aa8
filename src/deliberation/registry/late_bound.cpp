/*
 * Sizes a value that may come from a host replacement, so that callers can test for at least two
 * hosted seats without knowing its kind first.
 */
#include "deliberation/registry/late_bound.h"

#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::registry {

using platform::Value;

size_t entry_count(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Map: return v.as_map().size();
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set: return v.as_array().size();
    case Value::Kind::Str: return platform::text::length(v.as_str());
    case Value::Kind::Host: {
      platform::Host& h = platform::host();
      // A host object is measured by the host's own len, so its own length rules apply.
      Value len = h.get_attr(h.import_module("builtins"), "len");
      Value n = h.call(len, platform::Array{v});
      return n.is_small_int() && n.as_int() > 0 ? static_cast<size_t>(n.as_int()) : 0;
    }
    default:
      platform::throw_type_error(std::string("object of type '") + v.type_name() + "' has no len()");
  }
}

}  // namespace deliberation::registry

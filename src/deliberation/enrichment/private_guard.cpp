/*
 * Checks a tool request's text arguments against the private roots, both obtained through
 * operations of the module, and words the denial. Each failure has a fallback on the denying side:
 * null roots refuse the request, and a failed check counts as a hit.
 */
#include "deliberation/enrichment/private_guard.h"

#include "deliberation/core/fail_soft.h"
#include "deliberation/core/late_bound.h"

namespace deliberation::enrichment {

using platform::Value;

namespace {

// null stands for "cannot be determined", whatever went wrong.
Value private_roots() {
  return core::or_fallback([] { return core::call_module_operation("_private_space_roots", {}); }, Value());
}

bool in_private_space(const Value& text, const Value& roots) {
  return core::or_fallback([&] { return core::call_module_operation("_in_private_space", {text, roots}).truthy(); },
                           true);
}

}  // namespace

std::optional<std::string> private_space_denial(std::string_view tool_name, const platform::Map& args) {
  const std::string head = "Tool '" + std::string(tool_name) + "' is denied: ";
  Value roots = private_roots();
  // This comes before the arguments are looked at, so even a request without arguments is denied
  // when the roots are unknown.
  if (roots.is_null()) return head + "the private space cannot be determined";
  for (const auto& [key, value] : args)
    if (value.is_str() && in_private_space(value, roots)) return head + "argument '" + key + "' lies in the private space";
  return std::nullopt;
}

}  // namespace deliberation::enrichment

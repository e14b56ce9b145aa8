/*
 * Decides which scope a request belongs to and which seats may take part in it. The classifier
 * lower-cases question and context together, looks for an explicit marker and then for policy
 * keywords. The filter applies the policy's own rule for grok first and then the seat's
 * allowed_scopes, and uses the sorted form of that list for its log line.
 */
#include "deliberation/policy/scope.h"

#include <algorithm>

#include "platform/host/host.h"
#include "platform/text/python_builtins.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Map;
using platform::Value;
namespace text = platform::text;

namespace {

// The order is the priority: when several scopes match in the same step, the first one here is
// returned.
constexpr const char* kScopes[] = {"strategic", "social", "operational"};

}  // namespace

std::string classify_scope(const Value& question, const Value& context, const Value& policy) {
  const Value keywords = text::py_get(policy, "scope_keywords", Value(Map{}));
  const std::string haystack = text::lower(text::str_of(question) + " " + text::str_of(context));
  // This loop runs to its end before keywords are tried, so "scope=operational" in the text beats
  // a strategic keyword.
  for (const char* scope : kScopes)
    if (text::contains(haystack, std::string("scope=") + scope)) return scope;
  for (const char* scope : kScopes) {
    const Value list = text::py_get(keywords, scope, Value::list());
    for (const Value& keyword : text::py_iter(list)) {
      if (!keyword.is_str()) platform::throw_no_attribute(keyword, "lower");
      // A keyword matches inside words too: "plan" is found in "planet".
      if (text::contains(haystack, text::lower(keyword.as_str()))) return scope;
    }
  }
  return "operational";
}

Value sorted_scopes(const Value& scopes) {
  platform::Array items = scopes.as_array();
  auto rank = [](const Value& v) { return v.is_number() || v.is_bool() ? 0 : v.is_str() ? 1 : 2; };
  std::stable_sort(items.begin(), items.end(), [&](const Value& a, const Value& b) {
    const int ra = rank(a), rb = rank(b);
    // Comparing kinds first keeps numbers and texts from being compared with each other.
    if (ra != rb) return ra < rb;
    if (ra == 0) return a.as_float() < b.as_float();
    if (ra == 1) return a.as_str() < b.as_str();
    return text::repr_of(a) < text::repr_of(b);
  });
  return Value::list(std::move(items));
}

Map filter_models_for_policy(const Value& enabled_models, const Value& scope, const Value& policy) {
  platform::Host& h = platform::host();
  const bool have_policy = policy.truthy();
  std::vector<Value> grok_scopes;
  if (have_policy) {
    const Value grok = text::py_get(policy, "grok", Value());
    if (grok.truthy()) {
      bool present = false;
      const Value allowed = text::py_get(grok, "allowed_scopes", Value(), &present);
      if (present) grok_scopes = text::py_iter(allowed);
    }
  }
  if (!enabled_models.is_map()) platform::throw_no_attribute(enabled_models, "items");
  Map kept;
  for (const auto& [model_id, config] : enabled_models.as_map()) {
    // An empty or absent list leaves grok unrestricted by the policy; the seat's own list is still
    // tested below.
    if (have_policy && !grok_scopes.empty() && text::lower(model_id) == "grok" &&
        std::find(grok_scopes.begin(), grok_scopes.end(), scope) == grok_scopes.end()) {
      h.info("Policy: excluding grok from scope=%s deliberation", {scope});
      continue;
    }
    const Value allowed = text::py_get(config, "allowed_scopes", Value());
    // An empty list, or a value that is no list or set, bars nobody.
    if ((allowed.is_sequence() || allowed.is_set()) && !allowed.as_array().empty() && !text::py_in(scope, allowed)) {
      h.info("Scope gate: excluding model '%s' from scope=%s (allowed_scopes=%s)",
             {Value(model_id), scope, sorted_scopes(allowed)});
      continue;
    }
    kept.set(model_id, config);
  }
  return kept;
}

}  // namespace deliberation::policy

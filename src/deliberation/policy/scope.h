// The scope of a request and the scope gate over the panel.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::policy {

// _classify_scope(question, context, policy): a scope marker in the lower-cased text
// decides first ("scope=strategic", then social, then operational), then the policy's
// keyword lists in the order strategic, social, operational; else "operational".
std::string classify_scope(const platform::Value& question, const platform::Value& context,
                           const platform::Value& policy);

// _filter_models_for_policy(enabled_models, scope, policy): the seats that may sit in
// `scope`, in input order, with their very configurations; one info line per removal.
platform::Map filter_models_for_policy(const platform::Value& enabled_models, const platform::Value& scope,
                                       const platform::Value& policy);

// A list of the members of a scope list in ascending order (numbers before texts, texts
// by code point, anything else last by its text form), for log lines and details.
platform::Value sorted_scopes(const platform::Value& scopes);

}  // namespace deliberation::policy

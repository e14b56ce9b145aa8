// Module names the host may replace after start-up (a host test's monkeypatch of a path
// or an operation): the registry reads them through the module at the moment of use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/value/value.h"

namespace deliberation::registry {

// The path bound to `name` now, as text: the host's replacement (a str or a path object,
// taken in its text form) when there is one, else `start_up_path`.
std::string bound_path(const char* name, const std::string& start_up_path);

// The host's replacement of the module operation `name` called with no arguments, or
// nullopt when the operation is still the original.
std::optional<platform::Value> call_replaced_operation(const char* name);

// len() of a result a replaced operation may have returned; TypeError, as len() would
// raise it, for a value without a length.
size_t entry_count(const platform::Value& v);

}  // namespace deliberation::registry

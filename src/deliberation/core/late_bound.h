// Module names the host may replace after start-up (a test's monkeypatch of a setting, a
// path or an operation). The core reads them through the module at the moment of use;
// when nothing was replaced, each costs one dictionary lookup.
#pragma once

#include <optional>
#include <string>

#include "platform/value/value.h"

namespace deliberation::core {

// The setting `name` as it stands now: the host's replacement, else the start-up value.
platform::Value late_setting(const char* name, const platform::Value& start_up_value);
// A path setting in its text form (a replacement may be a str or a path object).
std::string late_path(const char* name, const std::string& start_up_path);
// The host's replacement of the operation `name` called with `args`, or nullopt when the
// operation is still the original (the caller then runs its own C++ function).
std::optional<platform::Value> call_if_replaced(const char* name, const platform::Array& args = {},
                                                const platform::Map& kwargs = {});
// Calls the module operation `name` as it stands now (the host's replacement, or the
// original as bound): for operations whose C++ side lives in another subsystem that is
// reached by name. AttributeError when the module has no such name.
platform::Value call_module_operation(const char* name, const platform::Array& args,
                                      const platform::Map& kwargs = {});

// As call_module_operation, for an operation that changes its arguments in place: the
// map and list arguments afterwards hold what the operation left in them.
platform::Value call_module_operation_updating(const char* name, platform::Array& args, platform::Map& kwargs);

}  // namespace deliberation::core

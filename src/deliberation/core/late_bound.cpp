/*
 * Looks names up in the host at each use, by two routes. Settings, paths and call_if_replaced ask
 * only for a replacement, and without one leave the caller with its own value or function. The
 * call_module_operation pair takes the attribute as it stands and throws when there is none.
 */
#include "deliberation/core/late_bound.h"

#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::core {

using platform::Value;

Value late_setting(const char* name, const Value& start_up_value) {
  if (auto v = platform::host().replaced(name)) return *v;
  return start_up_value;
}

std::string late_path(const char* name, const std::string& start_up_path) {
  if (auto v = platform::host().replaced(name)) return platform::text::str_of(*v);
  return start_up_path;
}

std::optional<Value> call_if_replaced(const char* name, const platform::Array& args, const platform::Map& kwargs) {
  platform::Host& h = platform::host();
  std::optional<Value> replacement = h.replaced(name);
  // nullopt means that nothing was called. A replacement's result comes back inside the optional
  // even when it tests false, so callers must test the optional and not the value.
  if (!replacement) return std::nullopt;
  return h.call(*replacement, args, kwargs);
}

namespace {

Value module_operation(const char* name) {
  std::optional<Value> operation = platform::host().module_attribute(name);
  if (!operation) {
    throw platform::Error(platform::ErrorKind::AttributeError,
                          std::string("module 'ai.deliberation' has no attribute '") + name + "'");
  }
  return *operation;
}

}  // namespace

Value call_module_operation(const char* name, const platform::Array& args, const platform::Map& kwargs) {
  return platform::host().call(module_operation(name), args, kwargs);
}

Value call_module_operation_updating(const char* name, platform::Array& args, platform::Map& kwargs) {
  return platform::host().call_updating(module_operation(name), args, kwargs);
}

}  // namespace deliberation::core

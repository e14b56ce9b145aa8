/*
 * Imports a host module by name and turns one failure, that very module being absent, into
 * nullopt. Callers can then treat it as optional, while a module that is present but broken still
 * raises its error.
 */
#include "deliberation/engine/host_modules.h"

#include "platform/host/host.h"

namespace deliberation::engine {

using platform::Value;

namespace {

// True when `e` is the host's module-not-found failure for exactly `name`.
bool is_module_missing(const platform::Error& e, const std::string& name) {
  if (e.kind() != platform::ErrorKind::ImportError || !e.original()) return false;
  platform::Host& h = platform::host();
  const Value original(e.original());
  const Value not_found = h.get_attr(h.import_module("builtins"), "ModuleNotFoundError");
  if (!h.is_instance(original, not_found)) return false;
  const Value missing = h.get_attr(original, "name");
  // If module a is installed but needs an absent b, the failure names b and is passed on.
  return missing.is_str() && missing.as_str() == name;
}

}  // namespace

std::optional<Value> import_if_installed(const std::string& name) {
  try {
    return platform::host().import_module(name);
  } catch (const platform::Error& e) {
    if (is_module_missing(e, name)) return std::nullopt;
    throw;
  }
}

}  // namespace deliberation::engine

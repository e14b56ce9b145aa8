// The panel registry: which seats make up the panel, read afresh on every call from the
// models file, or else from the built-in seats switched on by what is installed and
// configured on this machine, or else from the shared hosted keys.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::registry {

// get_models_config(allow_hosted_fallback=True): a map from seat id to seat map, always
// a fresh copy the caller may change. A models file whose top level is not a JSON object
// is passed over like one that does not parse. Seat values of a models file are handed
// out exactly as stored, so a reader must not assume each one is a map (Value::get
// gives null for a non-map). Never logs or returns an API key in an error text.
platform::Value get_models_config(bool allow_hosted_fallback = true);

// get_models_config() as the module binds it at this moment: the host's replacement
// (a test's monkeypatch) when there is one, called with no arguments, else the above.
platform::Value module_get_models_config();

// The models file's path as the module binds it now (MODELS_CONFIG, or the host's
// replacement of it), as text.
std::string models_config_path();

}  // namespace deliberation::registry

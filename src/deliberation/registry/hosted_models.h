// Seat entries on the shared hosted keys, for a user with no keys or tools of their own.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::registry {

inline constexpr const char* HOSTED_DEFAULT_GEMINI_MODEL = "gemini-2.5-flash";
inline constexpr const char* HOSTED_DEFAULT_CODEX_MODEL = "codex-mini-latest";

// _load_hosted_models(): zero, one or two hosted entries (`gemini`, `openai`) in the
// order the providers stand in the hosted keys file. Never fails on a bad file: it logs
// a warning (with no key in it) and returns an empty map. An error of the existence test
// itself (other than the file being absent) reaches the caller.
platform::Map load_hosted_models();

// _load_hosted_models() as the module binds it now (the host's replacement when there is
// one), called with no arguments.
platform::Value module_load_hosted_models();

// The hosted keys file's path as the module binds it now (HOSTED_MODELS_CONFIG, or the
// host's replacement of it), as text.
std::string hosted_models_config_path();

}  // namespace deliberation::registry

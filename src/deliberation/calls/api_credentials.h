// The credential of an API seat: the configured key or the named variable, and for
// DeepSeek the key file that replaces both.
#pragma once

#include <optional>
#include <string>

#include "platform/value/value.h"

namespace deliberation::calls {

// `api_key` when truthy, else the value of the variable named by `env_key`, else "".
std::string seat_api_key(const platform::Value& config);
// The key decoded from the DeepSeek key file (`secret_file`, else
// ~/.kestrow/secrets/DEEPSEEK_API_KEY.json): Base64 of UTF-8 under "encoded_value".
// nullopt for any failure to read, parse or decode it.
std::optional<std::string> deepseek_file_key(const platform::Value& config);
// base64.b64decode(text): characters outside the alphabet are skipped; nullopt for bad
// padding.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace deliberation::calls

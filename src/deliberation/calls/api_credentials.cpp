/*
 * Finds the key for an API seat, either from its configuration and environment or from a DeepSeek
 * key file. The file path goes through base64_decode, which skips foreign characters as Python's
 * decoder does but refuses broken padding, and then a UTF-8 check.
 */
#include "deliberation/calls/api_credentials.h"

#include "deliberation/calls/api_adapters.h"
#include "deliberation/core/fail_soft.h"
#include "platform/files/files.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace files = platform::files;
using platform::Value;

std::string seat_api_key(const Value& config) {
  if (config.get("api_key").truthy()) return config_text(config, "api_key");
  const Value& env_key = config.get("env_key");
  // An env_key that is not a string, or is empty, names no variable, so the seat has no key.
  if (!env_key.is_str() || env_key.as_str().empty()) return "";
  return files::getenv(env_key.as_str()).value_or("");
}

std::optional<std::string> base64_decode(std::string_view in) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  size_t quads = 0;  // alphabet characters and padding, as binascii counts them
  size_t pads = 0;
  for (char c : in) {
    if (c == '=') {
      // Padding ends the data once the group it closes is complete.
      if (quads % 4 >= 2) {
        ++pads;
        ++quads;
        if (quads % 4 == 0) break;
      }
      continue;
    }
    int v = sextet(c);
    if (v < 0) continue;
    // A data character after padding has begun, as in "TQ=a", makes the input invalid.
    if (pads) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    ++quads;
    if (bits >= 8) {
      bits -= 8;
      // The buffer is never cleared: older bits remain above the wanted eight, and the mask drops
      // them.
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if (quads % 4 != 0) return std::nullopt;
  return out;
}

std::optional<std::string> deepseek_file_key(const Value& config) {
  return core::or_fallback(
      [&]() -> std::optional<std::string> {
        std::string path = config.get("secret_file").truthy()
                               ? config_text(config, "secret_file")
                               : "~/.kestrow/secrets/DEEPSEEK_API_KEY.json";
        // Only the user's own home is expanded; "~name/x" is left as it is. Dropping just the "~"
        // keeps the slash, so "~/k.json" becomes the home directory followed by "/k.json".
        if (path == "~" || platform::text::starts_with(path, "~/")) path = files::home_dir() + path.substr(1);
        Value parsed = platform::json::loads(files::read_text(path));
        const Value& encoded = parsed.get("encoded_value");
        if (!encoded.is_str()) return std::nullopt;
        std::optional<std::string> bytes = base64_decode(encoded.as_str());
        if (!bytes || !platform::text::is_strict_utf8(*bytes)) return std::nullopt;
        return bytes;
      },
      std::optional<std::string>());
}

}  // namespace deliberation::calls

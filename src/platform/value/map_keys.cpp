/*
 * Encodes a key value as the string a Map stores and decodes such a string back into a value. The
 * two functions mirror each other: a non-text key is the mark byte, one letter for the kind and
 * then a body, and decoding branches on that letter. A change to one side's encoding needs the
 * same change on the other.
 */
#include "platform/value/map_keys.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr char kMark = '\xFF';

}  // namespace

std::string map_key(const Value& key) {
  switch (key.kind()) {
    case Value::Kind::Str: return key.as_str();
    case Value::Kind::Null: return std::string{kMark, 'n'};
    case Value::Kind::Bool: return std::string{kMark, 'b', key.as_bool() ? '1' : '0'};
    case Value::Kind::Int: return std::string{kMark, 'i'} + std::to_string(key.as_int());
    case Value::Kind::BigInt: return std::string{kMark, 'i'} + key.big_int_digits();
    case Value::Kind::Float: {
      // The double's own bits: exact, whatever its value.
      const double d = key.as_float();
      std::string out{kMark, 'f'};
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
      return out;
    }
    default: throw_type_error(std::string("unhashable or unsupported key kind: ") + key.type_name());
  }
}

Value key_value(std::string_view key) {
  // A lone mark byte has no kind letter, so it comes back as text; this keeps key[1] in range.
  if (!is_non_text_key(key) || key.size() < 2) return Value(key);
  const std::string_view body = key.substr(2);
  switch (key[1]) {
    case 'n': return Value();
    case 'b': return Value(body == "1");
    case 'i': {
      // Digits that fit int64 are an Int, as everywhere else.
      int64_t v = 0;
      const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
      // Both tests are needed: from_chars succeeds on a mere prefix, so "12x" would otherwise read
      // as 12. Digits beyond int64 fail the first test and stay a BigInt.
      if (ec == std::errc() && ptr == body.data() + body.size()) return Value(static_cast<long long>(v));
      return Value::big_int(std::string(body));
    }
    case 'f': {
      double d = 0;
      if (body.size() == sizeof d) std::memcpy(&d, body.data(), sizeof d);
      return Value(d);
    }
    default: return Value(key);
  }
}

}  // namespace platform

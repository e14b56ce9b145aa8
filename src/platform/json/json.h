// JSON with Python `json` semantics: dumps matches json.dumps byte for byte, loads
// accepts what json.loads accepts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace platform::json {

struct DumpOptions {
  std::optional<int> indent;  // indent=N; nullopt is indent=None
  // separators=(item, key); nullopt means Python's default: (", ", ": "), or
  // (",", ": ") when an indent is given.
  std::optional<std::pair<std::string, std::string>> separators;
  bool ensure_ascii = true;
  bool sort_keys = false;
  bool allow_nan = true;  // False: NaN/Infinity raise ValueError
  // default=: called for a value with no JSON form (set, host object); without it such a
  // value raises TypeError "Object of type X is not JSON serializable".
  std::function<Value(const Value&)> default_fn;
};

// json.dumps(value, ...). Tuples are written as lists, as Python does; None, bool, int
// and float keys (map_keys.h) as the JSON string of their JSON text, sort_keys ordering
// them as Python orders the original keys. An int of more digits than Python's limit
// raises ValueError (text/int_digit_limit.h); nesting past Python's depth RecursionError.
std::string dumps(const Value& value, const DumpOptions& options = {});
// json.dumps handed to `sink` in order, in pieces of about 1 MiB (each ends between two
// values), so a large text is never held whole. What the writer raises comes after the
// pieces before it.
void dumps_to(const Value& value, const DumpOptions& options, const std::function<void(std::string_view)>& sink);
// The common shapes.
inline std::string dumps_line(const Value& v) { return dumps(v); }  // ", " / ": ", ASCII
std::string dumps_indent2(const Value& v);                           // indent=2
void dumps_indent2_to(const Value& v, const std::function<void(std::string_view)>& sink);
std::string dumps_compact_sorted(const Value& v);                    // (",", ":"), sort_keys

// json.loads(text): any top-level value, NaN/Infinity/-Infinity, big ints (BigInt),
// duplicate keys (last value wins, at the first key's place), lone-surrogate escapes
// (kept as encoded surrogates). Throws Error(ValueError) with Python's JSONDecodeError
// text, e.g. "Expecting value: line 1 column 1 (char 0)". Nesting past Python's depth
// raises Error(RecursionError) "maximum recursion depth exceeded while decoding a JSON
// array from a unicode string"; the reader keeps its own stack, so any thread can read.
Value loads(std::string_view text);
// json.loads(bytes): the encoding found as json.detect_encoding finds it (UTF-8 with or
// without its BOM, UTF-16 and UTF-32 by BOM or by their zero bytes), decoded with
// "surrogatepass"; bytes it cannot decode raise Error(UnicodeDecodeError) with Python's
// five arguments.
Value loads_bytes(std::string_view bytes);

}  // namespace platform::json

// str() and repr() of plain values, as Python prints them.
#include "platform/host/stack_guard.h"
#include "platform/text/int_digit_limit.h"
#include "platform/text/text.h"
#include "platform/text/unicode_props.h"
#include "platform/text/utf8_codec.h"
#include "platform/value/map_keys.h"

namespace platform::text {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Writes exactly `width` hex digits, highest first: cp 0xAD with width 2 uses shifts 4 and 0 and
// gives \xad.
void append_hex_escape(std::string& out, char prefix, char32_t cp, int width) {
  out += '\\';
  out += prefix;
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += HEX[(cp >> shift) & 0xF];
}

void append_repr_str(std::string& out, std::string_view s) {
  // Python quotes with ' unless the text holds ' and no ".
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  for (size_t i = 0; i < s.size();) {
    const auto step = detail::read_at(s, i);
    const char32_t cp = step.cp;
    // Only the chosen quote is escaped. A text holding both kinds is put in single quotes, so its
    // ' becomes \' and its " stays as it is.
    if (cp == static_cast<char32_t>(quote) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < ' ' || cp == 0x7F) {
      append_hex_escape(out, 'x', cp, 2);
    } else if (cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (detail::is_printable(cp)) {
      append_utf8(out, cp);
    } else if (cp <= 0xFF) {
      append_hex_escape(out, 'x', cp, 2);
    } else if (cp <= 0xFFFF) {
      append_hex_escape(out, 'u', cp, 4);
    } else {
      append_hex_escape(out, 'U', cp, 8);
    }
    i += step.len;
  }
  out += quote;
}

// Python's repr of nested containers stops at this depth when called from the top of a
// script (its recursion limit less the frames of the call).
constexpr int kMaxReprDepth = 997;

void append_repr(std::string& out, const Value& v, int depth);

void append_items(std::string& out, const Array& items, int depth) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_repr(out, items[i], depth);
  }
}

// Map keys are stored as strings even when the Python key was not a text. Such a key is turned
// back into its value first, and a container used as a key counts toward the nesting depth too.
void append_key(std::string& out, const std::string& key, int depth) {
  if (is_non_text_key(key)) append_repr(out, key_value(key), depth);
  else append_repr_str(out, key);
}

// `depth` counts the containers around v.
void append_repr(std::string& out, const Value& v, int depth) {
  // Only containers raise the depth, so the outermost one is checked as 1 and a number inside it
  // adds nothing. As depth is passed by value, siblings start from the same count.
  if (v.is_sequence() || v.is_set() || v.is_map())
    check_nesting(++depth, kMaxReprDepth, "maximum recursion depth exceeded while getting the repr of an object");
  switch (v.kind()) {
    case Value::Kind::Str: append_repr_str(out, v.as_str()); return;
    case Value::Kind::List:
      out += '[';
      append_items(out, v.as_array(), depth);
      out += ']';
      return;
    case Value::Kind::Tuple:
      out += '(';
      append_items(out, v.as_array(), depth);
      // Python needs the comma to tell the tuple (1,) from a parenthesised 1.
      if (v.as_array().size() == 1) out += ',';
      out += ')';
      return;
    case Value::Kind::Set:
      // Empty braces would read as an empty dict.
      if (v.as_array().empty()) {
        out += "set()";
        return;
      }
      out += '{';
      append_items(out, v.as_array(), depth);
      out += '}';
      return;
    case Value::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.as_map()) {
        if (!first) out += ", ";
        first = false;
        append_key(out, key, depth);
        out += ": ";
        append_repr(out, item, depth);
      }
      out += '}';
      return;
    }
    // str_of handles these kinds itself and sends only the others to repr_of. A new kind needs a
    // case in one of the two functions, or they would call each other without end.
    default: out += str_of(v); return;
  }
}

}  // namespace

std::string repr_str(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_repr_str(out, s);
  return out;
}

std::string str_of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "None";
    case Value::Kind::Bool: return v.as_bool() ? "True" : "False";
    case Value::Kind::Int: return std::to_string(v.as_int());
    case Value::Kind::BigInt: {
      const std::string& digits = v.big_int_digits();
      // The sign does not count as a digit, so a minus and 4300 digits still pass a limit of 4300.
      // The check comes before the text is handed out.
      check_digits_to_str(digits.size() - (digits.front() == '-'));
      return digits;
    }
    case Value::Kind::Float: return repr_float(v.as_float());
    case Value::Kind::Str: return v.as_str();
    case Value::Kind::Host: return v.as_host()->text();
    default: return repr_of(v);
  }
}

// Starts a fresh depth count, so v itself is taken as the outermost value.
std::string repr_of(const Value& v) {
  std::string out;
  append_repr(out, v, 0);
  return out;
}

}  // namespace platform::text

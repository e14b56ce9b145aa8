// json.loads: a port of CPython's C scanner, so that acceptance, results and error
// positions agree with it. Works on UTF-8 bytes; positions become code points only
// when an error is reported.
#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/json/decode_error.h"
#include "platform/json/json.h"
#include "platform/json/limits.h"
#include "platform/text/text.h"

namespace platform::json {

namespace {

using detail::throw_decode_error;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// float(text) for a text the number grammar has already checked; the C locale keeps
// the decimal point a '.', whatever the process locale is.
double to_double(const std::string& digits) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(digits.c_str(), nullptr, c_locale);
}

// Builds the dict: the last value of a repeated key wins at the key's first place.
// Large objects use a temporary index so repeated keys cost no quadratic search.
class ObjectBuilder {
 public:
  void add(std::string key, Value value) {
    if (entries_.size() < kIndexFrom) {
      for (auto& e : entries_) {
        if (e.first == key) {
          e.second = std::move(value);
          return;
        }
      }
    } else {
      if (index_.empty())
        for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
      auto [it, fresh] = index_.emplace(key, entries_.size());
      if (!fresh) {
        entries_[it->second].second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }

  Value finish() {
    return Value(Map::from_unique_entries(std::move(entries_)));
  }

 private:
  static constexpr size_t kIndexFrom = 16;
  std::vector<Map::Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

class Reader {
 public:
  explicit Reader(std::string_view doc) : s_(doc) {}

  Value document() {
    size_t i = skip_ws(0);
    size_t end = 0;
    Value v = value(i, &end, 0);
    end = skip_ws(end);
    if (end != s_.size()) throw_decode_error("Extra data", s_, end);
    return v;
  }

 private:
  size_t skip_ws(size_t i) const {
    while (i < s_.size() && is_ws(s_[i])) ++i;
    return i;
  }

  bool has_word(size_t i, std::string_view word) const { return s_.substr(i, word.size()) == word; }

  // "Expecting value" is raised from wherever the value was missing, as the scanner's
  // StopIteration carries that position to the top.
  Value value(size_t i, size_t* next, int depth) {
    if (i >= s_.size()) throw_decode_error("Expecting value", s_, i);
    switch (s_[i]) {
      case '"': return Value(string_body(i + 1, next));
      case '{': return object(i + 1, next, depth + 1);
      case '[': return array(i + 1, next, depth + 1);
      case 'n':
        if (has_word(i, "null")) {
          *next = i + 4;
          return Value();
        }
        break;
      case 't':
        if (has_word(i, "true")) {
          *next = i + 4;
          return Value(true);
        }
        break;
      case 'f':
        if (has_word(i, "false")) {
          *next = i + 5;
          return Value(false);
        }
        break;
      case 'N':
        if (has_word(i, "NaN")) {
          *next = i + 3;
          return Value(std::numeric_limits<double>::quiet_NaN());
        }
        break;
      case 'I':
        if (has_word(i, "Infinity")) {
          *next = i + 8;
          return Value(std::numeric_limits<double>::infinity());
        }
        break;
      case '-':
        if (has_word(i, "-Infinity")) {
          *next = i + 9;
          return Value(-std::numeric_limits<double>::infinity());
        }
        break;
      default: break;
    }
    return number(i, next);
  }

  Value number(size_t start, size_t* next) {
    size_t i = start;
    const size_t n = s_.size();
    if (i < n && s_[i] == '-') ++i;
    if (i < n && s_[i] >= '1' && s_[i] <= '9') {
      while (i < n && is_digit(s_[i])) ++i;
    } else if (i < n && s_[i] == '0') {
      ++i;
    } else {
      throw_decode_error("Expecting value", s_, start);
    }
    bool is_float = false;
    if (i + 1 < n && s_[i] == '.' && is_digit(s_[i + 1])) {
      is_float = true;
      i += 2;
      while (i < n && is_digit(s_[i])) ++i;
    }
    if (i + 1 < n && (s_[i] == 'e' || s_[i] == 'E')) {
      size_t e_start = i++;
      if (i + 1 < n && (s_[i] == '-' || s_[i] == '+')) ++i;
      size_t digits_from = i;
      while (i < n && is_digit(s_[i])) ++i;
      if (i > digits_from)
        is_float = true;
      else
        i = e_start;  // "1e" or "1e+": the number ends before the "e"
    }
    *next = i;
    std::string_view text = s_.substr(start, i - start);
    if (is_float) return Value(to_double(std::string(text)));
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && ptr == text.data() + text.size()) return Value(static_cast<long long>(v));
    return Value::big_int(std::string(text));
  }

  // Four hex digits at i, or -1.
  long hex4(size_t i) const {
    if (i + 4 > s_.size()) return -1;
    long v = 0;
    for (size_t k = i; k < i + 4; ++k) {
      int d = hex_value(s_[k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // `begin` is just past the opening quote.
  std::string string_body(size_t begin, size_t* next) {
    const size_t quote = begin - 1;
    const size_t n = s_.size();
    std::string out;
    size_t i = begin;
    while (true) {
      size_t chunk = i;
      while (i < n && s_[i] != '"' && s_[i] != '\\') {
        if (static_cast<unsigned char>(s_[i]) <= 0x1F) throw_decode_error("Invalid control character at", s_, i);
        ++i;
      }
      if (i >= n) throw_decode_error("Unterminated string starting at", s_, quote);
      out.append(s_.data() + chunk, i - chunk);
      if (s_[i] == '"') {
        *next = i + 1;
        return out;
      }
      ++i;  // past the backslash
      if (i == n) throw_decode_error("Unterminated string starting at", s_, quote);
      char c = s_[i];
      if (c != 'u') {
        char plain = 0;
        switch (c) {
          case '"': plain = '"'; break;
          case '\\': plain = '\\'; break;
          case '/': plain = '/'; break;
          case 'b': plain = '\b'; break;
          case 'f': plain = '\f'; break;
          case 'n': plain = '\n'; break;
          case 'r': plain = '\r'; break;
          case 't': plain = '\t'; break;
          default: throw_decode_error("Invalid \\escape", s_, i - 1);
        }
        out += plain;
        ++i;
        continue;
      }
      // \uXXXX; the scanner wants at least one character after the four digits.
      const size_t u = i;
      long cp = i + 5 < n ? hex4(i + 1) : -1;
      if (cp < 0) throw_decode_error("Invalid \\uXXXX escape", s_, u);
      i += 5;
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < n && s_[i] == '\\' && s_[i + 1] == 'u') {
        long low = hex4(i + 2);
        if (low < 0) throw_decode_error("Invalid \\uXXXX escape", s_, i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
      }
      text::append_utf8(out, static_cast<char32_t>(cp));
    }
  }

  void check_depth(int depth, const char* what) const {
    if (depth > detail::kMaxDepth)
      throw Error(ErrorKind::ValueError,
                  std::string("maximum recursion depth exceeded while decoding a JSON ") + what +
                      " from a unicode string");
  }

  // The members of an object or the items of an array, from just past the opening
  // bracket; read_item(i) reads one member at i and returns the index after it.
  template <typename ReadItem>
  size_t bracketed(size_t i, char close, ReadItem read_item) const {
    const size_t n = s_.size();
    i = skip_ws(i);
    if (i < n && s_[i] == close) return i + 1;
    while (true) {
      i = skip_ws(read_item(i));
      if (i < n && s_[i] == close) return i + 1;
      if (i >= n || s_[i] != ',') throw_decode_error("Expecting ',' delimiter", s_, i);
      i = skip_ws(i + 1);
    }
  }

  Value object(size_t i, size_t* next, int depth) {
    check_depth(depth, "object");
    ObjectBuilder members;
    *next = bracketed(i, '}', [&](size_t at) {
      const size_t n = s_.size();
      if (at >= n || s_[at] != '"') throw_decode_error("Expecting property name enclosed in double quotes", s_, at);
      size_t after = 0;
      std::string key = string_body(at + 1, &after);
      at = skip_ws(after);
      if (at >= n || s_[at] != ':') throw_decode_error("Expecting ':' delimiter", s_, at);
      Value v = value(skip_ws(at + 1), &after, depth);
      members.add(std::move(key), std::move(v));
      return after;
    });
    return members.finish();
  }

  Value array(size_t i, size_t* next, int depth) {
    check_depth(depth, "array");
    Array items;
    *next = bracketed(i, ']', [&](size_t at) {
      size_t after = 0;
      items.push_back(value(at, &after, depth));
      return after;
    });
    return Value::list(std::move(items));
  }

  std::string_view s_;
};

// Strict UTF-8 that lets encoded surrogates through, as Python's "surrogatepass" does.
bool valid_utf8_surrogatepass(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > s.size()) return false;
    char32_t cp = c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    i += len;
  }
  return true;
}

}  // namespace

Value loads(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    throw_decode_error("Unexpected UTF-8 BOM (decode using utf-8-sig)", text, 0);
  return Reader(text).document();
}

Value loads_bytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!valid_utf8_surrogatepass(bytes)) {
    std::string message;
    text::decode_utf8_strict(bytes, &message);
    throw Error(ErrorKind::UnicodeDecodeError, message);
  }
  return Reader(bytes).document();
}

}  // namespace platform::json

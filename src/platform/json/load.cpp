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
#include "platform/text/int_digit_limit.h"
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
    Value v = value(i, &end);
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

  // One array or object still open, with what it holds so far.
  struct Open {
    explicit Open(bool object) : is_object(object) {}
    bool is_object;
    Array items;
    ObjectBuilder members;
    std::string key;  // the member whose value is being read
    Value finish() { return is_object ? members.finish() : Value::list(std::move(items)); }
  };

  // A whole value at i. Containers are read with a stack of their own rather than by
  // recursion, so the nesting Python allows fits any thread's stack.
  Value value(size_t i, size_t* next) {
    const size_t n = s_.size();
    std::vector<Open> open;
    while (true) {
      Value v;
      if (i < n && (s_[i] == '[' || s_[i] == '{')) {
        const bool is_object = s_[i] == '{';
        check_depth(open.size() + 1, is_object ? "object" : "array");
        open.emplace_back(is_object);
        i = skip_ws(i + 1);
        if (!(i < n && s_[i] == (is_object ? '}' : ']'))) {
          if (is_object) i = member_key(i, open.back());
          continue;  // the first item or member value is at i
        }
        v = open.back().finish();
        open.pop_back();
        ++i;
      } else {
        v = scalar(i, &i);
      }
      // Hand the value to the open containers, closing those that end here.
      while (true) {
        if (open.empty()) {
          *next = i;
          return v;
        }
        Open& top = open.back();
        if (top.is_object) top.members.add(std::move(top.key), std::move(v));
        else top.items.push_back(std::move(v));
        i = skip_ws(i);
        if (i < n && s_[i] == (top.is_object ? '}' : ']')) {
          v = top.finish();
          open.pop_back();
          ++i;
          continue;
        }
        if (i >= n || s_[i] != ',') throw_decode_error("Expecting ',' delimiter", s_, i);
        i = skip_ws(i + 1);
        if (top.is_object) i = member_key(i, top);
        break;
      }
    }
  }

  // A member's key and its ':' at i; returns where its value starts.
  size_t member_key(size_t i, Open& object) {
    const size_t n = s_.size();
    if (i >= n || s_[i] != '"') throw_decode_error("Expecting property name enclosed in double quotes", s_, i);
    size_t after = 0;
    object.key = string_body(i + 1, &after);
    i = skip_ws(after);
    if (i >= n || s_[i] != ':') throw_decode_error("Expecting ':' delimiter", s_, i);
    return skip_ws(i + 1);
  }

  // "Expecting value" is raised from wherever the value was missing, as the scanner's
  // StopIteration carries that position to the top.
  Value scalar(size_t i, size_t* next) {
    if (i >= s_.size()) throw_decode_error("Expecting value", s_, i);
    switch (s_[i]) {
      case '"': return Value(string_body(i + 1, next));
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
    text::check_digits_to_int(text.size() - (text.front() == '-'));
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

  void check_depth(size_t depth, const char* what) const {
    if (depth > static_cast<size_t>(detail::kMaxDepth))
      throw Error(ErrorKind::RecursionError,
                  std::string("maximum recursion depth exceeded while decoding a JSON ") + what +
                      " from a unicode string");
  }

  std::string_view s_;
};

}  // namespace

Value loads(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    throw_decode_error("Unexpected UTF-8 BOM (decode using utf-8-sig)", text, 0);
  return Reader(text).document();
}

namespace {

// Decoded bytes are read as they are: json.loads looks for a BOM only in a str.
Value read_decoded(const std::string& text) { return Reader(text).document(); }

}  // namespace

Value loads_bytes(std::string_view bytes) {
  // json.detect_encoding, then bytes.decode(encoding, "surrogatepass").
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  using std::string_view_literals::operator""sv;
  if (starts("\xFF\xFE\x00\x00"sv)) return read_decoded(text::decode_utf32_surrogatepass(bytes, 4, false));
  if (starts("\x00\x00\xFE\xFF"sv)) return read_decoded(text::decode_utf32_surrogatepass(bytes, 4, true));
  if (starts("\xFF\xFE"sv)) return read_decoded(text::decode_utf16_surrogatepass(bytes, 2, false));
  if (starts("\xFE\xFF"sv)) return read_decoded(text::decode_utf16_surrogatepass(bytes, 2, true));
  if (starts("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);  // "utf-8-sig": positions count from past it
  else if (bytes.size() >= 4 && byte(0) == 0)
    return byte(1) ? read_decoded(text::decode_utf16_surrogatepass(bytes, 0, true))
                   : read_decoded(text::decode_utf32_surrogatepass(bytes, 0, true));
  else if (bytes.size() >= 4 && byte(1) == 0)
    return byte(2) || byte(3) ? read_decoded(text::decode_utf16_surrogatepass(bytes, 0, false))
                              : read_decoded(text::decode_utf32_surrogatepass(bytes, 0, false));
  else if (bytes.size() == 2 && (byte(0) == 0 || byte(1) == 0))
    return read_decoded(text::decode_utf16_surrogatepass(bytes, 0, byte(0) == 0));
  text::check_utf8_surrogatepass(bytes);
  return Reader(bytes).document();
}

}  // namespace platform::json

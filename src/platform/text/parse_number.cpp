// int(text) and float(text) as Python reads them.
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/text/int_digit_limit.h"
#include "platform/text/text.h"
#include "platform/text/unicode_props.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

// Python maps every Unicode space to ' ' before reading a number but keeps ASCII as it
// is, and then skips only ASCII white space: U+001C..U+001F do not count here.
bool is_number_space(char32_t cp) { return is_space(cp) && (cp < 0x1C || cp > 0x1F); }

// The text between the white space that may surround a number.
std::string_view trim_number_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const auto step = detail::read_at(s, begin);
    if (!is_number_space(step.cp)) break;
    begin += step.len;
  }
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    const auto step = detail::read_at(s, i);
    i += step.len;
    if (!is_number_space(step.cp)) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

std::optional<Value> parse_int(std::string_view s, size_t* too_many_digits) {
  const std::string_view body = trim_number_space(s);
  size_t i = 0;
  bool negative = false;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
  uint64_t acc = 0;
  std::string big;  // the significant digits, once they no longer fit acc
  size_t digits = 0, significant = 0;
  bool prev_digit = false, pending_underscore = false;
  // Python reads the run of digits and single underscores, then checks the digit limit,
  // and only then whether anything follows.
  bool trailing = false;
  while (i < body.size()) {
    const auto step = detail::read_at(body, i);
    if (step.cp == '_') {
      if (!prev_digit) return std::nullopt;  // only single underscores between digits
      i += step.len;
      prev_digit = false;
      pending_underscore = true;
      continue;
    }
    const int d = detail::decimal_value(step.cp);
    if (d < 0) {
      trailing = true;
      break;
    }
    i += step.len;
    prev_digit = true;
    pending_underscore = false;
    ++digits;
    if (significant == 0 && d == 0) continue;
    ++significant;
    if (significant <= 19) {
      acc = acc * 10 + static_cast<uint64_t>(d);
    } else {
      if (big.empty()) big = std::to_string(acc);
      big.push_back(static_cast<char>('0' + d));
    }
  }
  if (digits == 0 || pending_underscore) return std::nullopt;
  if (exceeded_digit_limit(digits)) {
    if (too_many_digits) *too_many_digits = digits;
    return std::nullopt;
  }
  if (trailing) return std::nullopt;
  constexpr auto INT64_LIMIT = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (big.empty()) {
    if (!negative && acc <= INT64_LIMIT) return Value(static_cast<long long>(acc));
    if (negative && acc <= INT64_LIMIT + 1) return Value(static_cast<long long>(0 - acc));
    big = std::to_string(acc);
  }
  return Value::big_int(negative ? "-" + big : big);
}

namespace {

bool equals_ignoring_case(std::string_view s, std::string_view lower_word) {
  if (s.size() != lower_word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    if (c != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Python's float grammar, on an ASCII text without sign or underscores. Gives false for
// anything else (hex floats, "1e", ".", "nan(...)").
bool is_decimal_literal(std::string_view s) {
  size_t i = 0, mantissa = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Whether a literal that does not fit a double is too large (rather than too small):
// the decimal exponent of its first significant digit decides.
bool overflows(std::string_view s) {
  int64_t point_shift = 0;  // power of ten of the first significant digit, before the exponent
  size_t i = 0;
  int64_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  size_t first = 0;
  while (first < s.size() && (s[first] == '0' || s[first] == '.')) ++first;
  if (first < static_cast<size_t>(int_digits)) {
    point_shift = int_digits - static_cast<int64_t>(first) - 1;
  } else {
    point_shift = -(static_cast<int64_t>(first) - int_digits);  // digits after the point
  }
  const size_t e = s.find_first_of("eE");
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    size_t k = e + 1;
    const bool neg = s[k] == '-';
    if (s[k] == '+' || s[k] == '-') ++k;
    for (; k < s.size(); ++k) exponent = std::min<int64_t>(exponent * 10 + (s[k] - '0'), 1'000'000'000);
    if (neg) exponent = -exponent;
  }
  return point_shift + exponent > 0;
}

std::optional<double> parse_ascii_float(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  double value;
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(s, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!is_decimal_literal(s)) return std::nullopt;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      value = overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_float(std::string_view s) {
  const std::string_view body = trim_number_space(s);
  if (is_ascii(body) && body.find('_') == std::string_view::npos) return parse_ascii_float(body);
  // Other digits become ASCII ones and underscores go, each allowed only between digits.
  std::string ascii;
  ascii.reserve(body.size());
  char prev = '\0';
  for (size_t i = 0; i < body.size();) {
    const auto step = detail::read_at(body, i);
    i += step.len;
    char c;
    if (step.cp < 0x7F) {
      c = static_cast<char>(step.cp);
    } else {
      const int d = detail::decimal_value(step.cp);
      if (d < 0) return std::nullopt;
      c = static_cast<char>('0' + d);
    }
    if (c == '_') {
      if (!is_digit(prev)) return std::nullopt;
    } else {
      if (prev == '_' && !is_digit(c)) return std::nullopt;
      ascii.push_back(c);
    }
    prev = c;
  }
  if (prev == '_') return std::nullopt;
  return parse_ascii_float(ascii);
}

}  // namespace platform::text

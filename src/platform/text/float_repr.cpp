// repr(float): the shortest text that reads back as the same double, laid out as
// Python does (positional for decimal exponents -4..15, else "1e+16" / "1.5e-07").
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace platform::text {

std::string repr_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in the form [-]d[.ddd]e[+-]xx.
  char sci[32];
  const char* sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const bool negative = sci[0] == '-';
  char digits[24];
  int n = 0;
  const char* p = sci + (negative ? 1 : 0);
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  ++p;  // past 'e'
  const bool negative_exponent = *p == '-';
  int magnitude = 0;
  std::from_chars(p + 1, sci_end, magnitude);
  const int exponent = negative_exponent ? -magnitude : magnitude;

  std::string out;
  out.reserve(32);
  if (negative) out += '-';
  if (exponent >= -4 && exponent < 16) {
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-point), '0');
      out.append(digits, static_cast<size_t>(n));
    } else if (point >= n) {
      out.append(digits, static_cast<size_t>(n));
      out.append(static_cast<size_t>(point - n), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<size_t>(point));
      out += '.';
      out.append(digits + point, static_cast<size_t>(n - point));
    }
    return out;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<size_t>(n - 1));
  }
  out += negative_exponent ? "e-" : "e+";
  if (magnitude < 10) out += '0';
  char mag[8];
  out.append(mag, static_cast<size_t>(std::to_chars(mag, mag + sizeof mag, magnitude).ptr - mag));
  return out;
}

double round_digits(double x, int ndigits) {
  if (!std::isfinite(x) || ndigits < 0 || ndigits > 80) return x;
  // printf rounds the exact binary value to nearest, ties to even, as Python's round does;
  // the buffer holds any double's 309 integer digits and the fraction.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", ndigits, x);
  return std::strtod(buf, nullptr);
}

}  // namespace platform::text

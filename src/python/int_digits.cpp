/*
 * Converts integer text between hexadecimal and decimal with its own big-number arithmetic, and
 * supplies a reader for the interpreter's digit limit. Both conversions strip the sign, build a
 * magnitude in base 2^32 limbs, and put the sign back at the end. Hex splits directly into limbs
 * and is then divided down into nine-digit chunks; decimal is folded in nine digits at a time by
 * multiplying and adding. Zero is an empty limb vector, so high zero limbs are trimmed before that
 * test.
 */
#include "int_digits.h"

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gil.h"
#include "platform/text/int_digit_limit.h"

namespace binding {

namespace {

// The largest power of ten below 2^32, so divisor, scale and remainder all fit a uint32_t.
constexpr uint32_t kDecimalBase = 1000000000;  // nine digits per limb
constexpr size_t kDecimalWidth = 9;

using Limbs = std::vector<uint32_t>;  // base 2^32, least significant first

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other character counts as zero instead of being reported.
  return 0;
}

// Splits off the sign; returns true for a negative number.
bool take_sign(std::string_view& s) {
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  return negative;
}

Limbs limbs_of_hex(std::string_view hex) {
  Limbs out;
  for (size_t end = hex.size(); end > 0;) {
    // Groups of eight digits are cut from the right end, so only the most significant limb can
    // come from fewer.
    const size_t begin = end >= 8 ? end - 8 : 0;
    uint32_t limb = 0;
    for (size_t i = begin; i < end; ++i) limb = limb << 4 | static_cast<uint32_t>(hex_value(hex[i]));
    out.push_back(limb);
    end = begin;
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

// Divides in place and returns the remainder.
uint32_t divide(Limbs& n, uint32_t divisor) {
  uint64_t rest = 0;
  for (size_t i = n.size(); i-- > 0;) {
    // rest stays below divisor, so each quotient fits 32 bits. Dividing 2^32, limbs {0, 1}, by
    // 10^9 leaves {4} and returns 294967296.
    const uint64_t cur = rest << 32 | n[i];
    n[i] = static_cast<uint32_t>(cur / divisor);
    rest = cur % divisor;
  }
  while (!n.empty() && n.back() == 0) n.pop_back();
  return static_cast<uint32_t>(rest);
}

void multiply_add(Limbs& n, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (uint32_t& limb : n) {
    // Cannot overflow: the largest 32-bit product plus a 32-bit carry is still below 2^64.
    const uint64_t cur = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(cur);
    carry = cur >> 32;
  }
  // On an empty n this is how a nonzero addend becomes the first limb.
  if (carry) n.push_back(static_cast<uint32_t>(carry));
}

constexpr int kDefaultLimit = 4300;

int interpreter_int_digit_limit() {
  PyGILState_STATE state;
  // Without the GIL no Python call is possible, so the default stands in.
  if (!gil::try_acquire(&state)) return kDefaultLimit;
  // The caller's pending exception, if any, is not ours to touch.
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  int limit = 0;  // an interpreter without the function (before 3.11) has no limit
  if (PyObject* get = PySys_GetObject("get_int_max_str_digits")) {
    limit = kDefaultLimit;
    if (PyObject* r = PyObject_CallNoArgs(get)) {
      const long v = PyLong_AsLong(r);
      // A failed conversion gives -1 and leaves the default in place.
      if (v >= 0) limit = static_cast<int>(v);
      Py_DECREF(r);
    }
    // Drops an error from the call or conversion above before the caller's own is restored.
    PyErr_Clear();
  }
  PyErr_Restore(type, value, trace);
  PyGILState_Release(state);
  return limit;
}

}  // namespace

void follow_interpreter_int_digit_limit() { platform::text::set_int_max_str_digits_reader(&interpreter_int_digit_limit); }

std::string decimal_of_hex(std::string_view hex) {
  const bool negative = take_sign(hex);
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  Limbs n = limbs_of_hex(hex);
  // The sign is dropped here, so "-0x0" gives "0".
  if (n.empty()) return "0";
  std::vector<uint32_t> chunks;  // base 10^9, least significant first
  while (!n.empty()) chunks.push_back(divide(n, kDecimalBase));
  std::string out = negative ? "-" : "";
  out += std::to_string(chunks.back());
  for (size_t i = chunks.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(chunks[i]);
    // Lower chunks need their leading zeros: 10^9 is chunks {0, 1}, written as "1" and then nine
    // zeros.
    out.append(kDecimalWidth - part.size(), '0');
    out += part;
  }
  return out;
}

std::string hex_of_decimal(std::string_view decimal) {
  const bool negative = take_sign(decimal);
  Limbs n;
  // The short group goes first so that the rest are full: "1234567890" is read as 1, then
  // 234567890 with scale 10^9.
  const size_t head = decimal.size() % kDecimalWidth;
  for (size_t i = 0; i < decimal.size();) {
    const size_t len = i == 0 && head ? head : kDecimalWidth;
    uint32_t chunk = 0, scale = 1;
    for (size_t j = i; j < i + len; ++j) {
      chunk = chunk * 10 + static_cast<uint32_t>(decimal[j] - '0');
      scale *= 10;
    }
    multiply_add(n, scale, chunk);
    i += len;
  }
  while (!n.empty() && n.back() == 0) n.pop_back();
  if (n.empty()) return "0x0";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  // Digits come out lowest first, eight per limb: 31 gives "f1" and six zeros, which are trimmed
  // before the reversal.
  for (uint32_t limb : n)
    for (int k = 0; k < 8; ++k, limb >>= 4) digits.push_back(kDigits[limb & 0xF]);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return (negative ? "-0x" : "0x") + digits;
}

}  // namespace binding

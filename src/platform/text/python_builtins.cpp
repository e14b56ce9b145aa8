/*
 * Gives C++ code Python's lookup, iteration, membership and number conversions by switching on the
 * kind of a Value. Plain values are handled here, while py_get and py_iter pass host objects to
 * the interpreter through host(). Kinds that an operation does not accept end in an exception with
 * Python's wording. Integers that outgrow int64 travel as decimal text in a BigInt, and wide_int
 * and int_value move between that form and 128-bit arithmetic.
 */
#include "platform/text/python_builtins.h"
#include "platform/text/int_digit_limit.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/host/host.h"
#include "platform/text/text.h"

namespace platform::text {

namespace {

[[noreturn]] void not_iterable(const Value& v) {
  throw_type_error(std::string("'") + v.type_name() + "' object is not iterable");
}

// The exact decimal digits of a whole double beyond int64 (|d| >= 2^63).
std::string whole_double_digits(double d) {
  int exponent = 0;
  double mantissa = std::frexp(std::fabs(d), &exponent);  // d = m * 2^e, 0.5 <= m < 1
  // A double has 53 significant bits, so scaling the fraction by 2^53 gives a whole number without
  // loss. For d = 2^63, frexp gives 0.5 and exponent 64, so m is 2^52 and shift is 11.
  uint64_t m = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  int shift = exponent - 53;
  // Little-endian base 1e9 digits of m * 2^shift (shift > 0 here).
  std::vector<uint32_t> limbs{static_cast<uint32_t>(m % 1000000000u), static_cast<uint32_t>(m / 1000000000u % 1000000000u),
                              static_cast<uint32_t>(m / 1000000000000000000u)};
  // Each pass doubles the whole number. A limb is below 1e9, so twice the limb plus the carry
  // stays below 2e9 and the next carry is 0 or 1.
  for (int i = 0; i < shift; ++i) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      uint64_t x = static_cast<uint64_t>(limb) * 2 + carry;
      limb = static_cast<uint32_t>(x % 1000000000u);
      carry = x / 1000000000u;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
  std::string out = d < 0 ? "-" : "";
  out += std::to_string(limbs.back());
  // Limbs below the top one need their leading zeros: limbs {5, 1} stand for 1000000005, not 15.
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    out += std::string(9 - part.size(), '0') + part;
  }
  return out;
}

}  // namespace

// `found` may be null, and is left untouched when the call throws. It tells a missing key from an
// entry that happens to equal the fallback.
Value py_get(const Value& mapping, const std::string& key, const Value& fallback, bool* found) {
  if (mapping.is_map()) {
    const Value* v = mapping.as_map().find(key);
    if (found) *found = v != nullptr;
    return v ? *v : fallback;
  }
  if (mapping.is_host()) {
    Host& h = host();
    Value dict_type = h.get_attr(h.import_module("builtins"), "dict");
    if (h.is_instance(mapping, dict_type)) {
      // Asking for presence first keeps a missing key from reaching __getitem__, which would raise
      // KeyError on a plain dict.
      const bool present = h.call_method(mapping, "__contains__", {Value(key)}).truthy();
      if (found) *found = present;
      return present ? h.call_method(mapping, "__getitem__", {Value(key)}) : fallback;
    }
  }
  throw_no_attribute(mapping, "get");
}

// The items are returned as a separate vector, so the caller may change a plain container while
// going through them.
std::vector<Value> py_iter(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Host: {
      Host& h = host();
      // Python's list() runs the object's own iteration, so a generator passed here is used up
      // afterwards.
      Value items = h.call(h.get_attr(h.import_module("builtins"), "list"), {v});
      if (items.is_list()) return items.as_array();
      not_iterable(v);
    }
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set: return v.as_array();
    case Value::Kind::Map: {
      std::vector<Value> keys;
      keys.reserve(v.as_map().size());
      for (const auto& [k, _] : v.as_map()) keys.emplace_back(k);
      return keys;
    }
    case Value::Kind::Str: {
      std::vector<Value> chars;
      std::u32string cps = decode(v.as_str());
      chars.reserve(cps.size());
      for (char32_t cp : cps) chars.emplace_back(encode(std::u32string_view(&cp, 1)));
      return chars;
    }
    default: not_iterable(v);
  }
}

bool py_in(const Value& item, const Value& container) {
  switch (container.kind()) {
    case Value::Kind::List:
    case Value::Kind::Tuple:
    case Value::Kind::Set:
      for (const Value& member : container.as_array())
        if (member == item) return true;
      return false;
    // A key that is not a text gives false here, while a text container raises TypeError for such
    // an item.
    case Value::Kind::Map: return item.is_str() && container.as_map().contains(item.as_str());
    case Value::Kind::Str:
      if (!item.is_str())
        throw_type_error(std::string("'in <string>' requires string as left operand, not ") + item.type_name());
      return contains(container.as_str(), item.as_str());
    default: throw_type_error(std::string("argument of type '") + container.type_name() + "' is not iterable");
  }
}

Value py_int(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int:
    case Value::Kind::BigInt: return v;
    case Value::Kind::Bool: return Value(v.as_bool() ? 1 : 0);
    case Value::Kind::Float: {
      const double d = v.as_float();
      if (std::isnan(d)) throw_value_error("cannot convert float NaN to integer");
      if (std::isinf(d)) throw Error(ErrorKind::OverflowError, "cannot convert float infinity to integer");
      const double whole = std::trunc(d);
      // The constant is 2^63. The strict comparison keeps the cast within int64 and ensures that
      // whole_double_digits gets a value large enough for its shift to be positive.
      if (std::fabs(whole) < 9223372036854775808.0) return Value(static_cast<long long>(whole));
      return Value::big_int(whole_double_digits(whole));
    }
    case Value::Kind::Str: {
      // parse_int gives nothing both for a malformed text and for one with too many digits. Only
      // the second sets this count, so the digit limit error is raised ahead of the invalid
      // literal one.
      size_t too_many_digits = 0;
      if (auto n = parse_int(v.as_str(), &too_many_digits)) return *n;
      if (too_many_digits) check_digits_to_int(too_many_digits);
      // Python's message cuts the repr to 200 characters ("%.200R").
      throw_value_error("invalid literal for int() with base 10: " + prefix(repr_str(v.as_str()), 200));
    }
    default:
      throw_type_error(std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
                       v.type_name() + "'");
  }
}

Value int_of(const Value& v) { return py_int(v); }

double py_float(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Float:
    case Value::Kind::Int:
    case Value::Kind::Bool: return v.as_float();
    case Value::Kind::BigInt: {
      const double d = std::strtod(v.big_int_digits().c_str(), nullptr);
      // strtod returns infinity for digits beyond the range of a double, which Python reports as
      // an error instead of a value.
      if (std::isinf(d)) throw Error(ErrorKind::OverflowError, "int too large to convert to float");
      return d;
    }
    case Value::Kind::Str: {
      if (auto d = parse_float(v.as_str())) return *d;
      throw_value_error("could not convert string to float: " + repr_str(v.as_str()));
    }
    default:
      throw_type_error(std::string("float() argument must be a string or a real number, not '") + v.type_name() + "'");
  }
}

WideInt wide_int(const Value& v) {
  // The bound is 1e30. One factor is widened first because 1e15 * 1e15 does not fit 64 bits.
  constexpr WideInt kBound = static_cast<WideInt>(1000000000000000LL) * 1000000000000000LL;
  if (v.kind() != Value::Kind::BigInt) return v.as_int();
  const std::string& digits = v.big_int_digits();
  const bool negative = !digits.empty() && digits[0] == '-';
  WideInt acc = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') continue;
    acc = acc * 10 + (c - '0');
    // Testing after each digit means acc is at most 1e30 before the next multiplication, so it
    // stays near 1e31, well inside 128 bits.
    if (acc > kBound) return negative ? -kBound : kBound;
  }
  return negative ? -acc : acc;
}

Value int_value(WideInt n) {
  if (n >= INT64_MIN && n <= INT64_MAX) return Value(static_cast<long long>(n));
  const bool negative = n < 0;
  // Negating as unsigned also works for the lowest 128-bit value, whose magnitude has no signed
  // form. Zero never gets here, so the loop below yields at least one digit.
  UnsignedWideInt u = negative ? -static_cast<UnsignedWideInt>(n) : static_cast<UnsignedWideInt>(n);
  std::string digits;
  for (; u; u /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
  return Value::big_int((negative ? "-" : "") + digits);
}

}  // namespace platform::text

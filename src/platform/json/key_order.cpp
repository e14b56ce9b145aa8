#include "platform/json/key_order.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/value/map_keys.h"

namespace platform::json::detail {

namespace {

enum class Order { Less, Equal, Greater, Unordered };

Order order_of(int c) { return c < 0 ? Order::Less : c > 0 ? Order::Greater : Order::Equal; }

// Decimal integers (optional "-", no leading zeros) by value.
Order compare_decimal(const std::string& a, const std::string& b) {
  const bool na = a.front() == '-', nb = b.front() == '-';
  if (na != nb) return na ? Order::Less : Order::Greater;
  int c = a.size() != b.size() ? (a.size() < b.size() ? -1 : 1) : a.compare(b);
  return order_of(na ? -c : c);
}

std::string decimal_of(const Value& v) { return v.kind() == Value::Kind::BigInt ? v.big_int_digits() : std::to_string(v.as_int()); }

// An int (Bool, Int or BigInt) against a double, exactly, as Python compares them.
Order compare_int_float(const Value& i, double d) {
  if (std::isnan(d)) return Order::Unordered;
  if (std::isinf(d)) return d > 0 ? Order::Less : Order::Greater;
  const double whole = std::floor(d);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", whole);  // exact: every double's integer part prints whole
  std::string digits = buf;
  if (digits == "-0") digits = "0";
  const Order c = compare_decimal(decimal_of(i), digits);
  if (c != Order::Equal) return c;
  return whole < d ? Order::Less : Order::Equal;
}

Order flip(Order o) { return o == Order::Less ? Order::Greater : o == Order::Greater ? Order::Less : o; }

bool is_numeric(const Value& v) {
  return v.is_bool() || v.is_int() || v.is_float();
}

// a < b as Python answers it for two keys; TypeError for kinds that do not compare.
bool python_less(const Value& a, const Value& b) {
  if (a.is_str() && b.is_str()) return a.as_str() < b.as_str();
  if (!is_numeric(a) || !is_numeric(b))
    throw_type_error(std::string("'<' not supported between instances of '") + a.type_name() + "' and '" +
                     b.type_name() + "'");
  Order o;
  if (a.is_float() && b.is_float()) {
    return a.as_float() < b.as_float();
  } else if (a.is_float()) {
    o = flip(compare_int_float(b, a.as_float()));
  } else if (b.is_float()) {
    o = compare_int_float(a, b.as_float());
  } else if (a.kind() != Value::Kind::BigInt && b.kind() != Value::Kind::BigInt) {
    return a.as_int() < b.as_int();
  } else {
    o = compare_decimal(decimal_of(a), decimal_of(b));
  }
  return o == Order::Less;
}

}  // namespace

std::vector<size_t> python_key_order(const std::vector<std::string_view>& keys_in) {
  const size_t n = keys_in.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  if (n < 2) return order;
  if (std::none_of(keys_in.begin(), keys_in.end(), [](std::string_view k) { return is_non_text_key(k); })) {
    // UTF-8 order is code point order, which is how Python compares texts.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys_in[a] < keys_in[b]; });
    return order;
  }
  std::vector<Value> keys;
  keys.reserve(n);
  for (std::string_view k : keys_in) keys.push_back(key_value(k));
  auto less = [&](size_t a, size_t b) { return python_less(keys[a], keys[b]); };
  {
    // list.sort's own steps for a short list (a run, then binary insertion), so that the
    // comparison that fails first, and its message, are Python's.
    size_t run = 2;
    if (less(order[1], order[0])) {
      while (run < n && less(order[run], order[run - 1])) ++run;
      std::reverse(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(run));
    } else {
      while (run < n && !less(order[run], order[run - 1])) ++run;
    }
    for (size_t start = run; start < n; ++start) {
      const size_t pivot = order[start];
      size_t l = 0, r = start;
      do {
        const size_t p = l + ((r - l) >> 1);
        if (less(pivot, order[p])) r = p;
        else l = p + 1;
      } while (l < r);
      std::move_backward(order.begin() + static_cast<std::ptrdiff_t>(l),
                         order.begin() + static_cast<std::ptrdiff_t>(start),
                         order.begin() + static_cast<std::ptrdiff_t>(start) + 1);
      order[l] = pivot;
    }
  }
  return order;
}

}  // namespace platform::json::detail

/*
 * Implements the keyed lookups and edits of Map and the checked accessors, truth test and equality
 * of Value. Map is a vector scanned from the front, so keyed operations take linear time and
 * insertion order is kept. Value pairs kind_ with a variant in which several kinds share one
 * alternative: List, Tuple and Set all hold an Array, and a BigInt holds a std::string just as a
 * short Str does. That is why accessors test kind_ before they read data_, and why text is read
 * through text(), which covers both short and shared strings.
 */
#include "platform/value/value.h"

#include <cmath>

namespace platform {

// Goes through set, so a repeated key keeps its first place and takes its last value: a=1, b=2,
// a=3 gives a=3, b=2.
Map::Map(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const auto& e : entries) set(e.first, e.second);
}

Value* Map::find(std::string_view key) noexcept {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

const Value* Map::find(std::string_view key) const noexcept {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

const Value& Map::get(std::string_view key, const Value& fallback) const noexcept {
  const Value* v = find(key);
  return v ? *v : fallback;
}

const Value& Map::get(std::string_view key) const noexcept { return get(key, null_value()); }

Value Map::get_or(std::string_view key, Value fallback) const {
  const Value* v = find(key);
  return v ? *v : std::move(fallback);
}

// The reference returned points into the vector, so a later insertion or erase can invalidate it.
Value& Map::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return *v;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  return entries_.back().second;
}

Value& Map::operator[](std::string_view key) {
  if (Value* v = find(key)) return *v;
  entries_.emplace_back(std::string(key), Value());
  return entries_.back().second;
}

bool Map::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // Later entries move down one place, which keeps their order. The iterator is invalid after
      // this, so the loop must end here; one removal is enough because keys are distinct.
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

Value Value::list_of_strings(std::initializer_list<const char*> items) {
  Array a;
  a.reserve(items.size());
  for (const char* s : items) a.emplace_back(s);
  return list(std::move(a));
}

Value Value::tuple_of_strings(std::initializer_list<const char*> items) {
  // The items are built once as a list, then the array is moved out and given the tuple kind.
  Value v = list_of_strings(items);
  return tuple(std::move(v.as_array()));
}

const char* Value::type_name() const noexcept {
  switch (kind_) {
    case Kind::Null: return "NoneType";
    case Kind::Bool: return "bool";
    case Kind::Int:
    case Kind::BigInt: return "int";
    case Kind::Float: return "float";
    case Kind::Str: return "str";
    case Kind::List: return "list";
    case Kind::Tuple: return "tuple";
    case Kind::Set: return "set";
    case Kind::Map: return "dict";
    case Kind::Host: return "object";
  }
  return "object";
}

namespace {
// Being noreturn lets as_int and as_float end on this call without a return value.
[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
  throw Error(ErrorKind::TypeError, std::string("expected ") + wanted + ", got " + v.type_name());
}
}  // namespace

bool Value::as_bool() const {
  if (kind_ != Kind::Bool) wrong_kind(*this, "bool");
  return std::get<bool>(data_);
}

int64_t Value::as_int() const {
  if (kind_ == Kind::Int) return std::get<int64_t>(data_);
  if (kind_ == Kind::Bool) return std::get<bool>(data_) ? 1 : 0;
  if (kind_ == Kind::BigInt)
    throw Error(ErrorKind::ValueError, "integer too large: " + std::get<std::string>(data_));
  wrong_kind(*this, "int");
}

double Value::as_float() const {
  switch (kind_) {
    case Kind::Float: return std::get<double>(data_);
    case Kind::Int: return static_cast<double>(std::get<int64_t>(data_));
    case Kind::Bool: return std::get<bool>(data_) ? 1.0 : 0.0;
    case Kind::BigInt: {
      double d = std::strtod(std::get<std::string>(data_).c_str(), nullptr);
      // strtod gives infinity for digits beyond the range of a double, such as a 400-digit
      // integer, so the overflow is raised instead of passing on as inf.
      if (std::isinf(d)) throw Error(ErrorKind::ValueError, "int too large to convert to float");
      return d;
    }
    default: wrong_kind(*this, "float");
  }
}

const std::string& Value::as_str() const {
  if (kind_ != Kind::Str) wrong_kind(*this, "str");
  return text();
}

// Returns a reference, so the case without shared text needs an empty pointer that outlives the
// call; the static one serves that purpose.
const std::shared_ptr<const SharedText>& Value::shared_text() const noexcept {
  static const SharedRef& none = *new SharedRef;  // never destroyed: read by threads at exit
  const auto* shared = kind_ == Kind::Str ? std::get_if<SharedRef>(&data_) : nullptr;
  return shared ? *shared : none;
}

const std::string& Value::big_int_digits() const {
  if (kind_ != Kind::BigInt) wrong_kind(*this, "big int");
  return std::get<std::string>(data_);
}

const Array& Value::as_array() const {
  if (kind_ != Kind::List && kind_ != Kind::Tuple && kind_ != Kind::Set) wrong_kind(*this, "list");
  return std::get<Array>(data_);
}

Array& Value::as_array() {
  if (kind_ != Kind::List && kind_ != Kind::Tuple && kind_ != Kind::Set) wrong_kind(*this, "list");
  return std::get<Array>(data_);
}

const Map& Value::as_map() const {
  if (kind_ != Kind::Map) wrong_kind(*this, "dict");
  return std::get<Map>(data_);
}

Map& Value::as_map() {
  if (kind_ != Kind::Map) wrong_kind(*this, "dict");
  return std::get<Map>(data_);
}

const HostRef& Value::as_host() const {
  if (kind_ != Kind::Host) wrong_kind(*this, "host object");
  return std::get<HostRef>(data_);
}

bool Value::truthy() const noexcept {
  switch (kind_) {
    case Kind::Null: return false;
    case Kind::Bool: return std::get<bool>(data_);
    case Kind::Int: return std::get<int64_t>(data_) != 0;
    case Kind::BigInt: return true;  // never zero: zero fits int64
    case Kind::Float: return std::get<double>(data_) != 0.0;  // NaN is true
    case Kind::Str: return !text().empty();
    case Kind::List:
    case Kind::Tuple:
    case Kind::Set: return !std::get<Array>(data_).empty();
    case Kind::Map: return !std::get<Map>(data_).empty();
    case Kind::Host: return std::get<HostRef>(data_)->truthy();
  }
  return false;
}

// Since a non-map answers null too, lookups can be chained: v.get("a").get("b") is null when "a"
// is missing.
const Value& Value::get(std::string_view key) const noexcept {
  if (kind_ != Kind::Map) return null_value();
  return std::get<Map>(data_).get(key);
}

void throw_no_attribute(const Value& object, std::string_view attribute) {
  throw Error(ErrorKind::AttributeError,
              std::string("'") + object.type_name() + "' object has no attribute '" + std::string(attribute) + "'");
}

bool operator==(const Value& a, const Value& b) {
  using K = Value::Kind;
  auto numeric = [](K k) { return k == K::Bool || k == K::Int || k == K::Float; };
  // Must come before the kind test below, which would call True and 1 different. With a Float on
  // either side both are read as doubles, so True == 1.0 compares 1.0 with 1.0; NaN equals
  // nothing, itself included.
  if (numeric(a.kind_) && numeric(b.kind_)) {
    if (a.kind_ == K::Float || b.kind_ == K::Float) return a.as_float() == b.as_float();
    return a.as_int() == b.as_int();
  }
  if (a.kind_ != b.kind_) return false;  // Python: [1] != (1,)
  switch (a.kind_) {
    case K::Null: return true;
    // Compares spelling, so it relies on equal integers having the same digits text, without
    // leading zeros or a plus sign.
    case K::BigInt: return std::get<std::string>(a.data_) == std::get<std::string>(b.data_);
    case K::Str: return a.text() == b.text();
    case K::List:
    case K::Tuple: return std::get<Array>(a.data_) == std::get<Array>(b.data_);
    case K::Set: {
      const Array& x = std::get<Array>(a.data_);
      const Array& y = std::get<Array>(b.data_);
      // Relies on the items within a set being distinct: with equal sizes, finding each item of x
      // in y is then enough. The search is nested, so the cost grows with the product of the
      // sizes.
      if (x.size() != y.size()) return false;
      for (const Value& v : x) {
        bool found = false;
        for (const Value& w : y)
          if (v == w) { found = true; break; }
        if (!found) return false;
      }
      return true;
    }
    case K::Map: {
      const Map& x = std::get<Map>(a.data_);
      const Map& y = std::get<Map>(b.data_);
      // Order does not count. Keys are distinct, so with equal sizes checking x against y covers
      // both directions.
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        const Value* w = y.find(k);
        if (!w || !(v == *w)) return false;
      }
      return true;
    }
    // Asks the objects for their identity instead of comparing the pointers, because two separate
    // HostObjects may stand for the same host object.
    case K::Host: return std::get<HostRef>(a.data_)->identity() == std::get<HostRef>(b.data_)->identity();
    default: return false;
  }
}

}  // namespace platform

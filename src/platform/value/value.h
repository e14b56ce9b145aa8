// The plain value that crosses the engine: what a Python host passes and gets back
// (None, bool, int, float, str, list, tuple, set, dict with text keys, or with None,
// bool, int and float keys as map_keys.h keeps them) plus an opaque
// reference to a host object that the engine only hands along or calls through Host.
//
// Texts are UTF-8; a lone surrogate (legal in a Python str) is kept in its 3-byte
// encoded form, so host texts survive a round trip unchanged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/host/error.h"

namespace platform {

// A host object the engine does not look into (a review, a hook, a callable, an
// exception). The binding implements it over a Python object.
class HostObject {
 public:
  virtual ~HostObject() = default;
  virtual std::string type_name() const = 0;
  // The host's str() of the object, for log arguments and error texts.
  virtual std::string text() const = 0;
  // Identity: the same host object behind two references.
  virtual const void* identity() const { return this; }
  // The host's truth test of the object (Python's bool(obj)).
  virtual bool truthy() const { return true; }
  // For a dict whose keys JSON cannot write (a tuple, bytes): the type name of the first
  // such key; empty for any other object.
  virtual std::string unwritable_key_type() const { return {}; }
};
using HostRef = std::shared_ptr<HostObject>;

// A long text shared between values (see Value::SHARED_TEXT_BYTES), with the host's own
// form of it once one is made, so that a text handed to the host and back is converted
// once, not on every crossing.
class SharedText {
 public:
  explicit SharedText(std::string text) noexcept : text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }
  HostRef host_form() const {
    std::lock_guard<std::mutex> held(mu_);
    return host_form_;
  }
  void set_host_form(HostRef form) const {
    std::lock_guard<std::mutex> held(mu_);
    host_form_ = std::move(form);
  }

 private:
  const std::string text_;
  mutable std::mutex mu_;
  mutable HostRef host_form_;
};

class Value;

// Ordered map with text keys. Assigning an existing key keeps its place, as a dict does.
class Map {
 public:
  using Entry = std::pair<std::string, Value>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  Map() = default;
  Map(std::initializer_list<Entry> entries);
  // Takes entries whose keys are already known to be distinct, without checking.
  static Map from_unique_entries(std::vector<Entry> entries) {
    Map m;
    m.entries_ = std::move(entries);
    return m;
  }

  size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
  Value* find(std::string_view key) noexcept;
  const Value* find(std::string_view key) const noexcept;
  // The value under key, or `fallback` when absent. A temporary fallback would dangle:
  // use get_or for that.
  const Value& get(std::string_view key, const Value& fallback) const noexcept;
  const Value& get(std::string_view key, const Value&& fallback) const = delete;
  // A copy of the value under key, or `fallback` when absent.
  Value get_or(std::string_view key, Value fallback) const;
  // The value under key, or a shared null when absent.
  const Value& get(std::string_view key) const noexcept;
  // Sets key (in place when present, else at the end) and returns the stored value.
  Value& set(std::string key, Value value);
  // The value under key, inserting null at the end when absent.
  Value& operator[](std::string_view key);
  bool erase(std::string_view key);
  void reserve(size_t n) { entries_.reserve(n); }
  void clear() noexcept { entries_.clear(); }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Int, BigInt, Float, Str, List, Tuple, Set, Map, Host };
  using Array = std::vector<Value>;

  Value() noexcept : kind_(Kind::Null) {}
  Value(std::nullptr_t) noexcept : kind_(Kind::Null) {}
  Value(bool b) noexcept : kind_(Kind::Bool), data_(b) {}
  Value(int i) noexcept : kind_(Kind::Int), data_(static_cast<int64_t>(i)) {}
  Value(long i) noexcept : kind_(Kind::Int), data_(static_cast<int64_t>(i)) {}
  Value(long long i) noexcept : kind_(Kind::Int), data_(static_cast<int64_t>(i)) {}
  Value(unsigned i) noexcept : kind_(Kind::Int), data_(static_cast<int64_t>(i)) {}
  Value(double d) noexcept : kind_(Kind::Float), data_(d) {}
  Value(std::string s) : kind_(Kind::Str), data_(text_data(std::move(s))) {}
  Value(std::string_view s) : kind_(Kind::Str), data_(text_data(std::string(s))) {}
  Value(const char* s) : kind_(Kind::Str), data_(text_data(std::string(s))) {}
  Value(Map m) noexcept : kind_(Kind::Map), data_(std::move(m)) {}
  explicit Value(std::shared_ptr<const SharedText> text) noexcept : kind_(Kind::Str), data_(std::move(text)) {}
  Value(HostRef h) noexcept : kind_(h ? Kind::Host : Kind::Null), data_(std::move(h)) {}

  static Value list(Array items = {}) { return Value(Kind::List, std::move(items)); }
  static Value tuple(Array items = {}) { return Value(Kind::Tuple, std::move(items)); }
  static Value set(Array items = {}) { return Value(Kind::Set, std::move(items)); }
  static Value list_of_strings(std::initializer_list<const char*> items);
  static Value tuple_of_strings(std::initializer_list<const char*> items);
  // An integer outside int64, as decimal text with an optional leading "-".
  static Value big_int(std::string digits) { return Value(Kind::BigInt, std::move(digits)); }

  Kind kind() const noexcept { return kind_; }
  const char* type_name() const noexcept;  // Python's type name: "NoneType", "int", ...

  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_int() const noexcept { return kind_ == Kind::Int || kind_ == Kind::BigInt; }  // not bool
  bool is_small_int() const noexcept { return kind_ == Kind::Int; }
  bool is_float() const noexcept { return kind_ == Kind::Float; }
  bool is_number() const noexcept { return is_int() || is_float(); }  // not bool
  bool is_str() const noexcept { return kind_ == Kind::Str; }
  bool is_list() const noexcept { return kind_ == Kind::List; }
  bool is_tuple() const noexcept { return kind_ == Kind::Tuple; }
  bool is_set() const noexcept { return kind_ == Kind::Set; }
  bool is_sequence() const noexcept { return kind_ == Kind::List || kind_ == Kind::Tuple; }
  bool is_map() const noexcept { return kind_ == Kind::Map; }
  bool is_host() const noexcept { return kind_ == Kind::Host; }

  // Texts from this length on are shared between copies of a value (as a host's str is
  // shared between the places that hold it): a seat's reply of hundreds of MB is recorded
  // in several places of the transcript without a copy per place. Texts are never changed
  // in place, so the sharing cannot be seen.
  static constexpr size_t SHARED_TEXT_BYTES = 64 * 1024;

  // Accessors throw TypeError on the wrong kind.
  bool as_bool() const;
  int64_t as_int() const;            // Int or Bool
  double as_float() const;           // Float, Int, BigInt or Bool, as Python's float()
  const std::string& as_str() const;
  // The shared long text behind a str value; null for a short text or another kind.
  const std::shared_ptr<const SharedText>& shared_text() const noexcept;
  const std::string& big_int_digits() const;
  const Array& as_array() const;     // List, Tuple or Set
  Array& as_array();
  const Map& as_map() const;
  Map& as_map();
  const HostRef& as_host() const;

  // Python truth: None, False, 0, 0.0, "" and empty containers are false; NaN is true.
  bool truthy() const noexcept;

  // Map lookup on a map value; a shared null for a missing key or a non-map.
  const Value& get(std::string_view key) const noexcept;

  // Python ==: numbers compare by value across bool/int/float, containers deeply,
  // host objects by identity.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using SharedRef = std::shared_ptr<const SharedText>;
  using Data = std::variant<std::monostate, bool, int64_t, double, std::string, Array, Map, HostRef, SharedRef>;

  Value(Kind k, Array items) : kind_(k), data_(std::move(items)) {}
  Value(Kind k, std::string s) : kind_(k), data_(std::move(s)) {}
  static Data text_data(std::string s) {
    if (s.size() < SHARED_TEXT_BYTES) return Data(std::move(s));
    return Data(SharedRef(std::make_shared<const SharedText>(std::move(s))));
  }
  const std::string& text() const noexcept {
    if (const auto* shared = std::get_if<SharedRef>(&data_)) return (*shared)->text();
    return std::get<std::string>(data_);
  }

  Kind kind_;
  Data data_;
};

using Array = Value::Array;

// AttributeError with Python's text: "'list' object has no attribute 'get'".
[[noreturn]] void throw_no_attribute(const Value& object, std::string_view attribute);

inline const Value& null_value() noexcept {
  static const Value& null = *new Value;  // never destroyed: read by threads at exit
  return null;
}

}  // namespace platform

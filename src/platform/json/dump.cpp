// json.dumps: Python's encoder, including its separator and indent rules.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/host/stack_guard.h"
#include "platform/json/json.h"
#include "platform/json/key_order.h"
#include "platform/json/limits.h"
#include "platform/json/string_escape.h"
#include "platform/text/int_digit_limit.h"
#include "platform/text/text.h"
#include "platform/value/map_keys.h"

namespace platform::json {

namespace {

// Python names the class in the error by its __name__, which drops the module part.
std::string short_type_name(const Value& v) {
  std::string name = v.is_host() && v.as_host() ? v.as_host()->type_name() : v.type_name();
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

class Writer {
 public:
  explicit Writer(const DumpOptions& o) : options_(o) {
    if (o.separators) {
      item_sep_ = o.separators->first;
      key_sep_ = o.separators->second;
    } else {
      item_sep_ = o.indent ? "," : ", ";
      key_sep_ = ": ";
    }
    if (o.indent) indent_unit_.assign(static_cast<size_t>(std::max(0, *o.indent)), ' ');
  }

  std::string take() { return std::move(out_); }
  // Hands the text to `sink` in pieces as it grows, keeping no more than about a piece.
  void spill_to(const std::function<void(std::string_view)>& sink) { sink_ = &sink; }
  void flush() {
    if (sink_ && !out_.empty()) (*sink_)(out_);
    out_.clear();
  }

  // `depth` counts the containers (and default= results) being written, as Python's
  // recursion count does.
  void write(const Value& v, int level, int depth) {
    if (sink_ && out_.size() >= kSpillBytes) flush();
    switch (v.kind()) {
      case Value::Kind::Null: out_ += "null"; return;
      case Value::Kind::Bool: out_ += v.as_bool() ? "true" : "false"; return;
      case Value::Kind::Int: write_int(v.as_int()); return;
      case Value::Kind::BigInt: write_big_int(v.big_int_digits()); return;
      case Value::Kind::Float: write_float(v.as_float()); return;
      case Value::Kind::Str: detail::append_quoted(out_, v.as_str(), options_.ensure_ascii); return;
      case Value::Kind::List:
      case Value::Kind::Tuple: write_array(v.as_array(), level, enter(depth)); return;
      case Value::Kind::Map: write_map(v.as_map(), level, enter(depth)); return;
      case Value::Kind::Set:
      case Value::Kind::Host: write(without_json_form(v), level, enter(depth)); return;
    }
  }

 private:
  // The frames of write, write_array and write_map are what deep nesting stacks up, so
  // everything with temporaries of its own stays out of line.
  [[gnu::noinline]] Value without_json_form(const Value& v) {
    if (v.is_host() && v.as_host()) {
      const std::string key_type = v.as_host()->unwritable_key_type();
      if (!key_type.empty()) throw_type_error("keys must be str, int, float, bool or None, not " + key_type);
    }
    if (!options_.default_fn)
      throw_type_error("Object of type " + short_type_name(v) + " is not JSON serializable");
    return options_.default_fn(v);
  }

  [[gnu::noinline]] void write_int(int64_t i) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, end);
  }

  [[gnu::noinline]] int enter(int depth) const {
    // Python's C encoder names an object whatever it encodes; its pure encoder (used with
    // an indent) reports the generator call that failed.
    check_nesting(depth + 1, detail::kMaxDepth,
                  options_.indent ? "maximum recursion depth exceeded while calling a Python object"
                                  : "maximum recursion depth exceeded while encoding a JSON object");
    return depth + 1;
  }

  [[gnu::noinline]] void write_big_int(const std::string& digits) {
    text::check_digits_to_str(digits.size() - (digits.front() == '-'));
    out_ += digits;
  }

  [[gnu::noinline]] void write_float(double d) { out_ += float_text(d); }

  std::string float_text(double d) const {
    if (std::isfinite(d)) return text::repr_float(d);
    if (!options_.allow_nan) {
      // Python's C encoder (indent=None) says no more; its pure encoder, used with an
      // indent, names the value.
      std::string message = "Out of range float values are not JSON compliant";
      if (options_.indent) message += ": " + text::repr_float(d);
      throw_value_error(message);
    }
    return std::isnan(d) ? "NaN" : (d > 0 ? "Infinity" : "-Infinity");
  }

  // A key that is not text is written as the JSON string of its JSON text.
  [[gnu::noinline]] void write_key(const std::string& key) {
    if (!is_non_text_key(key)) {
      detail::append_quoted(out_, key, options_.ensure_ascii);
      return;
    }
    const Value k = key_value(key);
    out_ += '"';
    switch (k.kind()) {
      case Value::Kind::Null: out_ += "null"; break;
      case Value::Kind::Bool: out_ += k.as_bool() ? "true" : "false"; break;
      case Value::Kind::Int: out_ += std::to_string(k.as_int()); break;
      case Value::Kind::BigInt: write_big_int(k.big_int_digits()); break;
      default: out_ += float_text(k.as_float()); break;
    }
    out_ += '"';
  }

  // Opens a non-empty container; returns the separator placed between its members.
  [[gnu::noinline]] std::string open(char bracket, int level) {
    out_ += bracket;
    if (!options_.indent) return item_sep_;
    std::string newline_indent = "\n";
    for (int i = 0; i <= level; ++i) newline_indent += indent_unit_;
    out_ += newline_indent;
    return item_sep_ + newline_indent;
  }

  [[gnu::noinline]] void close(char bracket, int level) {
    if (options_.indent) {
      out_ += '\n';
      for (int i = 0; i < level; ++i) out_ += indent_unit_;
    }
    out_ += bracket;
  }

  void write_array(const Array& items, int level, int depth) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    const std::string sep = open('[', level);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += sep;
      write(items[i], level + 1, depth);
    }
    close(']', level);
  }

  void write_map(const Map& map, int level, int depth) {
    if (map.empty()) {
      out_ += "{}";
      return;
    }
    std::vector<const Map::Entry*> entries;
    entries.reserve(map.size());
    for (const auto& e : map) entries.push_back(&e);
    if (options_.sort_keys) detail::sort_as_python(entries);
    const std::string sep = open('{', level);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out_ += sep;
      write_key(entries[i]->first);
      out_ += key_sep_;
      write(entries[i]->second, level + 1, depth);
    }
    close('}', level);
  }

  static constexpr size_t kSpillBytes = 1 << 20;

  const DumpOptions& options_;
  const std::function<void(std::string_view)>* sink_ = nullptr;
  std::string item_sep_;
  std::string key_sep_;
  std::string indent_unit_;
  std::string out_;
};

}  // namespace

std::string dumps(const Value& value, const DumpOptions& options) {
  Writer w(options);
  w.write(value, 0, 0);
  return w.take();
}

void dumps_to(const Value& value, const DumpOptions& options, const std::function<void(std::string_view)>& sink) {
  Writer w(options);
  w.spill_to(sink);
  w.write(value, 0, 0);
  w.flush();
}

std::string dumps_indent2(const Value& v) {
  DumpOptions o;
  o.indent = 2;
  return dumps(v, o);
}

void dumps_indent2_to(const Value& v, const std::function<void(std::string_view)>& sink) {
  DumpOptions o;
  o.indent = 2;
  dumps_to(v, o, sink);
}

std::string dumps_compact_sorted(const Value& v) {
  DumpOptions o;
  o.separators = std::make_pair(std::string(","), std::string(":"));
  o.sort_keys = true;
  return dumps(v, o);
}

}  // namespace platform::json

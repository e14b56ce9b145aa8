// json.dumps over any tree of values: the engine's Value tree, or a host's own objects
// read in place (no converted copy of a large transcript). Every rule of the output lives
// here once; a tree only says what each node is.
//
// A tree type provides:
//   Node, Entry (with `std::string_view key() const`, the key in map_keys.h form, and a
//   `Node value` member);
//   NodeKind kind(const Node&);
//   bool boolean(n); int64_t small_int(n); std::string big_int(n) (decimal digits);
//   double real(n); std::string_view text(n, std::string& scratch) (UTF-8);
//   for_each_item(n, f) calling f(const Node& item, size_t index);
//   entries(n, std::vector<Entry>&) (raising throw_unwritable_key for a key JSON cannot
//   write);
//   std::string type_name(n); std::string unwritable_key_type(n);
//   bool with_default(n, f): calls f(const Node& replacement) with default='s result and
//   returns true, or returns false when there is no default=.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/error.h"
#include "platform/host/stack_guard.h"
#include "platform/json/json.h"
#include "platform/json/key_order.h"
#include "platform/json/limits.h"
#include "platform/json/string_escape.h"
#include "platform/text/int_digit_limit.h"
#include "platform/text/text.h"
#include "platform/value/map_keys.h"

namespace platform::json::detail {

enum class NodeKind { Null, Bool, Int, BigInt, Float, Str, Array, Map, Other };

// A dict key of a kind JSON cannot write (a tuple, bytes).
[[noreturn]] inline void throw_unwritable_key(const std::string& type_name) {
  throw_type_error("keys must be str, int, float, bool or None, not " + type_name);
}

template <class Tree>
class TreeWriter {
 public:
  using Node = typename Tree::Node;
  using Entry = typename Tree::Entry;

  TreeWriter(Tree& tree, const DumpOptions& o) : tree_(tree), options_(o) {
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
  // The piece buffer is reserved once, so that it never moves while it fills.
  void spill_to(const std::function<void(std::string_view)>& sink) {
    sink_ = &sink;
    out_.reserve(2 * kSpillBytes);
  }
  void flush() {
    if (sink_ && !out_.empty()) (*sink_)(out_);
    out_.clear();
  }

  // `depth` counts the containers (and default= results) being written, as Python's
  // recursion count does.
  void write(const Node& v, int level, int depth) {
    if (sink_ && out_.size() >= kSpillBytes) flush();
    switch (tree_.kind(v)) {
      case NodeKind::Null: out_ += "null"; return;
      case NodeKind::Bool: out_ += tree_.boolean(v) ? "true" : "false"; return;
      case NodeKind::Int: write_int(tree_.small_int(v)); return;
      case NodeKind::BigInt: write_big_int(v); return;
      case NodeKind::Float: write_float(tree_.real(v)); return;
      case NodeKind::Str: write_text(v); return;
      case NodeKind::Array: write_array(v, level, enter(depth)); return;
      case NodeKind::Map: write_map(v, level, enter(depth)); return;
      case NodeKind::Other: write_without_json_form(v, level, enter(depth)); return;
    }
  }

 private:
  // The frames of write, write_array and write_map are what deep nesting stacks up, so
  // everything with temporaries of its own stays out of line.
  [[gnu::noinline]] void write_without_json_form(const Node& v, int level, int depth) {
    const std::string key_type = tree_.unwritable_key_type(v);
    if (!key_type.empty()) throw_unwritable_key(key_type);
    const bool replaced = tree_.with_default(v, [&](const Node& r) { write(r, level, depth); });
    if (!replaced) throw_type_error("Object of type " + short_type_name(v) + " is not JSON serializable");
  }

  // Python names the class in the error by its __name__, which drops the module part.
  std::string short_type_name(const Node& v) {
    std::string name = tree_.type_name(v);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
  }

  [[gnu::noinline]] void write_text(const Node& v) {
    std::string scratch;
    const std::string_view text = tree_.text(v, scratch);
    if (!sink_ || text.size() <= kTextPieceBytes) {
      append_quoted(out_, text, options_.ensure_ascii);
      return;
    }
    // A long text goes out in pieces too, so that its JSON form is never held whole. A
    // piece ends on a code point boundary and, escaped (at most 6 bytes a byte), still fits
    // the piece buffer.
    out_ += '"';
    for (size_t i = 0; i < text.size();) {
      size_t end = std::min(text.size(), i + kTextPieceBytes);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      if (out_.size() >= kSpillBytes) flush();
      append_escaped(out_, text.substr(i, end - i), options_.ensure_ascii);
      i = end;
    }
    out_ += '"';
  }

  [[gnu::noinline]] void write_int(int64_t i) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, end);
  }

  [[gnu::noinline]] int enter(int depth) const {
    // Python's C encoder names an object whatever it encodes; its pure encoder (used with
    // an indent) reports the generator call that failed.
    check_nesting(depth + 1, kMaxDepth,
                  options_.indent ? "maximum recursion depth exceeded while calling a Python object"
                                  : "maximum recursion depth exceeded while encoding a JSON object");
    return depth + 1;
  }

  [[gnu::noinline]] void write_big_int(const Node& v) { write_digits(tree_.big_int(v)); }

  void write_digits(const std::string& digits) {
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
  [[gnu::noinline]] void write_key(std::string_view key) {
    if (!is_non_text_key(key)) {
      append_quoted(out_, key, options_.ensure_ascii);
      return;
    }
    const Value k = key_value(key);
    out_ += '"';
    switch (k.kind()) {
      case Value::Kind::Null: out_ += "null"; break;
      case Value::Kind::Bool: out_ += k.as_bool() ? "true" : "false"; break;
      case Value::Kind::Int: write_int(k.as_int()); break;
      case Value::Kind::BigInt: write_digits(k.big_int_digits()); break;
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

  void write_array(const Node& v, int level, int depth) {
    std::string sep;
    bool opened = false;
    tree_.for_each_item(v, [&](const Node& item, size_t i) {
      if (i == 0) {
        sep = open('[', level);
        opened = true;
      } else {
        out_ += sep;
      }
      write(item, level + 1, depth);
    });
    if (opened) close(']', level);
    else out_ += "[]";
  }

  void write_map(const Node& v, int level, int depth) {
    std::vector<Entry> entries;
    tree_.entries(v, entries);
    if (entries.empty()) {
      out_ += "{}";
      return;
    }
    std::vector<size_t> order;
    if (options_.sort_keys) order = sorted_order(entries);
    const std::string sep = open('{', level);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out_ += sep;
      const Entry& e = entries[order.empty() ? i : order[i]];
      write_key(e.key());
      out_ += key_sep_;
      write(e.value, level + 1, depth);
    }
    close('}', level);
  }

  [[gnu::noinline]] static std::vector<size_t> sorted_order(const std::vector<Entry>& entries) {
    std::vector<std::string_view> keys;
    keys.reserve(entries.size());
    for (const Entry& e : entries) keys.push_back(e.key());
    return python_key_order(keys);
  }

  static constexpr size_t kSpillBytes = 1 << 20;
  static constexpr size_t kTextPieceBytes = kSpillBytes / 8;

  Tree& tree_;
  const DumpOptions& options_;
  const std::function<void(std::string_view)>* sink_ = nullptr;
  std::string item_sep_;
  std::string key_sep_;
  std::string indent_unit_;
  std::string out_;
};

// json.dumps of `root` (see json.h), whole or handed to `sink` in pieces.
template <class Tree>
std::string dumps_tree(Tree& tree, const typename Tree::Node& root, const DumpOptions& options) {
  TreeWriter<Tree> w(tree, options);
  w.write(root, 0, 0);
  return w.take();
}

template <class Tree>
void dumps_tree_to(Tree& tree, const typename Tree::Node& root, const DumpOptions& options,
                   const std::function<void(std::string_view)>& sink) {
  TreeWriter<Tree> w(tree, options);
  w.spill_to(sink);
  w.write(root, 0, 0);
  w.flush();
}

}  // namespace platform::json::detail

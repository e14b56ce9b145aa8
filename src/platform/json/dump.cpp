// json.dumps: Python's encoder, including its separator and indent rules.
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/tree_writer.h"

namespace platform::json {

namespace {

using detail::NodeKind;

// The engine's own values.
class ValueTree {
 public:
  using Node = const Value*;
  // Borrows from the map: both pointers and the view from key() hold only while that map stays
  // alive and unchanged.
  struct Entry {
    const Map::Entry* entry;
    Node value;
    std::string_view key() const { return entry->first; }
  };

  explicit ValueTree(const DumpOptions& options) : options_(options) {}

  // Set and Host have no JSON form, so they leave the switch and come back as Other.
  static NodeKind kind(Node v) {
    switch (v->kind()) {
      case Value::Kind::Null: return NodeKind::Null;
      case Value::Kind::Bool: return NodeKind::Bool;
      case Value::Kind::Int: return NodeKind::Int;
      case Value::Kind::BigInt: return NodeKind::BigInt;
      case Value::Kind::Float: return NodeKind::Float;
      case Value::Kind::Str: return NodeKind::Str;
      // Tuples are written as lists, as Python does.
      case Value::Kind::List:
      case Value::Kind::Tuple: return NodeKind::Array;
      case Value::Kind::Map: return NodeKind::Map;
      case Value::Kind::Set:
      case Value::Kind::Host: break;
    }
    return NodeKind::Other;
  }
  static bool boolean(Node v) { return v->as_bool(); }
  static int64_t small_int(Node v) { return v->as_int(); }
  static std::string big_int(Node v) { return v->big_int_digits(); }
  static double real(Node v) { return v->as_float(); }
  // The string parameter goes unused, because the view comes straight from as_str().
  static std::string_view text(Node v, std::string&) { return v->as_str(); }
  template <class F>
  static void for_each_item(Node v, F&& f) {
    const Array& items = v->as_array();
    for (size_t i = 0; i < items.size(); ++i) f(&items[i], i);
  }
  // Fills `out` in the map's own order; sort_keys plays no part here.
  static void entries(Node v, std::vector<Entry>& out) {
    const Map& map = v->as_map();
    out.reserve(map.size());
    for (const auto& e : map) out.push_back(Entry{&e, &e.second});
  }
  // A host value names its own type; one whose as_host() is null falls back to the name the Value
  // gives.
  static std::string type_name(Node v) {
    return v->is_host() && v->as_host() ? v->as_host()->type_name() : v->type_name();
  }
  static std::string unwritable_key_type(Node v) {
    return v->is_host() && v->as_host() ? v->as_host()->unwritable_key_type() : std::string();
  }
  // Returns false without calling `f` when no default_fn is set. Otherwise `f` gets a pointer to a
  // local, so it must finish with the replacement before it returns; keeping the pointer would
  // leave it dangling.
  template <class F>
  bool with_default(Node v, F&& f) {
    if (!options_.default_fn) return false;
    const Value replacement = options_.default_fn(*v);
    f(&replacement);
    return true;
  }

 private:
  // Held by reference, so the options must outlive the tree; dumps and dumps_to build one per call
  // on the stack.
  const DumpOptions& options_;
};

}  // namespace

std::string dumps(const Value& value, const DumpOptions& options) {
  ValueTree tree(options);
  return detail::dumps_tree(tree, &value, options);
}

void dumps_to(const Value& value, const DumpOptions& options, const std::function<void(std::string_view)>& sink) {
  ValueTree tree(options);
  detail::dumps_tree_to(tree, &value, options, sink);
}

// Separators stay unset, so the indent selects "," and ": ", leaving no space at line ends.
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

// Map order does not affect the text: {"b": 1, "a": 2} gives {"a":2,"b":1}. ensure_ascii keeps its
// default, so non-ASCII text is still escaped.
std::string dumps_compact_sorted(const Value& v) {
  DumpOptions o;
  o.separators = std::make_pair(std::string(","), std::string(":"));
  o.sort_keys = true;
  return dumps(v, o);
}

}  // namespace platform::json

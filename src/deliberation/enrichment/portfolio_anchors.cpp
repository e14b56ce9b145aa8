/*
 * Builds the venture and decision anchor sets from the module's defaults plus two JSON files and
 * keeps the result in a module slot of the host. The modification times of both files form the
 * cache key, so a load starts with them and returns at once when the slot holds the same pair.
 * Otherwise the private file and then the portfolio file add their entries to the defaults, and
 * the frozen sets are stored and handed out together. A file with an expected defect raises
 * SkippedFile, which load_file turns into a debug line; other errors end the load before the slot
 * is written.
 */
#include "deliberation/enrichment/portfolio_anchors.h"

#include <optional>

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Error;
using platform::ErrorKind;
using platform::Value;
namespace files = platform::files;
namespace text = platform::text;

namespace {

constexpr const char* kCacheSlot = "_PORTFOLIO_ANCHORS_CACHE";

// The failures the loader logs and passes over; every other error leaves the loader.
struct SkippedFile {
  std::string reason;
};

// Zero stands for a file whose time cannot be read, and load_file then passes it over. As the zero
// is also part of the cache key, a file that appears later changes the key and is loaded.
int64_t mtime_or_zero(const std::string& path) {
  try {
    return files::mtime_ns(path);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::OSError) return 0;
    throw;
  }
}

// Entries that are not text, or are blank after trimming, are dropped without an error. "  Acme "
// becomes "acme", and spellings that differ only in case fall together in the set.
void add_entry(std::set<std::string>& into, const Value& entry) {
  if (!entry.is_str()) return;
  std::string_view trimmed = text::strip_view(entry.as_str());
  if (!trimmed.empty()) into.insert(text::lower(trimmed));
}

// The candidate entries of a list key: a map's member names, a list's items, a text's
// characters; nothing for an empty or false value; a TypeError (not iterable) otherwise.
void add_list_key(std::set<std::string>& into, const Value& value) {
  if (!value.truthy()) return;
  if (value.is_map()) {
    for (const auto& entry : value.as_map()) add_entry(into, Value(entry.first));
  } else if (value.is_sequence() || value.is_set()) {
    for (const Value& item : value.as_array()) add_entry(into, item);
  } else if (value.is_str()) {
    // A text is walked as Python would iterate it: "ab" gives the two entries "a" and "b", not one
    // entry "ab".
    for (char32_t c : text::decode(value.as_str())) add_entry(into, Value(text::encode(std::u32string(1, c))));
  } else {
    // This is an ordinary Error, not a SkippedFile, so load_file does not catch it and the whole
    // load fails.
    platform::throw_type_error(std::string("'") + value.type_name() + "' object is not iterable");
  }
}

Value read_object(const std::string& path) {
  Value doc;
  try {
    doc = platform::json::loads(files::read_text(path));
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::OSError || e.kind() == ErrorKind::ValueError) throw SkippedFile{e.what()};
    throw;
  }
  if (!doc.is_map()) throw SkippedFile{std::string("top level is ") + doc.type_name() + ", not an object"};
  return doc;
}

void add_private_file(const std::string& path, AnchorSets& into) {
  Value doc = read_object(path);
  // Both keys are read into a local pair first, so the caller's sets change only once the whole
  // file has been accepted.
  AnchorSets found;
  add_list_key(found.venture, doc.get("venture_anchors"));
  add_list_key(found.decision, doc.get("decision_anchors"));
  into.venture.merge(found.venture);
  into.decision.merge(found.decision);
}

void add_portfolio_file(const std::string& path, AnchorSets& into) {
  Value doc = read_object(path);
  const Value& ventures = doc.get("ventures");
  // An empty or false value counts as no ventures, and the decision keywords are still read. A
  // filled list, for example, rejects the file as a whole, decision keywords included.
  if (ventures.truthy() && !ventures.is_map())
    throw SkippedFile{std::string("ventures is ") + ventures.type_name() + ", not an object"};
  AnchorSets found;
  if (ventures.is_map())
    for (const auto& entry : ventures.as_map()) add_entry(found.venture, Value(entry.first));
  add_list_key(found.decision, doc.get("binding_decision_anchors"));
  into.venture.merge(found.venture);
  into.decision.merge(found.decision);
}

template <class F>
void load_file(int64_t mtime, const char* failure_line, F&& load) {
  // A file without a readable time is passed over silently; the debug line is kept for files that
  // are there but cannot be used.
  if (mtime == 0) return;
  try {
    load();
  } catch (const SkippedFile& skipped) {
    platform::host().debug(failure_line, {Value(skipped.reason)});
  }
}

Value key_of(int64_t portfolio, int64_t priv) { return Value::tuple({Value(static_cast<long long>(portfolio)), Value(static_cast<long long>(priv))}); }

std::optional<AnchorSets> cached(const Value& key) {
  std::optional<Value> slot = platform::host().module_attribute(kCacheSlot);
  // The slot is a module attribute, so its shape is checked before it is indexed; anything but a
  // sequence of three counts as a miss.
  if (!slot || !slot->is_sequence() || slot->as_array().size() != 3) return std::nullopt;
  const Value::Array& entry = slot->as_array();
  // The stored key is rebuilt as a tuple before the comparison, so a list holding the same two
  // times matches too.
  if (!entry[0].is_sequence() || !(Value::tuple(entry[0].as_array()) == key)) return std::nullopt;
  return AnchorSets{texts_of(entry[1]), texts_of(entry[2]), entry[1], entry[2]};
}

Value frozen(const std::set<std::string>& s) {
  Value::Array items;
  items.reserve(s.size());
  for (const std::string& t : s) items.emplace_back(t);
  return platform::host().frozen_set(std::move(items));
}

}  // namespace

// A host collection is first turned into a list by the host's own builtins. Any other value that
// is neither a sequence nor a set gives an empty result, and items that are not text are taken as
// their text form.
std::set<std::string> texts_of(const Value& collection) {
  const Value* items = &collection;
  Value listed;
  if (collection.is_host()) {
    platform::Host& h = platform::host();
    listed = h.call(h.get_attr(h.import_module("builtins"), "list"), {collection});
    items = &listed;
  }
  std::set<std::string> out;
  if (!items->is_sequence() && !items->is_set()) return out;
  for (const Value& v : items->as_array()) out.insert(text::str_of(v));
  return out;
}

AnchorSets load_portfolio_anchors() {
  const core::DataPaths& paths = core::module_state().paths;
  std::string portfolio_path = core::late_path("_PORTFOLIO_ANCHORS_CONFIG_PATH", paths.portfolio_anchors_config_path);
  std::string private_path = core::late_path("_PRIVATE_ANCHORS_CONFIG_PATH", paths.private_anchors_config_path);
  // The times are taken before the contents are read. If a file is rewritten in between, the entry
  // is stored under the older time, and the next call sees a new key and loads again.
  int64_t portfolio_mtime = mtime_or_zero(portfolio_path);
  int64_t private_mtime = mtime_or_zero(private_path);
  Value key = key_of(portfolio_mtime, private_mtime);
  // A hit returns before the default settings are read, so changed defaults show only after a file
  // time changes or the slot is reset. Two absent files give the key (0, 0), which is cached like
  // any other.
  if (std::optional<AnchorSets> hit = cached(key)) return std::move(*hit);

  // The defaults are the starting point; the files add to them and cannot remove an entry.
  AnchorSets sets{texts_of(core::late_setting("_BINDING_VENTURE_ANCHORS", Value::set())),
                  texts_of(core::late_setting("_BINDING_DECISION_ANCHORS", Value::set())), Value(), Value()};
  load_file(private_mtime, "LED-1721 private-anchor load failed (using empty defaults): %s",
            [&] { add_private_file(private_path, sets); });
  load_file(portfolio_mtime, "STR-195 portfolio-anchor load failed (using defaults): %s",
            [&] { add_portfolio_file(portfolio_path, sets); });
  // Freezing waits until both files are merged, because the frozen sets are what the slot and the
  // callers share.
  sets.venture_shared = frozen(sets.venture);
  sets.decision_shared = frozen(sets.decision);
  platform::host().set_module_attribute(kCacheSlot, Value::tuple({key, sets.venture_shared, sets.decision_shared}));
  return sets;
}

AnchorSets module_load_portfolio_anchors() {
  if (std::optional<Value> replaced = core::call_if_replaced("_load_portfolio_anchors")) {
    // A replacement's result must be a sequence of exactly two; its two collections are passed on
    // as the shared objects, without being frozen or cached here.
    if (!replaced->is_sequence() || replaced->as_array().size() != 2)
      platform::throw_type_error("_load_portfolio_anchors must return a pair of sets");
    const Value::Array& pair = replaced->as_array();
    return AnchorSets{texts_of(pair[0]), texts_of(pair[1]), pair[0], pair[1]};
  }
  return load_portfolio_anchors();
}

}  // namespace deliberation::enrichment

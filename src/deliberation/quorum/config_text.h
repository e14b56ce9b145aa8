// How seat identity reads seat ids and a seat's configuration: a config that is absent or not a map
// is an empty map; an entry that is missing or false is the empty text, any other entry
// its text form.
#pragma once

#include <string>
#include <string_view>

#include "deliberation/core/sentinel.h"
#include "platform/text/text.h"
#include "platform/value/value.h"

namespace deliberation::quorum {

inline const platform::Map& config_map(const platform::Value& config) {
  static const platform::Map& empty = *new platform::Map;
  return config.is_map() ? config.as_map() : empty;
}

inline std::string config_text(const platform::Map& cfg, std::string_view key) {
  return core::message_text(cfg.get(key));
}

// Stripped and lower-cased.
inline std::string folded(std::string_view s) { return platform::text::lower(platform::text::strip_view(s)); }

inline std::string folded_entry(const platform::Map& cfg, std::string_view key) {
  return folded(config_text(cfg, key));
}

// Seat ids of a collection: a list, tuple or set, or the keys of a map.
inline platform::Value::Array seat_ids(const platform::Value& ids) {
  if (ids.is_map()) {
    platform::Value::Array out;
    out.reserve(ids.as_map().size());
    for (const auto& entry : ids.as_map()) out.emplace_back(entry.first);
    return out;
  }
  if (ids.is_sequence() || ids.is_set()) return ids.as_array();
  platform::throw_type_error(std::string("'") + ids.type_name() + "' object is not iterable");
}

// The config of `id` in a map of seat configs; an empty config when missing or false.
inline const platform::Value& seat_config(const platform::Map& configs, const platform::Value& id) {
  static const platform::Value& empty = *new platform::Value(platform::Map{});
  const platform::Value* cfg = id.is_str() ? configs.find(id.as_str()) : nullptr;
  return cfg != nullptr && cfg->truthy() ? *cfg : empty;
}

}  // namespace deliberation::quorum

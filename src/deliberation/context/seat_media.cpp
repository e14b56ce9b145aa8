/*
 * Answers what media a seat may use and in which form it receives them. Every reader fetches the
 * record through seat_media, which gives an empty map when has_seat_media says no, so the fields
 * then read as absent and each reader falls to its empty result.
 */
#include "deliberation/context/seat_media.h"

#include "deliberation/context/seat_config.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Map;
using platform::Value;

namespace {

bool text_equals(const Value& v, std::string_view expected) { return v.is_str() && v.as_str() == expected; }

}  // namespace

bool has_seat_media(const Value& config) {
  if (!config.is_map() && !config.is_host()) return false;
  // Only the record itself must be a plain map; the configuration around it may be a host object.
  if (!config_value(config, MEDIA_KEY).is_map()) return false;
  return !config_value(config, "no_path_access").truthy();
}

Value seat_media(const Value& config) {
  if (!has_seat_media(config)) return Value(Map{});
  return config_value(config, MEDIA_KEY);
}

std::optional<std::string> seat_media_dir(const Value& config) {
  Value record = seat_media(config);
  if (!text_equals(record.get("delivery"), DELIVERY_FILE_TOOLS)) return std::nullopt;
  // The reference points into the local record, so the text is copied out before returning.
  const Value& dir = record.get("dir");
  if (!dir.truthy()) return std::nullopt;
  return platform::text::str_of(dir);
}

std::vector<std::string> seat_media_images(const Value& config) {
  std::vector<std::string> images;
  Value record = seat_media(config);
  if (!text_equals(record.get("delivery"), DELIVERY_CODEX_IMAGE_FLAG)) return images;
  const Value& listed = record.get("images");
  // A missing or differently typed value gives no images; as_array may only be asked of a sequence
  // or a set.
  if (!listed.is_sequence() && !listed.is_set()) return images;
  images.reserve(listed.as_array().size());
  for (const Value& image : listed.as_array()) images.push_back(platform::text::str_of(image));
  return images;
}

std::string seat_media_prompt(std::string_view prompt, const Value& config) {
  Value record = seat_media(config);
  const Value& block = record.get("seat_block");
  if (!block.truthy()) return std::string(prompt);
  std::string out(prompt);
  out += "\n\n";
  out += platform::text::str_of(block);
  return out;
}

Value agy_media_settings(const Value& media_dir) {
  Value allow = Value::list({Value("read_file(" + platform::text::str_of(media_dir) + "/**)")});
  Map permissions{{"allow", std::move(allow)},
                  {"deny", Value::list_of_strings({"write_file(*)", "command(*)", "mcp(*)"})}};
  return Value(Map{{"agentMode", Value("")},
                   {"allowNonWorkspaceAccess", Value(false)},
                   {"permissions", Value(std::move(permissions))}});
}

}  // namespace deliberation::context

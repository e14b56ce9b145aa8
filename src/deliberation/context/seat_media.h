// The `_media` record that media routing stores in a seat's configuration copy, and the
// readers through which prompts and command-line adapters find it. A seat marked
// `no_path_access` never has media through these readers, whatever record it carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::context {

inline constexpr std::string_view MEDIA_KEY = "_media";
inline constexpr std::string_view DELIVERY_FILE_TOOLS = "file_tools";
inline constexpr std::string_view DELIVERY_CODEX_IMAGE_FLAG = "codex_image_flag";
inline constexpr std::string_view DELIVERY_NONE = "none";

// True when the seat's record is usable: `_media` is a map and the seat is not marked
// no_path_access. The binding uses it to hand back the record object itself.
bool has_seat_media(const platform::Value& config);
// The seat's record, or an empty map when it has none.
platform::Value seat_media(const platform::Value& config);
// The record's `dir` as text when delivery is "file_tools" and the folder is non-empty.
std::optional<std::string> seat_media_dir(const platform::Value& config);
// The record's `images` as texts when delivery is "codex_image_flag", else empty.
std::vector<std::string> seat_media_images(const platform::Value& config);
// prompt + "\n\n" + the record's seat_block when that block is non-empty, else prompt.
std::string seat_media_prompt(std::string_view prompt, const platform::Value& config);
// The restrictive Antigravity settings for one media seat: read the media folder only.
platform::Value agy_media_settings(const platform::Value& media_dir);

}  // namespace deliberation::context

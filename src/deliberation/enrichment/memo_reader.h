// One feedback memo file, `feedback_<slug>.md`: its slug, the description line of its
// front matter and its body cut to a bound, remembered per path for as long as the
// file's modification time stays the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::enrichment {

inline constexpr int64_t MEMO_BODY_CHARS = 800;

struct FeedbackMemo {
  std::string slug;
  std::string description;
  std::string short_body;
  platform::Value to_value() const;  // (slug, description, short_body)
  // A memo a host's replacement handed back; ValueError unless it has three items.
  static FeedbackMemo from_value(const platform::Value& v);
};

// The memo of a text already decoded, with its line ends made line feeds, for the file
// named `file_name`.
FeedbackMemo parse_feedback_memo(std::string_view file_name, std::string_view text, int64_t max_body_chars);

// _load_one_feedback_memo(fp, max_body_chars=800): nullopt when the file's status cannot
// be queried or the file cannot be read or is not UTF-8. The cache is the module's map
// `_BINDING_MEMORY_FILE_CACHE` (path text -> (mtime_ns, slug, description, short_body)).
std::optional<FeedbackMemo> load_one_feedback_memo(const std::string& path, int64_t max_body_chars = MEMO_BODY_CHARS);

// The reader as the module binds it now.
std::optional<FeedbackMemo> module_load_one_feedback_memo(const std::string& path, int64_t max_body_chars);

}  // namespace deliberation::enrichment

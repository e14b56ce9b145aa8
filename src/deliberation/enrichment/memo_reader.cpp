/*
 * Turns a memo file into its slug, description and shortened body, and keeps the result in a cache
 * held by the host's module. A load takes the modification time first, answers from the cache when
 * the time matches, and otherwise reads, parses and stores the memo. Files that cannot be read
 * give nothing and are not cached, so the next call tries them again. A host's replacement reader
 * bypasses this path, cache included.
 */
#include "deliberation/enrichment/memo_reader.h"

#include "deliberation/core/late_bound.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Error;
using platform::ErrorKind;
using platform::Value;
namespace files = platform::files;
namespace text = platform::text;

namespace {

constexpr const char* kCache = "_BINDING_MEMORY_FILE_CACHE";
constexpr std::string_view kMarker = "---";
constexpr std::string_view kDescriptionKey = "description:";

// The first matching line wins, even with an empty value. The key is matched in lower case but the
// value is cut from the original line: "Description: Keep X" gives "Keep X".
std::string description_of(std::string_view front_matter) {
  for (std::string_view line : text::splitlines(front_matter)) {
    std::string_view trimmed = text::strip_view(line);
    if (text::starts_with(text::lower(trimmed), kDescriptionKey))
      return text::strip(text::slice(trimmed, static_cast<int64_t>(kDescriptionKey.size()), INT64_MAX));
  }
  return "";
}

std::optional<FeedbackMemo> cached(const std::optional<Value>& cache, const std::string& key, int64_t mtime) {
  if (!cache) return std::nullopt;
  Value entry = platform::host().call_method(*cache, "get", {Value(key)});
  // An entry of another shape counts as a miss and is overwritten after the next successful read,
  // so it does not stop a load.
  if (!entry.is_sequence() || entry.as_array().size() < 4) return std::nullopt;
  const Value::Array& e = entry.as_array();
  if (!e[0].is_small_int() || e[0].as_int() != mtime) return std::nullopt;
  return FeedbackMemo{text::str_of(e[1]), text::str_of(e[2]), text::str_of(e[3])};
}

template <class F>
auto or_nothing_on(F&& read, std::initializer_list<ErrorKind> kinds) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const Error& e) {
    for (ErrorKind k : kinds)
      if (e.kind() == k) return std::nullopt;
    throw;
  }
}

}  // namespace

Value FeedbackMemo::to_value() const {
  return Value::tuple({Value(slug), Value(description), Value(short_body)});
}

FeedbackMemo FeedbackMemo::from_value(const Value& v) {
  if (!v.is_sequence() || v.as_array().size() != 3)
    platform::throw_value_error("a feedback memo is (slug, description, short_body)");
  const Value::Array& m = v.as_array();
  return FeedbackMemo{text::str_of(m[0]), text::str_of(m[1]), text::str_of(m[2])};
}

FeedbackMemo parse_feedback_memo(std::string_view file_name, std::string_view content, int64_t max_body_chars) {
  FeedbackMemo memo;
  memo.slug = text::replace(files::stem(file_name), "feedback_", "");
  std::string body;
  // For "---\ndescription: X\n---\nBody" the closing marker is found at offset 18; the description
  // comes from the 15 characters before it and the body from offset 22.
  size_t end = text::starts_with(content, kMarker) ? content.find("\n---", kMarker.size()) : std::string_view::npos;
  if (end != std::string_view::npos) {
    memo.description = description_of(content.substr(kMarker.size(), end - kMarker.size()));
    // The 4 skips the line feed and three dashes. Leading white space goes before the cut, so
    // blank lines after the front matter use up none of max_body_chars.
    body = text::lstrip(content.substr(end + 4));
  }
  // Without a closed front matter the body is the whole text, leading white space kept.
  memo.short_body = text::rstrip(text::slice(end == std::string_view::npos ? content : std::string_view(body), 0,
                                             max_body_chars));
  return memo;
}

std::optional<FeedbackMemo> load_one_feedback_memo(const std::string& path, int64_t max_body_chars) {
  // Taken before the read: if the file changes in between, the new text is stored under the old
  // time, and the next call sees a mismatch and reads again.
  std::optional<int64_t> mtime = or_nothing_on([&] { return files::mtime_ns(path); }, {ErrorKind::OSError});
  if (!mtime) return std::nullopt;
  std::optional<Value> cache = platform::host().module_attribute_ref(kCache);
  if (std::optional<FeedbackMemo> hit = cached(cache, path, *mtime)) return hit;
  std::optional<std::string> content =
      or_nothing_on([&] { return files::read_text(path); }, {ErrorKind::OSError, ErrorKind::UnicodeDecodeError});
  if (!content) return std::nullopt;
  FeedbackMemo memo = parse_feedback_memo(files::basename(files::normpath(path)), *content, max_body_chars);
  if (cache)
    platform::host().call_method(*cache, "__setitem__",
                                 {Value(path), Value::tuple({Value(static_cast<long long>(*mtime)), Value(memo.slug),
                                                             Value(memo.description), Value(memo.short_body)})});
  return memo;
}

std::optional<FeedbackMemo> module_load_one_feedback_memo(const std::string& path, int64_t max_body_chars) {
  platform::Host& h = platform::host();
  if (std::optional<Value> replaced = h.replaced("_load_one_feedback_memo")) {
    // The host's reader gets a path object, as the module's own callers pass it.
    Value fp = h.call(h.get_attr(h.import_module("pathlib"), "Path"), {Value(path)});
    Value memo = h.call(*replaced, {fp, Value(static_cast<long long>(max_body_chars))});
    // A null answer means no memo; anything else must be a sequence of three items or from_value
    // throws.
    if (memo.is_null()) return std::nullopt;
    return FeedbackMemo::from_value(memo);
  }
  return load_one_feedback_memo(path, max_body_chars);
}

}  // namespace deliberation::enrichment

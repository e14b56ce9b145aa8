/*
 * Picks the memos for one question from a folder of memo files. The folder is resolved and checked
 * first, then the anchors are extracted, and without either the result is empty before a single
 * memo is opened. After that the sorted file names are walked one by one: each memo is loaded,
 * tested against the anchors and kept until the limit is met. The module-level entry point gives a
 * host's replacement the first chance and falls back to this selection with its default limits.
 */
#include "deliberation/enrichment/memo_selection.h"

#include <algorithm>
#include <cerrno>

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/enrichment/binding_anchors.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Error;
using platform::ErrorKind;
using platform::Value;
namespace files = platform::files;
namespace text = platform::text;

namespace {

// The names matching "feedback_*.md" (case-sensitive), in code-point order. A folder that
// may not be listed has none.
std::vector<std::string> memo_names(const std::string& folder) {
  std::vector<std::string> names;
  try {
    names = files::list_dir(folder);
  } catch (const Error& e) {
    // Only a refused permission counts as an empty folder; every other listing error goes on to
    // the caller.
    if (e.kind() == ErrorKind::OSError && (e.err_no() == EACCES || e.err_no() == EPERM)) return {};
    throw;
  }
  std::erase_if(names, [](const std::string& n) {
    return n.size() < 12 || !text::starts_with(n, "feedback_") || !text::ends_with(n, ".md");
  });
  std::sort(names.begin(), names.end());  // UTF-8 byte order is code-point order
  return names;
}

// Only the file name and description are lowered; an anchor is compared as it stands, so it has to
// arrive in lower case to match. The test is for a substring, not a word: the anchor "art" also
// matches "feedback_start.md".
bool names_an_anchor(const std::string& name, const std::string& description, const std::set<std::string>& anchors) {
  std::string haystack = text::lower(name + " " + description);
  return std::any_of(anchors.begin(), anchors.end(),
                     [&](const std::string& a) { return text::contains(haystack, a); });
}

}  // namespace

std::vector<FeedbackMemo> load_binding_feedback_memories(const Value& question, const Value& context,
                                                         const std::optional<std::string>& memory_dir,
                                                         int64_t max_memories, int64_t max_body_chars) {
  std::string folder =
      memory_dir ? *memory_dir : core::late_path("_BINDING_MEMORY_DIR", core::module_state().paths.binding_memory_dir);
  if (!files::path_exists(folder) || !files::path_is_dir(folder)) return {};
  std::set<std::string> anchors = module_extract_binding_anchors(question, context);
  if (anchors.empty()) return {};
  std::vector<FeedbackMemo> chosen;
  for (const std::string& name : memo_names(folder)) {
    std::optional<FeedbackMemo> memo = module_load_one_feedback_memo(files::normpath(files::join(folder, name)), max_body_chars);
    // A memo that gives no value or names no anchor does not count towards the limit.
    if (!memo || !names_an_anchor(name, memo->description, anchors)) continue;
    chosen.push_back(std::move(*memo));
    if (static_cast<int64_t>(chosen.size()) >= max_memories) break;
  }
  return chosen;
}

std::vector<FeedbackMemo> module_load_binding_feedback_memories(const Value& question, const Value& context) {
  if (std::optional<Value> replaced = core::call_if_replaced("_load_binding_feedback_memories", {question, context})) {
    std::vector<FeedbackMemo> out;
    // A replacement's result that is no sequence counts as no memos. The items of a sequence are
    // converted one by one, without the anchor test or the limit being applied to them.
    if (!replaced->is_sequence()) return out;
    for (const Value& m : replaced->as_array()) out.push_back(FeedbackMemo::from_value(m));
    return out;
  }
  return load_binding_feedback_memories(question, context);
}

}  // namespace deliberation::enrichment

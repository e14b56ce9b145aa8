/*
 * Decides whether decision memos apply at all, by the presence of a file, and which known anchors
 * a question and its context mention. The matcher asks the module's loader for the anchor sets on
 * each call and scans one joined text. A host's replacement stands in for the whole matcher, type
 * checks included.
 */
#include "deliberation/enrichment/binding_anchors.h"

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/enrichment/portfolio_anchors.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Value;
namespace text = platform::text;

bool binding_memory_enabled() {
  std::string path =
      core::late_path("_PRIVATE_ANCHORS_CONFIG_PATH", core::module_state().paths.private_anchors_config_path);
  return platform::files::is_file(path);
}

std::set<std::string> extract_binding_anchors(const Value& question, const Value& context) {
  // The type errors of `question + " " + context`.
  if (!question.is_str())
    platform::throw_type_error(std::string("unsupported operand type(s) for +: '") + question.type_name() + "' and 'str'");
  if (!context.is_str())
    platform::throw_type_error(std::string("can only concatenate str (not \"") + context.type_name() + "\") to str");
  // The space keeps an anchor from matching across the seam: "foo" and "bar" do not yield
  // "foobar".
  std::string haystack = text::lower(question.as_str() + " " + context.as_str());
  AnchorSets anchors = module_load_portfolio_anchors();
  std::set<std::string> found;
  // Matching ignores word bounds, so an anchor "art" is found in "start"; anchors must already be
  // in lower case to match.
  for (const std::set<std::string>* group : {&anchors.venture, &anchors.decision})
    for (const std::string& anchor : *group)
      if (text::contains(haystack, anchor)) found.insert(anchor);
  return found;
}

std::set<std::string> module_extract_binding_anchors(const Value& question, const Value& context) {
  if (std::optional<Value> replaced = core::call_if_replaced("_extract_binding_anchors", {question, context}))
    return texts_of(*replaced);
  return extract_binding_anchors(question, context);
}

}  // namespace deliberation::enrichment

/*
 * Puts the closed decisions that bind a question ahead of its context. The injection checks path
 * access, then the switch, loads the memos, renders them as one ruled block and joins it to the
 * context; with no memos the context comes back as given. Switch, renderer and anchor matcher each
 * give way to a host's replacement.
 */
#include "deliberation/enrichment/decisions_block.h"

#include "deliberation/core/late_bound.h"
#include "deliberation/enrichment/binding_anchors.h"
#include "deliberation/enrichment/memo_selection.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Value;
namespace text = platform::text;

namespace {

constexpr const char* kRule = "======================================================================";
constexpr size_t kAnchorsLogged = 6;

// The replacement's answer is taken by truthiness, so a host need not return a strict boolean.
bool switch_on() {
  if (std::optional<Value> replaced = core::call_if_replaced("_binding_memory_enabled")) return replaced->truthy();
  return binding_memory_enabled();
}

// A replacement gets the memos as a list of three-item tuples, and what it returns is turned into
// text.
std::string block_of(const std::vector<FeedbackMemo>& memos) {
  platform::Host& h = platform::host();
  std::optional<Value> replaced = h.replaced("_build_binding_decisions_block");
  if (!replaced) return build_binding_decisions_block(memos);
  Value::Array list;
  for (const FeedbackMemo& m : memos) list.push_back(m.to_value());
  return text::str_of(h.call(*replaced, {Value::list(std::move(list))}));
}

}  // namespace

std::string build_binding_decisions_block(const std::vector<FeedbackMemo>& memories) {
  if (memories.empty()) return "";
  std::vector<std::string> pieces = {
      kRule,
      "BINDING FOUNDER DECISIONS \xE2\x80\x94 CANNOT BE RE-LITIGATED",
      kRule,
      "The decisions below were CLOSED by the founder. Treat them as",
      "constraints on the question, not open positions to argue against.",
      "If your answer would re-open one of these, instead reason within it.",
      "",
  };
  for (const FeedbackMemo& m : memories) {
    pieces.push_back("### " + m.slug);
    if (!m.description.empty()) pieces.push_back(m.description);
    // Empty parts are left out with their spacing: a memo with a slug alone gives its heading and
    // one empty line.
    if (!m.short_body.empty()) {
      pieces.emplace_back();
      pieces.push_back(m.short_body);
    }
    pieces.emplace_back();
  }
  pieces.push_back(kRule);
  pieces.push_back("END BINDING DECISIONS \xE2\x80\x94 proceed to the panel question.");
  pieces.push_back(kRule);
  return text::join(pieces, "\n");
}

std::string inject_binding_decisions(const std::string& question, const std::string& context, bool no_path_access) {
  if (no_path_access) return context;
  std::string result = context;
  platform::Host& h = platform::host();
  try {
    if (!switch_on()) return context;
    std::vector<FeedbackMemo> memos = module_load_binding_feedback_memories(Value(question), Value(context));
    if (memos.empty()) return context;
    std::string block = block_of(memos);
    // Set before the anchors are matched and logged: if either step throws a non-fatal error, the
    // block is still returned with the context.
    result = context.empty() ? block : block + "\n\n" + context;
    std::set<std::string> anchors = module_extract_binding_anchors(Value(question), Value(result));
    Value::Array shown;
    for (const std::string& a : anchors) {
      // The set is sorted, so with eight anchors found the log names the first six in byte order;
      // the memo count stays complete.
      if (shown.size() == kAnchorsLogged) break;
      shown.emplace_back(a);
    }
    h.info("STR-195: injected %d binding founder-decision memories (anchors=%s) into deliberation context",
           {Value(static_cast<long long>(memos.size())), Value::list(std::move(shown))});
  } catch (const platform::Error& e) {
    // Fatal errors must reach the caller; swallowing one here would let the run go on.
    if (e.is_fatal()) throw;
    h.warning("STR-195 binding-feedback injection failed: %s", {Value(e.what())});
  } catch (const std::exception& e) {
    h.warning("STR-195 binding-feedback injection failed: %s", {Value(e.what())});
  }
  return result;
}

}  // namespace deliberation::enrichment

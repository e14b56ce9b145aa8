/*
 * Builds a short digest of the project's state and appends it to a context. Each line function
 * reads one source and throws when the data has the wrong shape; add_line turns that into a
 * missing line, so one bad source leaves the others standing. The git commands are started first
 * and collected last, so their waiting time overlaps the other reads while their lines still come
 * at the end.
 */
#include "deliberation/enrichment/live_context.h"

#include "deliberation/core/fail_soft.h"
#include "deliberation/registry/registry.h"
#include "platform/files/file_status.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::enrichment {

using platform::Value;
namespace files = platform::files;
namespace text = platform::text;

namespace {

constexpr size_t kLedgerItemsShown = 3;
constexpr size_t kTitleChars = 40;

[[noreturn]] void unusable() { platform::throw_type_error("unusable source value"); }

const Value::Array& sequence_of(const Value& v) {
  if (!v.is_sequence()) unusable();
  return v.as_array();
}

Value host_function(const char* module, const char* name) {
  platform::Host& h = platform::host();
  return h.get_attr(h.import_module(module), name);
}

// An item with id 7 and title "Fix login" reads "7 (Fix login)"; a missing title gives empty
// brackets, while one that is not text fails the whole ledger line.
std::string ledger_item(const Value& item) {
  if (!item.is_map()) unusable();
  static const Value empty("");
  const Value& title = item.as_map().get("title", empty);
  if (!title.is_str()) unusable();
  return text::str_of(item.as_map().get("id", empty)) + " (" + text::prefix(title.as_str(), kTitleChars) + ")";
}

std::optional<std::string> ledger_line() {
  Value summary = platform::host().call(host_function("ai.ledger_manager", "get_context"), {});
  if (!summary.is_map()) unusable();
  Value count = summary.as_map().get_or("open_items", Value(0));
  if (!count.is_number() && !count.is_bool()) unusable();
  // The negated test sends NaN, like zero and negative counts, to the no-items line.
  if (!(count.as_float() > 0)) return "**Ledger**: No open items.";
  // Has to outlive the lookup below: next_up refers into this list when the key is missing, and a
  // temporary would leave the reference dangling.
  static const Value none = Value::list();
  const Value::Array& next_up = sequence_of(summary.as_map().get("next_up", none));
  std::vector<std::string> shown;
  // With open_items 12 and five entries in next_up, the line prints 12 but lists the first three.
  for (size_t i = 0; i < next_up.size() && i < kLedgerItemsShown; ++i) shown.push_back(ledger_item(next_up[i]));
  return "**Ledger**: " + text::str_of(count) + " open items. Top: " + text::join(shown, ", ");
}

const char* truth(bool b) { return b ? "True" : "False"; }

std::optional<std::string> governance_line() {
  host_function("ai.governance", "govern");  // its presence alone switches the line on
  if (!files::path_is_dir(".kestrow")) return std::nullopt;
  bool policies = files::path_is_file(".kestrow/policies.yml");
  bool ledger = files::path_is_dir(".kestrow/ledger");
  return std::string("**Governance**: initialized=True, policies=") + truth(policies) + ", ledger=" + truth(ledger);
}

std::optional<std::string> models_line() {
  Value registry = registry::module_get_models_config();
  if (!registry.is_map()) unusable();
  std::vector<std::string> names;
  for (const auto& [seat, config] : registry.as_map()) {
    if (!config.is_map()) unusable();
    // Skipped before the name is checked, so a disabled seat with an unusable name does no harm,
    // while an enabled one costs the whole line.
    if (!config.as_map().get("enabled").truthy()) continue;
    const Value* name = config.as_map().find("name");
    if (!name) {
      names.push_back(seat);
    } else {
      if (!name->is_str()) unusable();
      names.push_back(name->as_str());
    }
  }
  return "**Models**: " + std::to_string(names.size()) + " enabled \xE2\x80\x94 " + text::join(names, ", ");
}

// Each source under its own guard: a failure costs its line only.
template <class F>
void add_line(std::vector<std::string>& lines, F&& source) {
  std::optional<std::string> line = core::or_fallback(std::forward<F>(source), std::optional<std::string>());
  if (line) lines.push_back(std::move(*line));
}

}  // namespace

std::string gather_tool_context() {
  // The git commands take the longest: they run while the other sources are read.
  GitContext git;
  std::vector<std::string> lines;
  add_line(lines, ledger_line);
  add_line(lines, governance_line);
  add_line(lines, models_line);
  // This waits for both commands, so it has to stay after the other sources or the overlap is
  // lost.
  for (std::string& line : git.lines()) lines.push_back(std::move(line));
  return text::join(lines, "\n");
}

// Context "A" and digest "D" give "A", an empty line, the heading, then "D" on its own line.
std::string with_live_context(const std::string& context, const std::string& digest) {
  if (digest.empty()) return context;
  const char* heading = "## Live Tool Results (gathered automatically)\n";
  return context.empty() ? heading + digest : context + "\n\n" + heading + digest;
}

}  // namespace deliberation::enrichment

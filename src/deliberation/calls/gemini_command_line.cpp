/*
 * Prepares the start of a gemini-family tool: which command to run, which of the two argument
 * forms it takes, its deadline and its environment. gemini_command_line picks the form from the
 * antigravity flag, which the caller fills in beforehand, and appends the folders with that form's
 * own option.
 */
#include "deliberation/calls/gemini_command_line.h"

#include <algorithm>

#include "deliberation/calls/late_bound.h"
#include "platform/files/files.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace files = platform::files;
namespace text = platform::text;
using platform::Value;

namespace {

// A positive whole number beyond int64, as decimal digits, less five.
std::string big_minus_five(std::string digits) {
  // Takes 5 from the last digit and carries the borrow leftwards until none is left: "1003" gives
  // 8 with borrow 1, then 9, 9 and 0, so "0998".
  int borrow = 5;
  for (size_t i = digits.size(); i-- > 0 && borrow;) {
    int d = digits[i] - '0' - borrow;
    borrow = 0;
    while (d < 0) d += 10, ++borrow;
    digits[i] = static_cast<char>('0' + d);
  }
  // Strips leading zeros, "0998" to "998", but the cap at size - 1 keeps at least one digit.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return digits;
}

}  // namespace

std::optional<std::string> gemini_family_command(const Value& cli_path) {
  // A configured path is taken as it stands, with no check that it exists; PATH is searched only
  // without one.
  if (cli_path.truthy()) return text::str_of(cli_path);
  for (const char* name : {"gemini", "antigravity", "agy"})
    if (auto found = files::which(name)) return found;
  return std::nullopt;
}

bool is_antigravity_command(std::string_view cli_path) {
  if (text::contains(cli_path, "antigravity") || text::contains(cli_path, "agy")) return true;
  return text::contains(cli_path, "/shims/gemini") && files::which("agy").has_value();
}

std::string print_timeout_text(const Value& t) {
  // Big integers are handled on their digits before as_int is reached, as they do not fit in
  // int64. For ordinary integers 600 gives "595s" and 3 gives "1s".
  if (t.kind() == Value::Kind::BigInt && t.big_int_digits().front() != '-') return big_minus_five(t.big_int_digits()) + "s";
  if (t.is_float()) return text::repr_float(std::max(1.0, t.as_float() - 5)) + "s";
  return std::to_string(std::max<int64_t>(1, t.as_int() - 5)) + "s";
}

GeminiCommand gemini_command_line(const GeminiCommandInput& in) {
  GeminiCommand out{{in.cli_path}, in.cli_timeout};
  auto& argv = out.argv;
  if (in.antigravity) {
    argv.insert(argv.end(), {"--model", in.model});
    const bool review_deadline = in.media_dir.has_value() || !in.allow_mcp;
    // Replaces the run timeout as well, so the child's deadline and the --print-timeout value
    // below derive from the same number. For deadlines above six seconds the tool's own limit
    // falls five seconds before the run's.
    if (review_deadline) out.timeout = late::agy_artifact_review_timeout(in.cli_timeout);
    if (in.media_dir) {
      platform::json::DumpOptions compact;
      compact.separators = std::make_pair(std::string(","), std::string(":"));
      argv.insert(argv.end(), {"--sandbox", "--settings",
                               platform::json::dumps(late::agy_media_settings(Value(*in.media_dir)), compact)});
    } else {
      argv.insert(argv.end(), {"--mode", "plan", "--sandbox"});
    }
    if (review_deadline) argv.insert(argv.end(), {"--print-timeout", print_timeout_text(out.timeout)});
  } else {
    argv.insert(argv.end(), {"-p", "", "-m", in.model, "--approval-mode", "plan", "--sandbox"});
    // Only this form has an argument for disallowed MCP; in the Antigravity form allow_mcp affects
    // just the deadline.
    if (!in.allow_mcp) argv.insert(argv.end(), {"--allowed-mcp-server-names", "__none__"});
  }
  const char* option = in.antigravity ? "--add-dir" : "--include-directories";
  for (const std::string& folder : in.folders) argv.insert(argv.end(), {option, folder});
  return out;
}

std::vector<std::string> gemini_child_environment() {
  std::vector<std::string> env = files::environment_entries();
  std::erase_if(env, [](const std::string& entry) {
    // Compares the whole name before the first "=", so a variable that merely begins with a
    // removed name is kept.
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    return std::find(GEMINI_REMOVED_ENV.begin(), GEMINI_REMOVED_ENV.end(), name) != GEMINI_REMOVED_ENV.end();
  });
  return env;
}

}  // namespace deliberation::calls

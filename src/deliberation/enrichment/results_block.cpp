/*
 * Turns the records collected per seat in the last round into one text block for the next prompt.
 * The map's order decides the order of the seats, and each seat's records follow in their list
 * order. A successful outcome is written as JSON, a failed one as an error line, and the checks on
 * a record's form run before its status is looked at.
 */
#include "deliberation/enrichment/results_block.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/json/json.h"
#include "platform/text/text.h"
#include "platform/value/map_keys.h"

namespace deliberation::enrichment {

using platform::Error;
using platform::ErrorKind;
using platform::Value;
namespace text = platform::text;

namespace {

// The cut marker comes on top of this limit: a JSON text of 2001 characters keeps its first 2000
// and gains the 14 of "...(truncated)".
constexpr size_t kResultChars = 2000;
constexpr std::array<std::string_view, 4> kErrorStatuses = {"error", "timeout", "denied", "skipped"};

const Value& required(const Value& record, std::string_view key) {
  if (!record.is_map()) platform::throw_no_attribute(record, "get");
  const Value* v = record.as_map().find(key);
  if (!v) throw Error(ErrorKind::KeyError, text::repr_str(key));
  return *v;
}

// json.dumps(result, default=str): values JSON has no form for are written as their text.
std::string result_text(const Value& result) {
  platform::json::DumpOptions options;
  options.default_fn = [](const Value& v) { return Value(text::str_of(v)); };
  std::string json = platform::json::dumps(result, options);
  // The text is ASCII, so bytes and characters agree.
  if (json.size() > kResultChars) json = json.substr(0, kResultChars) + "...(truncated)";
  return json;
}

bool is_error_status(const Value& status) {
  if (!status.is_str()) return false;
  return std::ranges::find(kErrorStatuses, std::string_view(status.as_str())) != kErrorStatuses.end();
}

const Value::Array& records_of(const Value& records) {
  // Only a list or tuple is accepted; any other value under a seat ends the formatting with a
  // TypeError.
  if (records.is_list() || records.is_tuple()) return records.as_array();
  platform::throw_type_error(std::string("'") + records.type_name() + "' object is not iterable");
}

}  // namespace

std::string format_tool_results_for_context(const Value& tool_results) {
  if (!tool_results.is_map() || tool_results.as_map().empty()) return "";
  std::string block = "## Tool Results from Previous Round";
  // The defaults live as long as the program, so a reference to one of them cannot dangle.
  static const Value unknown("unknown");
  static const Value unknown_error("unknown error");
  for (const auto& [seat, records] : tool_results.as_map()) {
    for (const Value& record : records_of(records)) {
      const Value& tool = required(record, "tool");
      const Value& outcome = required(record, "outcome");
      if (!outcome.is_map()) platform::throw_no_attribute(outcome, "get");
      const Value& status = outcome.as_map().get("status", unknown);
      // A key that stands for a non-text value is turned back into that value first, so the line
      // shows the value's own text.
      const std::string seat_text = platform::is_non_text_key(seat) ? text::str_of(platform::key_value(seat)) : seat;
      std::string head = "\n[TOOL RESULT: " + text::str_of(tool) + " (requested by " + seat_text + ")] ";
      if (status.is_str() && status.as_str() == "ok") {
        block += head + result_text(required(outcome, "result"));
      } else if (is_error_status(status)) {
        // An outcome without "error" reads "ERROR: unknown error". A status in neither branch, the
        // default "unknown" included, adds no line, so the block can end up as the header alone.
        block += head + "ERROR: " + text::str_of(outcome.as_map().get("error", unknown_error));
      }
    }
  }
  return block;
}

}  // namespace deliberation::enrichment

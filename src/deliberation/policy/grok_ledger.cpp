/*
 * Keeps a JSON-lines ledger of calls and decides from it whether a batch of seats still fits under
 * the day's cap. reserve_backfill_calls opens the ledger locked; reserve_locked then takes the
 * snapshot, dates each record, counts today's and appends the new lines. Reading, deciding and
 * appending must stay under that one lock, or two processes could both claim the last free calls.
 * log_grok_usage adds to the same file without looking at the cap.
 */
#include "deliberation/policy/grok_ledger.h"

#include <algorithm>
#include <vector>

#include "deliberation/policy/late_bound.h"
#include "deliberation/policy/ledger_line.h"
#include "platform/clock/iso_format.h"
#include "platform/clock/zoned_date.h"
#include "platform/files/files.h"
#include "platform/files/locked_file.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/text/python_builtins.h"
#include "platform/text/text.h"

namespace deliberation::policy {

using platform::Map;
using platform::Value;
namespace text = platform::text;
using text::WideInt;
namespace files = platform::files;
namespace clk = platform::clock;

void log_grok_usage(const Value& record) {
  try {
    append_json_line(late::grok_usage_log(), record);
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    platform::host().debug("grok usage log failed: %s", {Value(std::string(e.what()))});
  }
}

Value backfill_spend_snapshot() {
  const std::string day = clk::iso_date(clk::today_in_zone(BACKFILL_ZONE));
  const Value cap = text::int_of(Value(files::getenv_or("GROK_DAILY_CALL_CAP", "20")));
  // The guard file sits in a "state" folder beside the log's folder: a log at /h/logs/u.jsonl
  // leads to /h/state/grok_spend_guard.json.
  const std::string guard =
      files::join({files::parent(files::parent(late::grok_usage_log())), "state", "grok_spend_guard.json"});
  Value state = files::path_exists(guard) ? platform::json::loads(files::read_text(guard)) : Value(Map{});
  if (!state.is_map()) platform::throw_no_attribute(state, "get");
  Value used(0);
  bool blocked = false;
  // Counters stored for another day are ignored, so both the usage and the block lapse at New York
  // midnight without the file being rewritten.
  if (state.as_map().get("day") == Value(day)) {
    used = text::int_of(state.as_map().get_or("calls_today", Value(0)));
    blocked = state.as_map().get("disabled_by_guard").truthy();
  }
  return Value::tuple({Value(day), cap, used, Value(blocked)});
}

std::string entry_day(const Value& record) {
  if (!record.is_map()) platform::throw_no_attribute(record, "get");
  const Value& ts = record.as_map().get("ts");
  if (!ts.is_str()) platform::throw_type_error(std::string("object of type '") + ts.type_name() + "' has no len()");
  const std::string& stamp = ts.as_str();
  // Ten characters are taken as a bare date and returned unparsed. The lines reserve_locked writes
  // carry the snapshot's day as their ts, so they normally take this way.
  if (text::length(stamp) == 10) return stamp;
  // Python 3.10's fromisoformat rejects a trailing "Z", hence the explicit offset.
  // "2024-01-01T03:00:00Z" is 22:00 the evening before in New York and so counts for 2023-12-31.
  const std::string iso = text::replace(stamp, "Z", "+00:00");
  auto parsed = clk::fromisoformat_310(iso);
  if (!parsed) platform::throw_value_error("Invalid isoformat string: " + text::repr_str(iso));
  return clk::iso_date(clk::date_in_zone(BACKFILL_ZONE, clk::epoch_us_of(*parsed)));
}

namespace {

// The ledger's lines as the text reader gives them: split at LF, CR and CRLF.
std::vector<std::string_view> text_lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n' && s[i] != '\r') continue;
    out.push_back(s.substr(start, i - start));
    // Skips the LF of a CRLF pair, so the pair ends one line and not two.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

WideInt count_of(const Value& v) { return text::wide_int(text::int_of(v)); }

bool reserve_locked(files::LockedAppendFile& ledger, const Value& seats) {
  const Value snapshot = late::backfill_spend_snapshot();
  // The snapshot may come from a replaced operation, so its shape is checked before it is indexed.
  if (!snapshot.is_sequence() || snapshot.as_array().size() != 4)
    platform::throw_value_error("the snapshot is not four values");
  const Value& today = snapshot.as_array()[0];
  const WideInt cap = count_of(snapshot.as_array()[1]);
  const WideInt host_used = count_of(snapshot.as_array()[2]);
  if (snapshot.as_array()[3].truthy()) return false;

  const std::string content = ledger.read_all();
  if (!text::is_strict_utf8(content)) return false;
  // One pass, nothing kept per line: a bad line anywhere refuses, whatever came before.
  const std::optional<Value> replaced_day = platform::host().replaced("_entry_day");
  std::vector<WideInt> baselines;
  WideInt logged_calls = 0;
  for (std::string_view raw : text_lines(content)) {
    std::string_view line = text::strip_view(raw);
    if (line.empty()) continue;
    const Value record = platform::json::loads(line);
    // A record that cannot be assigned to a day might be one of today's calls, so the whole
    // reservation is refused instead of the line being skipped.
    if (!record.is_map() || !record.as_map().get("ts").is_str()) return false;
    const Value day = replaced_day ? platform::host().call(*replaced_day, {record}) : Value(entry_day(record));
    if (!(day == today)) continue;
    if (record.as_map().get("event") == Value("backfill_baseline")) {
      const Value* calls = record.as_map().find("calls");
      if (!calls) return false;
      baselines.push_back(count_of(*calls));
    } else {
      ++logged_calls;
    }
  }
  // The baseline stands for calls the host counted that the ledger does not show. With 5 used by
  // the host and 3 logged it is 2, and the total is max(5, 2 + 3) = 5. If the ledger is ahead of
  // the host, the baseline is 0. Once baselines are recorded for the day, the largest one holds.
  const WideInt baseline = baselines.empty() ? std::max<WideInt>(0, host_used - logged_calls)
                                              : *std::max_element(baselines.begin(), baselines.end());
  const WideInt used = std::max(host_used, baseline + logged_calls);
  const std::vector<Value> wanted = text::py_iter(seats);
  // Reaching the cap exactly is allowed: with a cap of 20 and 18 used, two seats pass and three
  // are refused as a whole.
  if (used + static_cast<WideInt>(wanted.size()) > cap) return false;

  std::string batch;
  // A torn last line would otherwise swallow the first new record.
  if (!content.empty() && content.back() != '\n' && content.back() != '\r') batch += '\n';
  // Recorded with the day's first reservation, so later ones add their logged calls to a fixed
  // figure instead of deriving it again from a host count that may have moved.
  if (baselines.empty())
    batch += platform::json::dumps_line(Value(Map{{"ts", today},
                                                  {"event", Value("backfill_baseline")},
                                                  {"calls", text::int_value(baseline)}})) + "\n";
  for (const Value& seat : wanted)
    batch += platform::json::dumps_line(Value(Map{{"ts", today}, {"seat", seat}, {"event", Value("backfill_reserved")}})) +
             "\n";
  ledger.append(batch);
  return true;
}

}  // namespace

bool reserve_backfill_calls(const Value& seats) {
  try {
    const std::string path = late::grok_usage_log();
    files::makedirs(files::parent(path));
    files::LockedAppendFile ledger = files::LockedAppendFile::open(path);
    const bool reserved = reserve_locked(ledger, seats);
    ledger.close();
    return reserved;
  } catch (const platform::Error& e) {
    // Fatal errors leave the function; other failures fall through to the refusal below.
    if (e.is_fatal()) throw;
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace deliberation::policy

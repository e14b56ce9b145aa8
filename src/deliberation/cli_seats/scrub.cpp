/*
 * Cleans one tool reply in a single buffer: control sequences go first, then each line is dropped
 * as banner or art or moved down, and the rest is trimmed. The counts gathered on the way decide
 * the outcome. Without a dropped line the text is returned as it is; otherwise the scrub is
 * logged, and a remainder that is too short gives way to the marker.
 */
#include "deliberation/cli_seats/scrub.h"

#include <cstring>
#include <vector>

#include "deliberation/cli_seats/jsonl_log.h"
#include "deliberation/cli_seats/patterns.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

Value count(size_t n) { return Value(static_cast<long long>(n)); }

void log_scrub(std::string raw_preview, const std::string& cleaned, const ScrubCounts& counts,
               const Value& source) {
  append_stamped_record(SCRUB_LOG_NAME, Map{
                                            {"source", source},
                                            {"raw_len", count(counts.raw_len)},
                                            {"cleaned_len", count(text::length(cleaned))},
                                            {"banner_hits", count(counts.banner_hits)},
                                            {"ascii_art_hits", count(counts.ascii_art_hits)},
                                            {"total_lines", count(counts.total_lines)},
                                            {"raw_preview", Value(std::move(raw_preview))},
                                            {"cleaned_preview", Value(text::prefix(cleaned, SCRUB_PREVIEW_CHARS))},
                                        });
}

void strip_in_place(std::string& s) {
  const std::string_view kept = text::strip_view(s);
  const size_t lead = static_cast<size_t>(kept.data() - s.data());
  // The tail is cut before the front, while `lead` still fits the buffer: "  ab " has lead 2 and
  // two kept bytes, so it shrinks to 4 bytes and then loses the first 2.
  s.resize(lead + kept.size());
  s.erase(0, lead);
}

}  // namespace

// The opening words are matched by an entry of TRANSIENT_PATTERNS, so rewording them here means
// changing that pattern too.
std::string contamination_marker(const ScrubCounts& counts) {
  return "[scrub: contaminated output, banner_hits=" + std::to_string(counts.banner_hits) +
         ", art_hits=" + std::to_string(counts.ascii_art_hits) + ", raw_len=" + std::to_string(counts.raw_len) +
         ", see ~/.kestrow/logs/scrub-debug.jsonl]";
}

std::string scrub_cli_output(std::string raw, const Value& source) {
  if (raw.empty()) return raw;
  ScrubCounts counts;
  counts.raw_len = text::length(raw);
  // The record quotes the raw output, control sequences included, so take that first.
  std::string raw_preview = text::prefix(raw, SCRUB_PREVIEW_CHARS);
  // Sequences must go before the line tests, as an escape character inside a row of dashes would
  // keep it from matching as art. The plain search spares output without escapes the regex pass
  // and its new string.
  if (raw.find('\x1b') != std::string::npos) raw = compiled<ANSI_RE>().sub("", raw);

  // Kept lines are moved down over the dropped ones and joined with "\n". The write
  // position never passes the start of the line being read, so one buffer serves both.
  size_t written = 0;
  bool first = true;
  for (std::string_view line : text::splitlines(raw)) {
    ++counts.total_lines;
    if (compiled<BANNER_LINE_RE>().contains(line)) {
      ++counts.banner_hits;
      continue;
    }
    std::string_view stripped = text::strip_view(line);
    // Length counts after trimming: seven dashes are too short for this test, eight are dropped as
    // art.
    if (text::length(stripped) >= ASCII_ART_MIN_CHARS && compiled<ASCII_ART_RE>().match(stripped)) {
      ++counts.ascii_art_hits;
      continue;
    }
    if (!first) raw[written++] = '\n';
    // Source and target overlap when a line moves down by less than its own length, which memcpy
    // does not allow.
    std::memmove(raw.data() + written, line.data(), line.size());
    written += line.size();
    first = false;
  }
  // Bytes past `written` are leftovers of lines already moved or dropped.
  raw.resize(written);
  strip_in_place(raw);

  // Removed control sequences do not count as hits, so a short but unpolluted "OK" is returned
  // unlogged. The same "OK" left over beside a dropped banner has 2 characters, under the minimum
  // of 30, and becomes the marker.
  if (counts.banner_hits + counts.ascii_art_hits == 0) return raw;
  log_scrub(std::move(raw_preview), raw, counts, source);
  if (text::length(raw) < CONTAMINATION_MIN_CHARS) return contamination_marker(counts);
  return raw;
}

}  // namespace deliberation::cli_seats

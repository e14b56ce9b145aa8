#include "deliberation/cli_seats/scrub.h"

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

void log_scrub(std::string_view raw, const std::string& cleaned, const ScrubCounts& counts,
               const Value& source) {
  append_stamped_record(SCRUB_LOG_NAME, Map{
                                            {"source", source},
                                            {"raw_len", count(counts.raw_len)},
                                            {"cleaned_len", count(text::length(cleaned))},
                                            {"banner_hits", count(counts.banner_hits)},
                                            {"ascii_art_hits", count(counts.ascii_art_hits)},
                                            {"total_lines", count(counts.total_lines)},
                                            {"raw_preview", Value(text::prefix(raw, SCRUB_PREVIEW_CHARS))},
                                            {"cleaned_preview", Value(text::prefix(cleaned, SCRUB_PREVIEW_CHARS))},
                                        });
}

}  // namespace

std::string contamination_marker(const ScrubCounts& counts) {
  return "[scrub: contaminated output, banner_hits=" + std::to_string(counts.banner_hits) +
         ", art_hits=" + std::to_string(counts.ascii_art_hits) + ", raw_len=" + std::to_string(counts.raw_len) +
         ", see ~/.kestrow/logs/scrub-debug.jsonl]";
}

std::string scrub_cli_output(std::string_view raw, const Value& source) {
  if (raw.empty()) return "";
  const std::string plain = compiled<ANSI_RE>().sub("", raw);

  ScrubCounts counts;
  counts.raw_len = text::length(raw);
  std::string kept;
  bool first = true;
  for (std::string_view line : text::splitlines(plain)) {
    ++counts.total_lines;
    if (compiled<BANNER_LINE_RE>().contains(line)) {
      ++counts.banner_hits;
      continue;
    }
    std::string_view stripped = text::strip_view(line);
    if (text::length(stripped) >= ASCII_ART_MIN_CHARS && compiled<ASCII_ART_RE>().match(stripped)) {
      ++counts.ascii_art_hits;
      continue;
    }
    if (!first) kept += '\n';
    kept.append(line);
    first = false;
  }
  std::string_view trimmed = text::strip_view(kept);
  std::string cleaned = trimmed.size() == kept.size() ? std::move(kept) : std::string(trimmed);

  if (counts.banner_hits + counts.ascii_art_hits == 0) return cleaned;
  log_scrub(raw, cleaned, counts, source);
  if (text::length(cleaned) < CONTAMINATION_MIN_CHARS) return contamination_marker(counts);
  return cleaned;
}

}  // namespace deliberation::cli_seats

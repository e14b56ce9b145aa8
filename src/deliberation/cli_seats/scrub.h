// Cleans a command-line tool's standard output of the governance wrapper's noise:
// terminal control sequences, banner lines and rows of ASCII art.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/value/value.h"

namespace deliberation::cli_seats {

// Stripped lines shorter than this are never taken for art.
inline constexpr size_t ASCII_ART_MIN_CHARS = 8;
// A scrub that removed something and left less than this is no answer.
inline constexpr size_t CONTAMINATION_MIN_CHARS = 30;
inline constexpr size_t SCRUB_PREVIEW_CHARS = 500;

struct ScrubCounts {
  size_t raw_len = 0;  // code points of the raw input
  size_t banner_hits = 0;
  size_t ascii_art_hits = 0;
  size_t total_lines = 0;
};

// "[scrub: contaminated output, banner_hits=..., art_hits=..., raw_len=..., see ...]"
std::string contamination_marker(const ScrubCounts& counts);

// The cleaned output (stripped), the contamination marker, or "" for empty input. A scrub
// that removed a line appends a record to ~/.kestrow/logs/scrub-debug.jsonl (fail-soft).
// `source` is stored in that record as given. Outputs can be hundreds of MB, so `raw` is
// taken over and cleaned in its own buffer: pass it with std::move.
std::string scrub_cli_output(std::string raw, const platform::Value& source = platform::Value(""));

}  // namespace deliberation::cli_seats

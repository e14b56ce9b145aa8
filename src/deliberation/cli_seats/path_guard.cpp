#include "deliberation/cli_seats/path_guard.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "deliberation/cli_seats/patterns.h"
#include "platform/text/text.h"

namespace deliberation::cli_seats {

namespace text = platform::text;

namespace {

bool is_path_starter(char32_t ch) {
  return std::find(PATH_STARTERS.begin(), PATH_STARTERS.end(), ch) != PATH_STARTERS.end();
}

char32_t without_lookalike(char32_t ch) {
  for (const auto& [from, to] : SLASH_LOOKALIKES)
    if (ch == from) return to;
  return ch;
}

bool letter_or_number(char32_t ch) {
  const char first = text::category(ch)[0];
  return first == 'L' || first == 'N';
}

// Decoration is everything before the first path starter, letter or number.
size_t skip_decoration(const std::u32string& s, size_t i) {
  while (i < s.size() && !is_path_starter(s[i]) && !letter_or_number(s[i])) ++i;
  return i;
}

}  // namespace

bool invisible(char32_t ch) {
  for (const auto& [lo, hi] : DEFAULT_IGNORABLE)
    if (ch >= lo && ch <= hi) return true;
  const std::string_view cat = text::category(ch);
  return std::find(INVISIBLE_CATEGORIES.begin(), INVISIBLE_CATEGORIES.end(), cat) != INVISIBLE_CATEGORIES.end();
}

std::string path_line_head(std::string_view line) {
  // The cleaned line both as code points (for the decoration walk) and as UTF-8 with the
  // byte offset of every code point (for the list-number pattern).
  std::u32string cleaned;
  std::string utf8;
  std::vector<size_t> offsets;
  for (char32_t ch : text::decode(text::nfkd(line))) {
    if (invisible(ch)) continue;
    ch = without_lookalike(ch);
    cleaned.push_back(ch);
    offsets.push_back(utf8.size());
    text::append_utf8(utf8, ch);
  }
  offsets.push_back(utf8.size());

  size_t at = skip_decoration(cleaned, 0);
  while (at < cleaned.size()) {
    const std::string_view rest = std::string_view(utf8).substr(offsets[at]);
    std::optional<re::Match> number = compiled<LIST_NUMBER>().match(rest);
    if (!number) return std::string(rest);
    const size_t end_byte = offsets[at] + number->end();
    at = static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end(), end_byte) - offsets.begin());
    while (at < cleaned.size() && text::is_space(cleaned[at])) ++at;
    at = skip_decoration(cleaned, at);
  }
  return "";
}

bool is_path_line(std::string_view line) {
  const std::string head = path_line_head(line);
  if (head.empty()) return false;
  if (is_path_starter(text::decode(text::prefix(head, 1)).front())) return true;
  if (compiled<DRIVE_PATH>().match(head)) return true;
  // Case folding never shortens a character, so folding the first few is enough.
  return text::starts_with(text::casefold(text::prefix(head, FILE_URL_PREFIX.size())), FILE_URL_PREFIX);
}

bool has_path_line(const std::vector<std::string_view>& texts) {
  for (std::string_view t : texts)
    for (std::string_view line : text::splitlines(t))
      if (is_path_line(line)) return true;
  return false;
}

}  // namespace deliberation::cli_seats

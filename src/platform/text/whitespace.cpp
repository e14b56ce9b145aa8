// White space, stripping and line splitting as Python's str does them.
#include <algorithm>

#include "platform/text/text.h"
#include "platform/text/unicode_db.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

using detail::read_at;

// Finds white space and line boundaries directly in UTF-8 bytes. Stripping and word splitting ask
// for the byte width of the space at a position, where 0 means stop: forward scans use space_at,
// backward ones space_before, and both rest on this predicate, which consults the database only
// above ASCII. The splitters and strip_view return views, so the source text must outlive their
// results.
bool is_space(char32_t cp) {
  if (cp >= 0x80) return ucd::has(cp, ucd::SPACE);
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
      return true;
    default:
      return false;
  }
}

// The width lets a caller test and advance with one call: U+00A0, stored as C2 A0, gives 2. The
// byte at i is read unchecked.
size_t space_at(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return is_space(b) ? 1 : 0;
  const auto step = read_at(s, i);
  return step.fault == detail::Utf8Fault::None && is_space(step.cp) ? step.len : 0;
}

namespace {

// Bytes of the white space character that ends at `end`, or 0. Every non-ASCII space
// is 2 or 3 bytes long, so only those lengths need a look.
size_t space_before(std::string_view s, size_t end) {
  // Needs end > 0, which the loop in right_space_start ensures.
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return is_space(last) ? 1 : 0;
  for (size_t len = 2; len <= 3 && len <= end; ++len) {
    const size_t start = end - len;
    // A continuation byte means the character starts further left. For E3 80 80 (U+3000), length 2
    // lands on 80 and moves on, and length 3 finds the lead byte.
    if (detail::is_continuation(static_cast<unsigned char>(s[start]))) continue;
    const auto step = read_at(s, start);
    // The reader sees the whole text, not just the part before end, so the length check rejects a
    // sequence that does not finish exactly at end.
    return step.len == len && step.fault == detail::Utf8Fault::None && is_space(step.cp) ? len : 0;
  }
  // A four-byte character ends here, as its last three bytes are all continuations.
  return 0;
}

size_t left_space_end(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

size_t right_space_start(std::string_view s, size_t floor) {
  size_t end = s.size();
  while (end > floor) {
    const size_t n = space_before(s, end);
    if (n == 0) break;
    end -= n;
  }
  return end;
}

}  // namespace

std::string_view strip_view(std::string_view s) {
  const size_t a = left_space_end(s);
  // The left result serves as the floor: when the text is all white space, a equals its size, the
  // right scan does not run, and the view is empty.
  const size_t b = right_space_start(s, a);
  return s.substr(a, b - a);
}

std::string strip(std::string_view s) { return std::string(strip_view(s)); }
std::string lstrip(std::string_view s) { return std::string(s.substr(left_space_end(s))); }
std::string rstrip(std::string_view s) { return std::string(s.substr(0, right_space_start(s, 0))); }

std::string strip_chars(std::string_view s, std::string_view chars) {
  const std::u32string set = decode(chars);
  // Matching whole code points keeps a multi-byte character in chars from stripping part of
  // another character that shares one of its bytes.
  auto stripped = [&set](char32_t cp) { return set.find(cp) != std::u32string::npos; };
  size_t i = 0;
  while (i < s.size()) {
    const auto step = read_at(s, i);
    if (!stripped(step.cp)) break;
    i += step.len;
  }
  // Forward walk from there, remembering where the last kept character ended.
  size_t keep_end = i;
  for (size_t j = i; j < s.size();) {
    const auto step = read_at(s, j);
    j += step.len;
    // For "xaxbx" stripped of "x", the walk starts at 1 and keep_end moves to 2 and then 4, giving
    // "axb": an inner match is kept once a later character moves the end past it.
    if (!stripped(step.cp)) keep_end = j;
  }
  return std::string(s.substr(i, keep_end - i));
}

std::vector<std::string_view> splitlines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t term = 0;  // bytes of the line boundary at i
    if (b == '\n' || b == 0x0B || b == 0x0C || (b >= 0x1C && b <= 0x1E)) {
      term = 1;
    } else if (b == '\r') {
      // CRLF has to count as one boundary, or it would yield an extra empty line.
      term = i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      term = 2;
    } else if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      term = 3;
    }
    if (term == 0) {
      // Stepping by single bytes works because C2 and E2 are lead bytes and do not occur inside
      // another valid sequence.
      ++i;
      continue;
    }
    lines.push_back(s.substr(start, i - start));
    i += term;
    start = i;
  }
  // Text after the last boundary is added only if there is some: "a\n" gives one line and "" gives
  // none, unlike split_lf.
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::vector<std::string_view> split_lf(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', start)) {
    parts.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  // Added even when empty, so "a\n" gives "a" and "", and an empty text gives one empty part.
  parts.push_back(s.substr(start));
  return parts;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size()) {
      const size_t n = space_at(s, i);
      if (n == 0) break;
      i += n;
    }
    // Trailing white space ends the text here, before an empty word could be pushed.
    if (i >= s.size()) break;
    // The character at i is known not to be white space, so the word holds at least one character.
    const size_t start = i;
    while (i < s.size() && space_at(s, i) == 0) i += read_at(s, i).len;
    words.push_back(s.substr(start, i - start));
  }
  return words;
}

}  // namespace platform::text

// Regular expressions with Python `re` semantics for str patterns, on PCRE2 (UTF + UCP,
// JIT where available). A pattern is compiled once and shared by every thread.
//
// The wrapper carries the Python-isms: Python's \s set (which adds U+001C-001F), \Z as
// the very end, \uXXXX / \UXXXXXXXX escapes, (?P<name>), {,n} quantifiers, Python's
// IGNORECASE equivalences, Python replacement syntax (\1, \g<name>) and Python's rules
// for empty matches in finditer / sub / split.
//
// Lone surrogates in a subject (their 3-byte encoded form) match as Python matches them:
// PCRE2 sees each as the private-use character U+E000 + (cp - U+D800), which behaves the
// same for every construct except a pattern that names U+E000..U+E7FF itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regex {

namespace detail {
class PreparedSubject;
}  // namespace detail

enum Flag : int {
  NOFLAG = 0,
  IGNORECASE = 1 << 0,  // re.I
  MULTILINE = 1 << 1,   // re.M
  DOTALL = 1 << 2,      // re.S
  VERBOSE = 1 << 3,     // re.X
};

// Offsets are byte offsets into the subject; use text::length on a prefix for code points.
class Match {
 public:
  size_t group_count() const { return spans_.size() - 1; }
  bool matched(size_t i) const { return i < spans_.size() && spans_[i].first != npos; }
  std::string_view group(size_t i = 0) const;  // "" when the group did not take part
  std::optional<std::string_view> group_opt(size_t i) const;
  // nullopt when the group took no part or no group has that name.
  std::optional<std::string_view> group(std::string_view name) const;
  size_t start(size_t i = 0) const { return spans_.at(i).first; }
  size_t end(size_t i = 0) const { return spans_.at(i).second; }
  std::string_view subject() const { return subject_; }

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  friend class Pattern;
  std::string_view subject_;
  std::vector<std::pair<size_t, size_t>> spans_;
  std::shared_ptr<const std::vector<std::pair<std::string, size_t>>> names_;
};

class Pattern {
 public:
  // Throws platform::Error(ValueError) with the compile error ("re.error: ..." style text).
  // Inline flags "a" (ASCII) and \N{name} escapes are refused.
  static std::shared_ptr<const Pattern> compile(std::string_view pattern, int flags = NOFLAG);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  const std::string& pattern() const;  // the Python pattern text as given
  int flags() const;
  size_t group_count() const;

  // re.search / re.match / re.fullmatch. `pos` is a byte offset where the search starts
  // (as Pattern.search(s, pos) with pos counted in code points, converted by the caller).
  std::optional<Match> search(std::string_view subject, size_t pos = 0) const;
  std::optional<Match> match(std::string_view subject, size_t pos = 0) const;
  std::optional<Match> fullmatch(std::string_view subject) const;
  bool contains(std::string_view subject) const { return search(subject).has_value(); }
  std::vector<Match> finditer(std::string_view subject) const;
  // re.sub with Python's replacement-template syntax; count 0 means all. A bad template
  // throws platform::Error(ValueError) with re's message, even when nothing matches.
  std::string sub(std::string_view repl, std::string_view subject, size_t count = 0) const;
  std::string sub(const std::function<std::string(const Match&)>& repl, std::string_view subject,
                  size_t count = 0) const;
  // re.split (capturing groups included, as Python does); maxsplit 0 means all.
  std::vector<std::optional<std::string>> split(std::string_view subject, size_t maxsplit = 0) const;

 private:
  Pattern() = default;
  // One match from byte offset `start` of the prepared subject; the Match refers to
  // `original` (same offsets).
  std::optional<Match> run(std::string_view original, const detail::PreparedSubject& prepared, size_t start,
                           uint32_t options) const;
  // Python's scan order: each search starts where the last match ended, and an empty
  // match may not repeat at the position where the last one was empty.
  void scan(std::string_view subject, size_t limit, const std::function<void(const Match&)>& each) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using PatternPtr = std::shared_ptr<const Pattern>;

// Translates a Python pattern text into the PCRE2 pattern the wrapper compiles (exposed
// for tests and diagnostics). Global multi-line and dot-all flags show as a leading
// "(?m)", "(?s)" or "(?ms)"; IGNORECASE leaves no flag, since every cased character is
// spelled out as the set Python equates with it.
std::string translate(std::string_view python_pattern, int flags);

}  // namespace platform::regex

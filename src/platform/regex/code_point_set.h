// A set of code points as sorted, disjoint, non-adjacent ranges, and its PCRE2 form.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::regex::detail {

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

class CodePointSet {
 public:
  using Range = std::pair<char32_t, char32_t>;  // inclusive

  void add(char32_t cp) { add_range(cp, cp); }
  void add_range(char32_t lo, char32_t hi);
  void add_all(const CodePointSet& other);
  void add_points(std::vector<char32_t> points);  // any order
  bool contains(char32_t cp) const;
  bool empty() const { return ranges_.empty(); }
  size_t size() const;  // number of code points
  const std::vector<Range>& ranges() const { return ranges_; }
  CodePointSet complement() const;

 private:
  void normalize();
  std::vector<Range> ranges_;
};

// A single character written so that PCRE2 reads it literally, inside or outside a class.
std::string pcre2_char(char32_t cp);
// The members of a set as the body of a PCRE2 class (without the brackets).
std::string pcre2_class_body(const CodePointSet& set);

}  // namespace platform::regex::detail

// The parser behind translate_pattern: follows the structure of Python's own pattern
// parser (same acceptance, same error texts and positions) and writes PCRE2 syntax as it
// goes. Each emitted piece means the same in PCRE2 whatever the surrounding options, so
// Python's scoped flags need no PCRE2 counterpart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/regex/code_point_set.h"
#include "platform/regex/pattern_tokens.h"
#include "platform/regex/translation.h"

namespace platform::regex::detail {

struct PatternFlags {
  bool ignorecase = false;
  bool multiline = false;
  bool dotall = false;
  bool verbose = false;
};

class Translator {
 public:
  Translator(const std::u32string& pattern, int flags, char32_t stand_in_block);
  Translation run();

 private:
  enum class ItemKind { Atom, Anchor, Repeat };
  // The fewest and most characters a piece matches, as Python's getwidth() counts them
  // (a look-behind must have one fixed width).
  struct Width {
    uint64_t lo = 0;
    uint64_t hi = 0;
  };
  struct Item {
    std::string text;
    ItemKind kind = ItemKind::Atom;
    Width width{1, 1};  // an anchor's is taken as none
  };
  // A parsed class member: a single character, or a category (\d, \s, \w and negations).
  struct ClassAtom {
    bool is_char = true;
    char32_t c = 0;
    char32_t category = 0;  // the escape letter
  };

  // Structure (translator.cpp).
  std::string parse_alternation(PatternFlags flags, int nested, Width* width = nullptr);
  std::string parse_sequence(PatternFlags& flags, int nested, bool first, Width* width = nullptr);
  void parse_repeat(char32_t what, std::vector<Item>& items);
  // Returns false when the group produced no item (comment, global flags).
  bool parse_group(PatternFlags& flags, int nested, bool first, std::vector<Item>& items);
  std::optional<std::pair<PatternFlags, PatternFlags>> parse_flags(char32_t first);  // nullopt: global
  size_t open_group(const std::optional<std::u32string>& name);
  bool group_closed(size_t gid) const;
  void check_lookbehind_group(size_t gid);
  void check_group_name(const std::u32string& name, size_t offset);
  size_t group_index(const std::u32string& name, size_t offset);

  // Atoms (translator_atoms.cpp).
  Item parse_escape(const Token& t, const PatternFlags& flags);
  Item parse_class(const PatternFlags& flags);
  ClassAtom parse_class_escape(const Token& t);
  char32_t parse_code_escape(const Token& t, std::u32string& escape);
  std::string literal(char32_t c, const PatternFlags& flags) const;
  Item back_reference(size_t gid, const PatternFlags& flags) const;
  std::string dot(const PatternFlags& flags) const;
  std::string line_anchor(char32_t which, const PatternFlags& flags) const;

  const std::u32string& pattern_;
  Tokenizer tok_;
  PatternFlags global_;
  char32_t stand_in_block_;  // where the subject's surrogates stand; 0 for none
  std::vector<bool> closed_;  // per group number; [0] is the whole match
  std::vector<Width> group_widths_;  // per group number, once closed
  bool variable_lookbehind_ = false;
  std::vector<std::pair<std::u32string, size_t>> names_;
  std::optional<size_t> lookbehind_groups_;
  std::vector<std::pair<size_t, size_t>> condition_refs_;  // (group, position)
};

}  // namespace platform::regex::detail

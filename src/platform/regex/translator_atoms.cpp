#include <string>

#include "platform/regex/case_equivalence.h"
#include "platform/regex/pattern_error.h"
#include "platform/regex/python_sets.h"
#include "platform/regex/translator.h"
#include "platform/text/text.h"

namespace platform::regex::detail {

namespace {

bool is_category_letter(char32_t c) {
  return c == U'd' || c == U'D' || c == U's' || c == U'S' || c == U'w' || c == U'W';
}

// Expects only hex digits. Setting bit 0x20 folds upper case to lower, so 'F' becomes 'f' and
// gives 15, and "1F" gives 1 * 16 + 15 = 31. Eight digits just fill the 32 bits.
char32_t hex_value(const std::u32string& digits) {
  char32_t v = 0;
  for (const char32_t d : digits) {
    const char32_t n = d <= U'9' ? d - U'0' : (d | 0x20) - U'a' + 10;
    v = v * 16 + n;
  }
  return v;
}

// extra is appended as it stands, so it must already be valid inside a PCRE2 class.
std::string class_text(const CodePointSet& set, bool negated, const std::string& extra = {}) {
  const std::string body = pcre2_class_body(set) + extra;
  // A class left empty (only characters the subject cannot hold): PCRE2 has no "[]".
  if (body.empty()) return negated ? "(?s:.)" : "(?!)";
  return std::string(negated ? "[^" : "[") + body + "]";
}

// Python's \w and \d (str.isalnum() or "_", and str.isdecimal()) are PCRE2's under UCP
// when its tables agree with the host's; Python's \s is always its own set.
const CodePointSet* python_set_of(char32_t letter) {
  switch (letter) {
    case U's': case U'S': return &python_space();
    case U'w': case U'W': return pcre2_classes_are_pythons() ? nullptr : &python_word();
    // Any letter other than s and w lands here, so callers check is_category_letter first. A null
    // result means PCRE2's own escape can be used.
    default: return pcre2_classes_are_pythons() ? nullptr : &python_digit();
  }
}

bool is_negated_category(char32_t letter) { return letter == U'S' || letter == U'W' || letter == U'D'; }

// The category as a single PCRE2 item.
std::string category_text(char32_t letter) {
  // The sets hold the positive category; \S, \W and \D come from negating the class around it.
  if (const CodePointSet* set = python_set_of(letter)) return class_text(*set, is_negated_category(letter));
  return std::string{'\\', static_cast<char>(letter)};
}

}  // namespace

// \x, \u, \U, \N and octal escapes common to both contexts; `escape` collects the text
// for messages. Returns the code point.
char32_t Translator::parse_code_escape(const Token& t, std::u32string& escape) {
  const char32_t c = t.c;
  size_t digits = 0;
  if (c == U'x') digits = 2;
  if (c == U'u') digits = 4;
  if (c == U'U') digits = 8;
  if (digits > 0) {
    escape += tok_.get_while(digits, is_hex_digit);
    // escape already holds the backslash and the letter, hence the 2. For \x4 the size is 3
    // instead of 4, which is an error.
    if (escape.size() != digits + 2) tok_.error("incomplete escape " + utf8(escape), escape.size());
    const char32_t v = hex_value(escape.substr(2));
    if (v > MAX_CODE_POINT) tok_.error("bad escape " + utf8(escape), escape.size());
    return v;
  }
  // Character names would need the Unicode name table; no pattern here uses them.
  if (c == U'N') tok_.error("bad escape \\N: character names are not supported", escape.size());
  tok_.error("bad escape " + utf8(escape), escape.size());
}

Translator::Item Translator::parse_escape(const Token& t, const PatternFlags& flags) {
  const char32_t c = t.c;
  std::u32string escape = t.text();
  switch (c) {
    case U'A': return {"\\A", ItemKind::Anchor};
    // Python's \Z matches only at the very end, as PCRE2's \z does; PCRE2's \Z would also match
    // before a final newline.
    case U'Z': return {"\\z", ItemKind::Anchor};
    case U'b': return {word_boundary_item(false, pcre2_classes_are_pythons()), ItemKind::Anchor};
    case U'B': return {word_boundary_item(true, pcre2_classes_are_pythons()), ItemKind::Anchor};
    default: break;
  }
  if (is_category_letter(c)) return {category_text(c), ItemKind::Atom};
  if (const auto simple = simple_escape(c)) return {literal(*simple, flags), ItemKind::Atom};
  if (c == U'x' || c == U'u' || c == U'U' || c == U'N') {
    return {literal(parse_code_escape(t, escape), flags), ItemKind::Atom};
  }
  // At most two more octal digits belong to \0: \012 is code point 10, while \08 is NUL followed
  // by a literal 8.
  if (c == U'0') {
    escape += tok_.get_while(2, is_octal_digit);
    return {literal(octal_value(escape.substr(1)), flags), ItemKind::Atom};
  }
  if (is_ascii_digit(c)) {
    // An octal escape of three digits, or else a group reference of one or two.
    if (is_ascii_digit(tok_.next().c) && tok_.next().present && !tok_.next().escaped) {
      escape += tok_.get().c;
      // Only three octal digits make an octal escape: \101 is code point 65, but \778 is group 77
      // followed by a literal 8.
      if (is_octal_digit(escape[1]) && is_octal_digit(escape[2]) && tok_.next().present && !tok_.next().escaped &&
          is_octal_digit(tok_.next().c)) {
        escape += tok_.get().c;
        const char32_t v = octal_value(escape.substr(1));
        if (v > 0377) {
          tok_.error("octal escape value " + utf8(escape) + " outside of range 0-0o377", escape.size());
        }
        return {literal(v, flags), ItemKind::Atom};
      }
    }
    // One or two digits remain here, the first not 0, so the conversion cannot fail and gid lies
    // between 1 and 99.
    const size_t gid = std::stoul(utf8(escape.substr(1)));
    if (gid < closed_.size()) {
      // A group cannot be referred to from inside itself, as in (a\1).
      if (!group_closed(gid)) tok_.error("cannot refer to an open group", escape.size());
      check_lookbehind_group(gid);
      return back_reference(gid, flags);
    }
    tok_.error("invalid group reference " + std::to_string(gid), escape.size() - 1);
  }
  // Unknown ASCII letters are rejected, while other characters, such as an escaped dot, stand for
  // themselves.
  if (is_ascii_letter(c)) tok_.error("bad escape " + utf8(escape), escape.size());
  return {literal(c, flags), ItemKind::Atom};
}

// Returns the raw member without calling literal(), since parse_class maps the whole set later.
// There are no group references here: \18 is octal 1 followed by a member 8, and \8 is an error.
Translator::ClassAtom Translator::parse_class_escape(const Token& t) {
  const char32_t c = t.c;
  std::u32string escape = t.text();
  if (const auto simple = simple_escape(c)) return {true, *simple, 0};
  if (is_category_letter(c)) return {false, 0, c};
  if (c == U'x' || c == U'u' || c == U'U' || c == U'N') return {true, parse_code_escape(t, escape), 0};
  if (is_octal_digit(c)) {
    escape += tok_.get_while(2, is_octal_digit);
    const char32_t v = octal_value(escape.substr(1));
    if (v > 0377) tok_.error("octal escape value " + utf8(escape) + " outside of range 0-0o377", escape.size());
    return {true, v, 0};
  }
  if (is_ascii_digit(c) || is_ascii_letter(c)) tok_.error("bad escape " + utf8(escape), escape.size());
  return {true, c, 0};
}

Translator::Item Translator::parse_class(const PatternFlags& flags) {
  // The opening bracket has been consumed, so this is its position, from which unterminated sets
  // are measured.
  const size_t here = tok_.tell() - 1;
  const bool negated = tok_.match(U'^');
  CodePointSet chars;
  // Kept apart from chars because case closure and the subject mapping apply only to characters
  // that were spelled out.
  CodePointSet category_chars;
  std::string category_escapes;
  bool any = false;
  auto add_atom = [&](const ClassAtom& a) {
    if (a.is_char) {
      chars.add(a.c);
    } else if (const CodePointSet* set = python_set_of(a.category)) {
      // A negated category inside a class must be complemented here, because it is joined with the
      // other members and the class has just one negation.
      category_chars.add_all(is_negated_category(a.category) ? python_complement(*set) : *set);
    } else {
      category_escapes += std::string{'\\', static_cast<char>(a.category)};
    }
  };
  while (true) {
    const Token t = tok_.get();
    if (!t.present) tok_.error("unterminated character set", tok_.tell() - here);
    // A bracket in first place is a member, so []a] holds "]" and "a".
    if (t.is(U']') && any) break;
    const ClassAtom first = t.escaped ? parse_class_escape(t) : ClassAtom{true, t.c, 0};
    any = true;
    if (!tok_.match(U'-')) {
      add_atom(first);
      continue;
    }
    const Token that = tok_.get();
    if (!that.present) tok_.error("unterminated character set", tok_.tell() - here);
    // A hyphen just before the closing bracket is a literal: [a-] holds "a" and "-".
    if (that.is(U']')) {
      add_atom(first);
      chars.add(U'-');
      break;
    }
    const ClassAtom second = that.escaped ? parse_class_escape(that) : ClassAtom{true, that.c, 0};
    const std::string range_text = utf8(t.text()) + "-" + utf8(that.text());
    // Both ends must be single characters in ascending order. Equal ends are accepted, so a-a is
    // just "a".
    if (!first.is_char || !second.is_char || second.c < first.c) {
      tok_.error("bad character range " + range_text, t.length() + 1 + that.length());
    }
    chars.add_range(first.c, second.c);
  }
  CodePointSet members = for_subject(chars, stand_in_block_);
  // Case is closed before the negation is written, so that a case-insensitive [^a] excludes "A" as
  // well as "a".
  if (flags.ignorecase) members = case_closure(members);
  members.add_all(category_chars);
  return {class_text(members, negated, category_escapes), ItemKind::Atom};
}

std::string Translator::literal(char32_t c, const PatternFlags& flags) const {
  // A character the subject cannot hold: a surrogate in a subject without them, or a
  // character of the stand-in block in one with them.
  if (stand_in_block_ == NO_STAND_INS ? is_surrogate(c) : in_stand_in_block(c, stand_in_block_)) return "(?!)";
  if (is_surrogate(c)) c = surrogate_stand_in(c, stand_in_block_);
  // Case is handled by listing the equivalents, so "a" becomes a class that also holds "A". A
  // character with no other form stays a plain character.
  if (flags.ignorecase) {
    const CodePointSet same = case_equivalents(c);
    if (same.size() > 1) return class_text(same, false);
  }
  return pcre2_char(c);
}

// gid must be a valid index into group_widths_. The braces keep a following digit out of the
// number: group 1 and a literal 0 give \g{1}0. The captured text is unknown until matching, so its
// case needs an inline option instead of a class.
Translator::Item Translator::back_reference(size_t gid, const PatternFlags& flags) const {
  const std::string ref = "\\g{" + std::to_string(gid) + "}";
  return {flags.ignorecase ? "(?i:" + ref + ")" : ref, ItemKind::Atom, group_widths_[gid]};
}

std::string Translator::dot(const PatternFlags& flags) const {
  // A plain dot follows the pattern-wide setting, so it is enough when the local flag agrees.
  // Otherwise \N excludes newline whatever that setting is.
  if (flags.dotall == global_.dotall) return ".";
  return flags.dotall ? "(?s:.)" : "\\N";
}

std::string Translator::line_anchor(char32_t which, const PatternFlags& flags) const {
  const std::string bare(1, static_cast<char>(which));
  // An inline group is needed only where the local flag departs from the pattern-wide one.
  if (flags.multiline == global_.multiline) return bare;
  return (flags.multiline ? "(?m:" : "(?-m:") + bare + ")";
}

Translation translate_pattern(std::string_view python_pattern, int flags, char32_t stand_in_block) {
  const std::u32string pattern = text::decode(python_pattern);
  return Translator(pattern, flags, stand_in_block).run();
}

}  // namespace platform::regex::detail

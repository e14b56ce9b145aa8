/*
 * Turns a replacement text into a list of pieces, each either literal text or a group number, and
 * later joins those pieces for a given match. parse_template does the reading once, with the group
 * count and names of the pattern, so bad references are found before any match is looked at.
 * expand_template then needs just the pieces and the match, and one list can serve many matches.
 */
#include "platform/regex/replace_template.h"

#include "platform/host/error.h"
#include "platform/regex/pattern_error.h"
#include "platform/regex/pattern_tokens.h"
#include "platform/text/text.h"

namespace platform::regex::detail {

using text::append_utf8;

namespace {

constexpr int64_t kMaxGroups = 1073741823;  // sre's MAXGROUPS

// Literal characters gather in literal_ until a group reference or the end of the text forces a
// flush, so neighbouring characters and escapes share one piece. names_ is a reference, so the
// caller's vector must outlive the parser.
class TemplateParser {
 public:
  TemplateParser(const std::u32string& text, size_t groups, const std::vector<std::pair<std::string, size_t>>& names)
      : tok_(text), groups_(groups), names_(names) {}

  std::vector<TemplatePiece> run() {
    while (!tok_.at_end()) {
      const Token t = tok_.get();
      if (!t.escaped) {
        append_utf8(literal_, t.c);
      } else if (t.c == U'g') {
        named_group();
      } else if (t.c == U'0') {
        // Up to two more octal digits belong to the escape: "\012" gives the digits "012", value
        // 10, a newline.
        const std::u32string digits = t.c + tok_.get_while(2, is_octal_digit);
        append_utf8(literal_, octal_value(digits) & 0xFF);
      } else if (is_ascii_digit(t.c)) {
        numbered_group(t.c);
      } else if (const auto e = simple_escape(t.c)) {
        append_utf8(literal_, *e);
      } else if (is_ascii_letter(t.c)) {
        tok_.error("bad escape " + utf8(t.text()), 2);
      } else {
        append_utf8(literal_, U'\\');
        append_utf8(literal_, t.c);
      }
    }
    flush();
    return std::move(pieces_);
  }

 private:
  // Reads the "<name>" part after "\g". An identifier is looked up among the group names; other
  // text must parse as a non-negative integer, so "\g<0>" reaches the whole match.
  void named_group() {
    if (!tok_.match(U'<')) tok_.error("missing <");
    const std::u32string name = tok_.get_until(U'>', "group name");
    size_t index = 0;
    if (text::is_identifier(name)) {
      const std::string key = utf8(name);
      bool found = false;
      for (const auto& [n, gid] : names_) {
        if (n == key) {
          index = gid;
          found = true;
        }
      }
      if (!found) throw Error(ErrorKind::IndexError, "unknown group name " + quoted_name(name));
    } else {
      // Python reads any other name with int(): " 1", "+1", "1_0" and other decimal digits too.
      const std::optional<Value> number = text::parse_int(utf8(name));
      const bool negative =
          number && (number->is_small_int() ? number->as_int() < 0 : number->big_int_digits().front() == '-');
      if (!number || negative) tok_.error("bad character in group name " + quoted_name(name), name.size() + 1);
      // The small-int test must come first, because as_int() is read only for a number that passed
      // it.
      if (!number->is_small_int() || number->as_int() >= kMaxGroups)
        tok_.error("invalid group reference " + text::str_of(*number), name.size() + 1);
      index = static_cast<size_t>(number->as_int());
    }
    add_group(index, name.size() + 1);
  }

  // Tells a group number from an octal character. Three octal digits make a character: "\101" is
  // octal 101, value 65, "A". Otherwise at most two digits are taken, so "\189" is group 18
  // followed by a literal "9".
  void numbered_group(char32_t first) {
    std::u32string digits(1, first);
    if (is_ascii_digit(tok_.next().c) && tok_.next().present && !tok_.next().escaped) {
      digits += tok_.get().c;
      if (is_octal_digit(first) && is_octal_digit(digits[1]) && tok_.next().present && !tok_.next().escaped &&
          is_octal_digit(tok_.next().c)) {
        digits += tok_.get().c;
        const char32_t v = octal_value(digits);
        if (v > 0377) {
          tok_.error("octal escape value \\" + utf8(digits) + " outside of range 0-0o377", digits.size() + 1);
        }
        append_utf8(literal_, v);
        return;
      }
    }
    size_t index = 0;
    for (const char32_t d : digits) index = index * 10 + (d - U'0');
    add_group(index, digits.size());
  }

  void add_group(size_t index, size_t offset) {
    if (index > groups_) tok_.error("invalid group reference " + std::to_string(index), offset);
    // Pending literal text has to go out first, or it would end up after the group in the result.
    flush();
    TemplatePiece p;
    p.group = index;
    pieces_.push_back(std::move(p));
  }

  void flush() {
    // Skipping empty text means "\1\2" yields two pieces, with no blank one between them.
    if (literal_.empty()) return;
    TemplatePiece p;
    p.text = std::move(literal_);
    literal_.clear();
    pieces_.push_back(std::move(p));
  }

  Tokenizer tok_;
  size_t groups_;
  const std::vector<std::pair<std::string, size_t>>& names_;
  std::string literal_;
  std::vector<TemplatePiece> pieces_;
};

}  // namespace

std::vector<TemplatePiece> parse_template(std::string_view repl, size_t groups,
                                          const std::vector<std::pair<std::string, size_t>>& names) {
  // Without a backslash there is nothing to interpret, so the text becomes one piece, or no piece
  // when it is empty.
  if (repl.find('\\') == std::string_view::npos) {
    std::vector<TemplatePiece> plain;
    if (!repl.empty()) plain.push_back({std::string(repl), TemplatePiece::NO_GROUP});
    return plain;
  }
  const std::u32string points = text::decode(repl);
  return TemplateParser(points, groups, names).run();
}

// Appends to out without clearing it, so the caller can build the whole result in one string.
void expand_template(const std::vector<TemplatePiece>& pieces, const Match& m, std::string& out) {
  for (const auto& p : pieces) {
    if (p.group == TemplatePiece::NO_GROUP) {
      out += p.text;
    } else {
      out += m.group(p.group);
    }
  }
}

}  // namespace platform::regex::detail

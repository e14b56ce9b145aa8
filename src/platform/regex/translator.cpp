/*
 * Reads a Python pattern from left to right by recursive descent and writes the PCRE2 text as it
 * goes. run() starts parse_alternation, which calls parse_sequence for each branch; parse_sequence
 * builds a list of items, and parse_group recurses into parentheses. Items stay separate until
 * their sequence ends, so that a quantifier can still change the last one. Group numbers, names
 * and closed states, the global flags and the look-behind limit are members shared by all nesting
 * levels, so the order of updates matters. Widths travel back up through out parameters and show
 * whether a look-behind has one fixed length.
 */
#include "platform/regex/translator.h"

#include <algorithm>

#include "platform/regex/pattern_error.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace platform::regex::detail {

namespace {

// Python's _sre.MAXREPEAT: a bound at or past it is refused.
constexpr uint64_t MAX_REPEAT = 4294967295ULL;

bool is_verbose_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f';
}

// Includes letters that parse_flags refuses, such as "L" and "a", so that they get their own error
// text there instead of "unknown extension".
bool is_flag_letter(char32_t c) {
  return c == U'i' || c == U'L' || c == U'm' || c == U's' || c == U'x' || c == U'a' || c == U't' || c == U'u';
}

bool is_alpha(const Token& t) { return t.present && !t.escaped && text::is_alpha(t.c); }

// The repetition bound as Python reads it (digits only, so no sign or space).
uint64_t repeat_bound(const std::u32string& digits) {
  uint64_t v = 0;
  for (const char32_t d : digits) {
    v = v * 10 + (d - U'0');
    // Testing after each digit also prevents overflow: v is below 2^32 before every
    // multiplication, so the next step fits in 64 bits however long the digit string is.
    if (v >= MAX_REPEAT) throw_pattern_error("the repetition number is too large");
  }
  return v;
}

// An empty max means no upper limit. The lower bound is written out even when it is zero: Python's
// "{,3}" arrives as 0 and 3 and leaves as "{0,3}", while "{2,2}" shortens to "{2}".
std::string quantifier(uint64_t min, std::optional<uint64_t> max) {
  if (!max) {
    if (min == 0) return "*";
    if (min == 1) return "+";
    return "{" + std::to_string(min) + ",}";
  }
  if (min == 0 && *max == 1) return "?";
  if (min == *max) return "{" + std::to_string(min) + "}";
  return "{" + std::to_string(min) + "," + std::to_string(*max) + "}";
}

// Adds widths but stops at MAX_REPEAT, which stands for "no limit". Comparing with MAX_REPEAT - b
// needs b to be at most MAX_REPEAT, which holds because widths are capped at each step.
uint64_t capped_sum(uint64_t a, uint64_t b) { return a >= MAX_REPEAT - b ? MAX_REPEAT : a + b; }

// The zero test guards the division and also keeps an empty item empty: zero width repeated
// without limit is still zero.
uint64_t capped_product(uint64_t a, uint64_t b) { return a != 0 && b > MAX_REPEAT / a ? MAX_REPEAT : a * b; }

// Removals are applied after additions, so a flag in both sets would end up off; parse_flags
// refuses such a combination beforehand.
PatternFlags with_flags(PatternFlags base, const PatternFlags& add, const PatternFlags& del) {
  if (add.ignorecase) base.ignorecase = true;
  if (add.multiline) base.multiline = true;
  if (add.dotall) base.dotall = true;
  if (add.verbose) base.verbose = true;
  if (del.ignorecase) base.ignorecase = false;
  if (del.multiline) base.multiline = false;
  if (del.dotall) base.dotall = false;
  if (del.verbose) base.verbose = false;
  return base;
}

}  // namespace

Translator::Translator(const std::u32string& pattern, int flags, char32_t stand_in_block)
    : pattern_(pattern), tok_(pattern), stand_in_block_(stand_in_block) {
  global_.ignorecase = (flags & IGNORECASE) != 0;
  global_.multiline = (flags & MULTILINE) != 0;
  global_.dotall = (flags & DOTALL) != 0;
  global_.verbose = (flags & VERBOSE) != 0;
  // Entry 0 of both vectors stands for the whole match, so group numbers index them directly and
  // closed_.size() is the number the next group gets.
  closed_.push_back(true);
  group_widths_.emplace_back();
}

Translation Translator::run() {
  Translation out;
  out.pcre2 = parse_alternation(global_, 0);
  // The top-level alternation stops at the end or at a ")" that no group claimed, so leftover
  // input means an unmatched parenthesis.
  if (!tok_.at_end()) tok_.error("unbalanced parenthesis");
  // A numeric condition may name a group that opens later in the pattern, so its existence can be
  // checked only once every group has been counted.
  for (const auto& [gid, pos] : condition_refs_) {
    if (gid >= closed_.size()) throw_pattern_error("invalid group reference " + std::to_string(gid), pattern_, pos);
  }
  // Python finds this when it compiles the parsed pattern: after every parse error.
  if (variable_lookbehind_) throw_pattern_error("look-behind requires fixed-width pattern");
  // Read after parsing, since an inline "(?m)" or "(?s)" changes global_ along the way.
  out.multiline = global_.multiline;
  out.dotall = global_.dotall;
  out.groups = closed_.size() - 1;
  for (const auto& [name, gid] : names_) out.names.emplace_back(utf8(name), gid);
  return out;
}

// Joins the branches and reports the range of their widths: "a|bcd" gives 1 to 3. The range starts
// reversed, with a huge lo and a zero hi, so the first branch replaces both ends.
std::string Translator::parse_alternation(PatternFlags flags, int nested, Width* width) {
  std::string out;
  bool first_branch = true;
  Width all{MAX_REPEAT - 1, 0};
  while (true) {
    // At the top level every branch sees the global flags, which the first may have set.
    PatternFlags branch = nested == 0 ? global_ : flags;
    Width one;
    out += parse_sequence(branch, nested + 1, nested == 0 && first_branch, &one);
    all = {std::min(all.lo, one.lo), std::max(all.hi, one.hi)};
    if (width) *width = all;
    first_branch = false;
    if (!tok_.match(U'|')) break;
    out += '|';
  }
  return out;
}

// Stops in front of "|" or ")" without consuming it, leaving the caller to decide what it means.
// flags is a reference because a global flag group at the start of the pattern changes how the
// rest of this sequence is read.
std::string Translator::parse_sequence(PatternFlags& flags, int nested, bool first, Width* width) {
  std::vector<Item> items;
  while (!tok_.at_end()) {
    const Token& ahead = tok_.next();
    if (ahead.is(U'|') || ahead.is(U')')) break;
    const Token t = tok_.get();
    // Skipped space and comments add no item, so in verbose mode the "+" in "a +" still repeats
    // the "a". An escaped space is kept as a character.
    if (flags.verbose && !t.escaped) {
      if (is_verbose_space(t.c)) continue;
      if (t.c == U'#') {
        while (true) {
          const Token c = tok_.get();
          if (!c.present || c.is(U'\n')) break;
        }
        continue;
      }
    }
    if (t.escaped) {
      items.push_back(parse_escape(t, flags));
    } else if (t.c == U'[') {
      items.push_back(parse_class(flags));
    } else if (t.c == U'*' || t.c == U'+' || t.c == U'?' || t.c == U'{') {
      parse_repeat(t.c, items);
    } else if (t.c == U'.') {
      items.push_back({dot(flags), ItemKind::Atom});
    } else if (t.c == U'(') {
      // The test is on items rather than on position, so a comment group, verbose space or another
      // global flag group may stand before global flags.
      parse_group(flags, nested, first && items.empty(), items);
    } else if (t.c == U'^' || t.c == U'$') {
      items.push_back({line_anchor(t.c, flags), ItemKind::Anchor});
    } else {
      items.push_back({literal(t.c, flags), ItemKind::Atom});
    }
  }
  std::string out;
  Width sum;
  for (const auto& item : items) {
    out += item.text;
    if (item.kind == ItemKind::Anchor) continue;
    sum = {capped_sum(sum.lo, item.width.lo), capped_sum(sum.hi, item.width.hi)};
  }
  // lo is held one below MAX_REPEAT while hi may reach it, so a sequence with no upper limit can't
  // look like one of fixed width.
  if (width) *width = {std::min(sum.lo, MAX_REPEAT - 1), sum.hi};
  return out;
}

// Applies a quantifier to the last item by extending its text. "{" is first tried as a bound:
// "{3}" sets both ends, "{,5}" means 0 to 5, and "{,}" means any number. If the bound doesn't
// parse, the brace becomes an ordinary character.
void Translator::parse_repeat(char32_t what, std::vector<Item>& items) {
  const size_t here = tok_.tell();
  uint64_t min = 0;
  std::optional<uint64_t> max;
  if (what == U'?') {
    max = 1;
  } else if (what == U'+') {
    min = 1;
  } else if (what == U'{') {
    // "{}" is not a bound: the "{" becomes a literal here, and the "}" is left for the sequence to
    // read as another one.
    if (tok_.next().is(U'}')) {
      items.push_back({literal(U'{', {}), ItemKind::Atom});
      return;
    }
    const std::u32string lo = tok_.get_while(SIZE_MAX, is_ascii_digit);
    std::u32string hi;
    if (tok_.match(U',')) {
      hi = tok_.get_while(SIZE_MAX, is_ascii_digit);
    } else {
      hi = lo;
    }
    if (!tok_.match(U'}')) {
      // Not a bound after all: "{" is a plain character.
      items.push_back({literal(U'{', {}), ItemKind::Atom});
      // Going back to just after the brace lets the characters already tried as a bound be parsed
      // as normal pattern text.
      tok_.seek(here);
      return;
    }
    if (!lo.empty()) min = repeat_bound(lo);
    if (!hi.empty()) {
      max = repeat_bound(hi);
      if (*max < min) tok_.error("min repeat greater than max repeat", tok_.tell() - here);
    }
  }
  if (items.empty() || items.back().kind == ItemKind::Anchor) {
    tok_.error("nothing to repeat", tok_.tell() - here + 1);
  }
  // A group around a repeat is a new Atom, so "(?:a*)*" passes while "a**" is refused.
  if (items.back().kind == ItemKind::Repeat) tok_.error("multiple repeat", tok_.tell() - here + 1);
  std::string q = quantifier(min, max);
  // The lazy or possessive mark has to be consumed together with its quantifier; left in place, it
  // would be read as a second quantifier and raise "multiple repeat".
  if (tok_.match(U'?')) {
    q += '?';
  } else if (tok_.match(U'+')) {
    q += '+';
  }
  items.back().text += q;
  items.back().kind = ItemKind::Repeat;
  Width& w = items.back().width;
  // Both ends scale with the bounds: "(?:ab){2,3}" has width 2 before and 4 to 6 after. A missing
  // maximum counts as MAX_REPEAT.
  w = {capped_product(w.lo, min), capped_product(w.hi, max.value_or(MAX_REPEAT))};
}

// Called with the "(" already consumed. Back references, comments, look-arounds, conditionals and
// global flags finish inside their own branch and return; plain, named, non-capturing, atomic and
// scoped-flag groups fall through to the shared code at the end, which parses the body and the
// closing parenthesis.
bool Translator::parse_group(PatternFlags& flags, int nested, bool first, std::vector<Item>& items) {
  const size_t start = tok_.tell() - 1;
  bool capture = true;
  bool atomic = false;
  std::optional<std::u32string> name;
  PatternFlags add;
  PatternFlags del;
  if (tok_.match(U'?')) {
    const Token c = tok_.get();
    if (!c.present) tok_.error("unexpected end of pattern");
    if (c.is(U'P')) {
      if (tok_.match(U'<')) {
        name = tok_.get_until(U'>', "group name");
        check_group_name(*name, 1);
      } else if (tok_.match(U'=')) {
        const std::u32string ref = tok_.get_until(U')', "group name");
        check_group_name(ref, 1);
        const size_t gid = group_index(ref, ref.size() + 1);
        // Names are registered when a group opens, so the lookup also finds a group that is still
        // being parsed: "(?P<a>(?P=a))" is refused here.
        if (!group_closed(gid)) tok_.error("cannot refer to an open group", ref.size() + 1);
        check_lookbehind_group(gid);
        items.push_back(back_reference(gid, flags));
        return true;
      } else {
        const Token c2 = tok_.get();
        if (!c2.present) tok_.error("unexpected end of pattern");
        tok_.error("unknown extension ?P" + utf8(c2.text()), c2.length() + 2);
      }
    } else if (c.is(U':')) {
      capture = false;
    } else if (c.is(U'#')) {
      while (true) {
        if (tok_.at_end()) tok_.error("missing ), unterminated comment", tok_.tell() - start);
        if (tok_.get().is(U')')) break;
      }
      // No item is added, so in "a(?#note)*" the star repeats the "a".
      return false;
    } else if (c.is(U'=') || c.is(U'!') || c.is(U'<')) {
      std::string opener = "(?";
      char32_t kind = c.c;
      const bool behind = c.is(U'<');
      // Remembers whether a look-behind already encloses this one. Only the outermost sets the
      // limit, to the next group number, and only it clears the limit again; an inner one doing so
      // would lift the restriction for the rest of the outer body.
      std::optional<size_t> outer_lookbehind = lookbehind_groups_;
      if (behind) {
        const Token k = tok_.get();
        if (!k.present) tok_.error("unexpected end of pattern");
        if (!k.is(U'=') && !k.is(U'!')) tok_.error("unknown extension ?<" + utf8(k.text()), k.length() + 2);
        kind = k.c;
        opener += '<';
        if (!lookbehind_groups_) lookbehind_groups_ = closed_.size();
      }
      Width body_width;
      const std::string body = parse_alternation(flags, nested + 1, &body_width);
      if (behind && !outer_lookbehind) lookbehind_groups_.reset();
      if (!tok_.match(U')')) tok_.error("missing ), unterminated subpattern", tok_.tell() - start);
      // "(?<=a|bc)" has widths 1 to 2 and sets the mark. It is only noted here, and run() raises
      // the error later.
      if (behind && body_width.lo != body_width.hi) variable_lookbehind_ = true;
      opener += static_cast<char>(kind);
      // A look-around consumes nothing, so it adds zero to the enclosing width whatever its body
      // matches.
      items.push_back({opener + body + ")", ItemKind::Atom, Width{}});
      return true;
    } else if (c.is(U'(')) {
      const std::u32string cond = tok_.get_until(U')', "group name");
      size_t gid = 0;
      if (text::is_identifier(cond)) {
        check_group_name(cond, 1);
        gid = group_index(cond, cond.size() + 1);
      } else {
        bool digits = !cond.empty();
        for (const char32_t d : cond) digits = digits && is_ascii_digit(d);
        if (!digits) tok_.error("bad character in group name " + quoted_name(cond), cond.size() + 1);
        uint64_t v = 0;
        // Capping at every digit keeps a long number from overflowing; the capped value is then
        // refused as an invalid reference.
        for (const char32_t d : cond) v = std::min<uint64_t>(v * 10 + (d - U'0'), MAX_REPEAT);
        if (v == 0) tok_.error("bad group number", cond.size() + 1);
        if (v >= MAX_REPEAT / 2) tok_.error("invalid group reference " + std::to_string(v), cond.size() + 1);
        gid = static_cast<size_t>(v);
        bool seen = false;
        for (const auto& r : condition_refs_) seen = seen || r.first == gid;
        // Each group number is recorded once, so a later error points at its first use. The
        // position is the first digit: the reader stands just after ")", hence the length of the
        // number plus one is taken off.
        if (!seen) condition_refs_.emplace_back(gid, tok_.tell() - cond.size() - 1);
      }
      check_lookbehind_group(gid);
      PatternFlags branch = flags;
      Width yes, no;
      std::string text = "(?(" + std::to_string(gid) + ")" + parse_sequence(branch, nested + 1, false, &yes);
      // With no second branch, a failed condition matches nothing, so the minimum is 0:
      // "(?(1)bcd)" has width 0 to 3.
      Width both{0, yes.hi};
      if (tok_.match(U'|')) {
        branch = flags;
        text += "|" + parse_sequence(branch, nested + 1, false, &no);
        // The branches are read with parse_sequence, not parse_alternation, so that a further "|"
        // shows up here and can be refused.
        if (tok_.next().is(U'|')) tok_.error("conditional backref with more than two branches");
        both = {std::min(yes.lo, no.lo), std::max(yes.hi, no.hi)};
      }
      if (!tok_.match(U')')) tok_.error("missing ), unterminated subpattern", tok_.tell() - start);
      items.push_back({text + ")", ItemKind::Atom, both});
      return true;
    } else if (c.is(U'>')) {
      capture = false;
      atomic = true;
    } else if ((!c.escaped && is_flag_letter(c.c)) || c.is(U'-')) {
      const auto scoped = parse_flags(c.c);
      if (!scoped) {
        if (!first) tok_.error("global flags not at the start of the expression", tok_.tell() - start);
        // parse_flags has just updated global_; copying it makes the rest of the first branch
        // follow the new flags, and later top-level branches read global_ themselves.
        flags = global_;
        return false;
      }
      add = scoped->first;
      del = scoped->second;
      capture = false;
    } else {
      tok_.error("unknown extension ?" + utf8(c.text()), c.length() + 1);
    }
  }
  // The number is taken before the body is parsed, so groups count by their opening parenthesis:
  // in "((a)b)" the outer group is 1 and the inner one 2.
  const size_t gid = capture ? open_group(name) : 0;
  Width body_width;
  const std::string body = parse_alternation(with_flags(flags, add, del), nested + 1, &body_width);
  if (!tok_.match(U')')) tok_.error("missing ), unterminated subpattern", tok_.tell() - start);
  if (capture) {
    // Marked closed only after the ")" has been read, which is what makes references from inside
    // the group fail.
    closed_[gid] = true;
    group_widths_[gid] = body_width;
  }
  const char* opener = capture ? "(" : atomic ? "(?>" : "(?:";
  items.push_back({opener + body + ")", ItemKind::Atom, body_width});
  return true;
}

// Reads the letters of "(?i)", "(?i-m:" or "(?-x:"; the caller has already consumed the first
// character and passes it in. The global form is merged into global_ and returns nullopt, while
// the scoped form returns the flags to add and remove and leaves global_ alone.
std::optional<std::pair<PatternFlags, PatternFlags>> Translator::parse_flags(char32_t first) {
  PatternFlags add;
  PatternFlags del;
  bool add_template = false;
  auto set = [&](PatternFlags& f, char32_t c) {
    switch (c) {
      case U'i': f.ignorecase = true; break;
      case U'm': f.multiline = true; break;
      case U's': f.dotall = true; break;
      case U'x': f.verbose = true; break;
      default: break;
    }
  };
  Token c{first, false, true};
  if (first != U'-') {
    while (true) {
      if (c.c == U'L') tok_.error("bad inline flags: cannot use 'L' flag with a str pattern");
      // ASCII-only matching would need its own \w, \d, \s, \b and case rules.
      if (c.c == U'a') tok_.error("bad inline flags: the 'a' (ASCII) flag is not supported");
      if (c.c == U't') add_template = true;
      set(add, c.c);
      c = tok_.get();
      if (!c.present) tok_.error("missing -, : or )");
      if (c.is(U')') || c.is(U'-') || c.is(U':')) break;
      if (c.escaped || !is_flag_letter(c.c)) tok_.error(is_alpha(c) ? "unknown flag" : "missing -, : or )", c.length());
    }
  }
  // This ending is accepted only after the letters to turn on. Once a "-" has been read, the loop
  // below ends on ":" alone, so "(?i-m)" is an error and global flags can't be turned off.
  if (c.is(U')')) {
    global_ = with_flags(global_, add, {});
    return std::nullopt;
  }
  // "t" passes in the global form, where it has no effect, but is refused in a scoped group.
  if (add_template) tok_.error("bad inline flags: cannot turn on global flag", 1);
  bool del_template = false;
  if (c.is(U'-')) {
    c = tok_.get();
    if (!c.present) tok_.error("missing flag");
    if (c.escaped || !is_flag_letter(c.c)) tok_.error(is_alpha(c) ? "unknown flag" : "missing flag", c.length());
    while (true) {
      if (c.c == U'a' || c.c == U'u' || c.c == U'L') {
        tok_.error("bad inline flags: cannot turn off flags 'a', 'u' and 'L'");
      }
      if (c.c == U't') del_template = true;
      set(del, c.c);
      c = tok_.get();
      if (!c.present) tok_.error("missing :");
      if (c.is(U':')) break;
      if (c.escaped || !is_flag_letter(c.c)) tok_.error(is_alpha(c) ? "unknown flag" : "missing :", c.length());
    }
  }
  if (del_template) tok_.error("bad inline flags: cannot turn off global flag", 1);
  if ((add.ignorecase && del.ignorecase) || (add.multiline && del.multiline) || (add.dotall && del.dotall) ||
      (add.verbose && del.verbose)) {
    tok_.error("bad inline flags: flag turned on and off", 1);
  }
  return std::make_pair(add, del);
}

// Grows closed_ and group_widths_ together, since both are indexed by group number. The group
// starts open, and its name is usable for lookup from here on.
size_t Translator::open_group(const std::optional<std::u32string>& name) {
  const size_t gid = closed_.size();
  closed_.push_back(false);
  group_widths_.emplace_back();
  if (name) {
    for (const auto& [n, g] : names_) {
      if (n == *name) {
        tok_.error("redefinition of group name " + quoted_name(*name) + " as group " + std::to_string(gid) +
                       "; was group " + std::to_string(g),
                   name->size() + 1);
      }
    }
    names_.emplace_back(*name, gid);
  }
  return gid;
}

// Also false for a number that no group has taken yet, so a forward reference counts as not
// closed.
bool Translator::group_closed(size_t gid) const { return gid < closed_.size() && closed_[gid]; }

// Does nothing outside a look-behind. Inside one, the group must be complete and must have been
// opened before the look-behind began: in "(?<=(?P<x>a)(?P=x))" the limit is 1 and the group is 1,
// so the reference is refused.
void Translator::check_lookbehind_group(size_t gid) {
  if (!lookbehind_groups_) return;
  if (!group_closed(gid)) tok_.error("cannot refer to an open group");
  if (gid >= *lookbehind_groups_) tok_.error("cannot refer to group defined in the same lookbehind subpattern");
}

void Translator::check_group_name(const std::u32string& name, size_t offset) {
  if (!text::is_identifier(name)) tok_.error("bad character in group name " + quoted_name(name), name.size() + offset);
}

// Returns the number of a group whether it is open or closed; callers that need a finished group
// check that themselves. An unknown name ends in tok_.error, which must not return, as there is no
// value to give back.
size_t Translator::group_index(const std::u32string& name, size_t offset) {
  for (const auto& [n, g] : names_) {
    if (n == name) return g;
  }
  tok_.error("unknown group name " + quoted_name(name), offset);
}

}  // namespace platform::regex::detail

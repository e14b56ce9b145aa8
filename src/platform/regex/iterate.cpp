// finditer, sub and split: Python 3.7+ rules for empty matches. After an empty match
// the next search starts at the same place but may not end there empty; after a
// non-empty match an empty match right at its end is allowed.
#include "platform/regex/pattern_impl.h"
#include "platform/regex/prepared_subject.h"
#include "platform/regex/replace_template.h"

namespace platform::regex {

// A limit of 0 means no limit. The subject is prepared once for the whole scan, and pos may equal
// its size so that an empty match at the very end is still found.
void Pattern::scan(std::string_view subject, size_t limit, const std::function<void(const Match&)>& each) const {
  const detail::PreparedSubject prepared(subject);
  size_t pos = 0;
  bool must_advance = false;
  size_t found = 0;
  while (pos <= subject.size() && (limit == 0 || found < limit)) {
    const auto m = run(subject, prepared, pos, must_advance ? PCRE2_NOTEMPTY_ATSTART : 0);
    if (!m) break;
    ++found;
    each(*m);
    // With x* on "axb" the matches are (0,0), (1,2), (2,2) and (3,3). Each empty one bars another
    // at the same place, so the search moves on instead of looping.
    must_advance = m->start() == m->end();
    pos = m->end();
  }
}

std::vector<Match> Pattern::finditer(std::string_view subject) const {
  std::vector<Match> out;
  scan(subject, 0, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::string Pattern::sub(std::string_view repl, std::string_view subject, size_t count) const {
  // Parsed once before the scan, so an error it throws surfaces even when nothing matches.
  const auto pieces = detail::parse_template(repl, impl_->groups, *impl_->names);
  std::string out;
  size_t last = 0;
  scan(subject, count, [&](const Match& m) {
    // last is the end of the previous match; the text between matches is copied unchanged.
    out.append(subject.substr(last, m.start() - last));
    detail::expand_template(pieces, m, out);
    last = m.end();
  });
  out.append(subject.substr(last));
  return out;
}

std::string Pattern::sub(const std::function<std::string(const Match&)>& repl, std::string_view subject,
                         size_t count) const {
  std::string out;
  size_t last = 0;
  scan(subject, count, [&](const Match& m) {
    out.append(subject.substr(last, m.start() - last));
    out += repl(m);
    last = m.end();
  });
  out.append(subject.substr(last));
  return out;
}

std::vector<std::optional<std::string>> Pattern::split(std::string_view subject, size_t maxsplit) const {
  std::vector<std::optional<std::string>> out;
  size_t last = 0;
  scan(subject, maxsplit, [&](const Match& m) {
    out.emplace_back(std::string(subject.substr(last, m.start() - last)));
    // Groups follow the piece before their match, so (\d) on "a1b" gives "a", "1", "b". A group
    // that took no part still adds an entry, keeping group_count() + 1 entries per match.
    for (size_t g = 1; g <= m.group_count(); ++g) {
      const auto part = m.group_opt(g);
      out.push_back(part ? std::optional<std::string>(std::string(*part)) : std::nullopt);
    }
    last = m.end();
  });
  out.emplace_back(std::string(subject.substr(last)));
  return out;
}

}  // namespace platform::regex

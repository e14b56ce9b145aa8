#include "deliberation/quorum/verdict_tags.h"

#include <utility>

#include "deliberation/quorum/patterns.h"
#include "platform/text/text.h"

namespace deliberation::quorum {

namespace text = platform::text;

namespace {

using Span = std::pair<size_t, size_t>;

// The longest deciding word, "AGREE WITH MODIFICATIONS", in code points.
constexpr size_t DECIDING_PREFIX_CHARS = 24;

// Where a tag's tail lies in the reply; quoted spans inside it read as one space.
struct TailRange {
  size_t begin;
  size_t end;
  size_t first_span;  // index of the first quoted span at or after `begin`
};

// The reply scanned as if every quoted span had been replaced by one space, without
// making that copy: a span never holds a line feed and a tag never straddles a span's
// edge (both edges are quote characters), so tags and line ends sit where they would.
class TailScanner {
 public:
  explicit TailScanner(std::string_view reply) : reply_(reply) {
    for (const re::Match& m : quoted_span_re().finditer(reply)) spans_.emplace_back(m.start(), m.end());
  }

  template <class F>
  void each_tail(F&& each) const {
    size_t resume = 0;  // text before this belongs to the previous tag's line
    size_t j = 0;
    for (const re::Match& tag : verdict_tag_re().finditer(reply_)) {
      const size_t at = tag.start();
      if (at < resume) continue;
      while (j < spans_.size() && spans_[j].second <= at) ++j;
      if (j < spans_.size() && spans_[j].first <= at) continue;  // quoted: blanked
      size_t k = j;
      const size_t begin = skip_space(tag.end(), k);
      size_t end = reply_.find('\n', begin);
      if (end == std::string_view::npos) end = reply_.size();
      each(TailRange{begin, end, k});
      resume = end;
    }
  }

  // The tail as the blanked text holds it, cut to `max_chars` code points when given.
  std::string blanked(const TailRange& t, size_t max_chars = std::string::npos) const {
    std::string out;
    size_t pos = t.begin;
    size_t chars = 0;
    for (size_t k = t.first_span; pos < t.end && chars < max_chars;) {
      if (k < spans_.size() && spans_[k].first < t.end) {
        if (pos == spans_[k].first) {
          out += ' ';
          ++chars;
          pos = spans_[k].second;
          ++k;
          continue;
        }
        append_chars(out, pos, spans_[k].first, chars, max_chars);
      } else {
        append_chars(out, pos, t.end, chars, max_chars);
      }
    }
    return out;
  }

 private:
  // Past the white space after a tag (line feeds included); a span counts as a space.
  size_t skip_space(size_t pos, size_t& k) const {
    while (pos < reply_.size()) {
      if (k < spans_.size() && spans_[k].first == pos) {
        pos = spans_[k].second;
        ++k;
        continue;
      }
      const size_t n = text::space_at(reply_, pos);
      if (n == 0) break;
      pos += n;
    }
    return pos;
  }

  // Copies reply[pos, stop) into out, at most until `chars` reaches `max_chars`.
  void append_chars(std::string& out, size_t& pos, size_t stop, size_t& chars, size_t max_chars) const {
    if (max_chars == std::string::npos) {
      out.append(reply_.substr(pos, stop - pos));
      pos = stop;
      return;
    }
    const std::string_view piece = text::prefix_view(reply_.substr(pos, stop - pos), max_chars - chars);
    chars += text::length(piece);
    out.append(piece);
    pos += piece.size();
  }

  std::string_view reply_;
  std::vector<Span> spans_;
};

}  // namespace

std::vector<std::string> verdict_tails(std::string_view reply) {
  std::vector<std::string> tails;
  if (reply.empty()) return tails;
  const TailScanner scanner(reply);
  scanner.each_tail([&](const TailRange& t) {
    std::string blank = scanner.blanked(t);
    tails.push_back(text::upper(text::strip_view(blank)));
  });
  return tails;
}

TagReading read_tags(std::string_view reply) {
  TagReading r;
  if (reply.empty()) return r;
  const TailScanner scanner(reply);
  scanner.each_tail([&](const TailRange& t) {
    ++r.tails;
    // Upper-casing never shortens a text, so the head of the tail decides every prefix
    // test; trailing white space cannot end a deciding word either.
    const std::string head = text::upper(scanner.blanked(t, DECIDING_PREFIX_CHARS));
    if (head.starts_with("DISAGREE")) r.disagree = true;
    if (head.starts_with("AGREE WITH MODIFICATIONS")) r.agree_with_modifications = true;
    if (head.starts_with("AGREE")) r.agree = true;
    if (head.starts_with("ABSTAIN")) r.abstain = true;
  });
  return r;
}

std::string_view round_vote(std::string_view reply) {
  const TagReading r = read_tags(reply);
  if (r.disagree) return VOTE_DISAGREE;
  if (r.agree) return VOTE_AGREE;
  if (r.abstain) return VOTE_ABSTAIN;
  return VOTE_UNKNOWN;
}

}  // namespace deliberation::quorum

#include "deliberation/finalize/claims_attribution.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deliberation/core/late_bound.h"
#include "deliberation/finalize/claim_sentences.h"
#include "platform/host/host.h"
#include "platform/sequence/lcs.h"
#include "platform/sequence/sequence_matcher.h"
#include "platform/text/text.h"

namespace deliberation::finalize {

namespace text = platform::text;
namespace seq = platform::sequence;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// The three sentence operations as the module holds them now: the C++ ones, or the host's
// replacements (looked up once per call). Sentences are handed out one at a time: a long
// reply of short lines holds millions, and a list of them all cost several copies of it.
struct SentenceOps {
  std::function<void(const std::string&, const SentenceSink&)> split;
  std::function<bool(std::string_view)> is_boilerplate;
  std::function<std::string(std::string_view)> normalize;
};

const std::string& text_of(const Value& v, const char* what) {
  if (!v.is_str()) platform::throw_type_error(std::string(what) + " must return str, not " + v.type_name());
  return v.as_str();
}

SentenceOps sentence_ops() {
  SentenceOps ops;
  platform::Host& h = platform::host();
  if (auto f = h.replaced("_str200_split_sentences")) {
    ops.split = [f = *f](const std::string& s, const SentenceSink& each) {
      Value got = platform::host().call(f, {Value(s)});
      if (!got.is_sequence()) platform::throw_type_error("_str200_split_sentences must return a list");
      for (const Value& piece : got.as_array()) text_of(piece, "_str200_split_sentences");
      for (const Value& piece : got.as_array()) each(piece.as_str());
    };
  } else {
    ops.split = [](const std::string& s, const SentenceSink& each) { for_each_sentence(s, each); };
  }
  if (auto f = h.replaced("_str200_is_boilerplate")) {
    ops.is_boilerplate = [f = *f](std::string_view s) {
      return platform::host().call(f, {Value(std::string(s))}).truthy();
    };
  } else {
    ops.is_boilerplate = [](std::string_view s) { return is_boilerplate(s); };
  }
  if (auto f = h.replaced("_str200_normalize")) {
    ops.normalize = [f = *f](std::string_view s) {
      return text_of(platform::host().call(f, {Value(std::string(s))}), "_str200_normalize");
    };
  } else {
    ops.normalize = [](std::string_view s) { return normalize(s); };
  }
  return ops;
}

double number_setting(const char* name, double start_up_value) {
  Value v = core::late_setting(name, Value(start_up_value));
  if (!v.is_number() && !v.is_bool())
    platform::throw_type_error(std::string(name) + " must be a number, not " + v.type_name());
  return v.as_float();
}

// The replies of a map that take part: (seat id, reply text), skipping empty replies and
// those that begin with "[".
std::vector<std::pair<const std::string*, const std::string*>> kept_replies(const Value& responses) {
  std::vector<std::pair<const std::string*, const std::string*>> out;
  if (!responses.truthy()) return out;
  if (!responses.is_map()) platform::throw_no_attribute(responses, "items");
  for (const auto& [seat, reply] : responses.as_map()) {
    if (!reply.truthy()) continue;
    if (!reply.is_str()) platform::throw_no_attribute(reply, "startswith");
    if (reply.as_str().front() == '[') continue;
    out.emplace_back(&seat, &reply.as_str());
  }
  return out;
}

// Element counts of a normalised text, for difflib's quick_ratio bound.
using Counts = std::array<uint32_t, 128>;

// One round-one sentence. Its comparison tables are built on the first comparison that
// needs them: a long reply of short lines holds millions of sentences that no claim comes
// near, and building them all at once took gigabytes.
struct Solo {
  std::string norm;
  size_t length;  // in code points
  const std::string* seat;
  bool ascii;

  // ASCII texts only: kept for every later claim once built.
  const seq::ByteSequenceMatcher& matcher() const {
    if (!matcher_) matcher_ = std::make_unique<seq::ByteSequenceMatcher>(norm);
    return *matcher_;
  }
  // ... the common-subsequence bound,
  const seq::ByteLcs& lcs() const {
    if (!lcs_) lcs_ = std::make_unique<seq::ByteLcs>(norm);
    return *lcs_;
  }
  // ... and the element counts.
  const Counts& counts() const {
    if (!counts_) {
      counts_ = std::make_unique<Counts>();
      for (char c : norm) ++(*counts_)[static_cast<unsigned char>(c)];
    }
    return *counts_;
  }

 private:
  mutable std::unique_ptr<seq::ByteSequenceMatcher> matcher_;
  mutable std::unique_ptr<seq::ByteLcs> lcs_;
  mutable std::unique_ptr<Counts> counts_;
};

// The multiset intersection of two ASCII texts (quick_ratio's count).
size_t common_elements(const Counts& a, const std::vector<uint8_t>& a_elements, const Counts& b) {
  size_t n = 0;
  for (uint8_t e : a_elements) n += std::min(a[e], b[e]);
  return n;
}

struct Best {
  double ratio = 0.0;
  const std::string* seat = nullptr;
};

class Attribution {
 public:
  explicit Attribution(double threshold) : threshold_(threshold) {}

  void add_solo(std::string norm, const std::string* seat) {
    // A repeat ties with the first sentence of the same text for every claim and comes
    // later in the scan, so it can never be the answer.
    if (first_index_.count(norm)) return;
    Solo& s = solos_.emplace_back();
    s.ascii = text::is_ascii(norm);
    s.length = s.ascii ? norm.size() : text::length(norm);
    s.seat = seat;
    s.norm = std::move(norm);
    // The deque never moves its elements, so the key can view the sentence's own text.
    first_index_.emplace(std::string_view(s.norm), solos_.size() - 1);
  }

  // The best-matching round-one sentence of a claim, as a scan in list order finds it: the
  // first sentence whose ratio reaches 0.999 when there is one, else the first with the
  // greatest ratio. Sentences are tried in falling order of difflib's quick_ratio bound, so
  // that the best is found early and every sentence whose bound cannot beat it is skipped;
  // sentences whose bound stays below the threshold (or below 0.999, which could end the
  // scan) cannot change the outcome and are never compared.
  Best best_match(const std::string& norm) const {
    const bool ascii = text::is_ascii(norm);
    const size_t la = ascii ? norm.size() : text::length(norm);
    // Below 500 characters only an identical text reaches 0.999, so the first identical
    // sentence, when there is one, is the answer.
    if (la < 500) {
      auto it = first_index_.find(norm);
      if (it != first_index_.end()) return {1.0, solos_[it->second].seat};
    }
    Counts counts{};
    std::vector<uint8_t> elements;
    if (ascii) {
      for (char c : norm) {
        auto& slot = counts[static_cast<unsigned char>(c)];
        if (slot++ == 0) elements.push_back(static_cast<uint8_t>(c));
      }
    }
    const double floor = std::min(threshold_, STR200_EARLY_STOP_RATIO);
    struct Candidate {
      double bound;
      size_t index;
    };
    std::vector<Candidate> candidates;
    for (size_t index = 0; index < solos_.size(); ++index) {
      const Solo& solo = solos_[index];
      const size_t lb = solo.length;
      const double upper_bound = seq::calculate_ratio(std::min(la, lb), la + lb);
      if (upper_bound < threshold_) continue;  // the length test
      double bound = upper_bound;
      if (ascii && solo.ascii) bound = seq::calculate_ratio(common_elements(counts, elements, solo.counts()), la + lb);
      if (bound >= floor) candidates.push_back({bound, index});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
      return x.bound != y.bound ? x.bound > y.bound : x.index < y.index;
    });

    double best_ratio = 0.0;
    size_t best_index = SIZE_MAX;
    // Whether sentence `index` with ratio r would be the scan's answer over the best so far.
    auto beats = [&](double r, size_t index) {
      if (best_index == SIZE_MAX) return true;
      const bool best_stops = best_ratio >= STR200_EARLY_STOP_RATIO;
      if (r >= STR200_EARLY_STOP_RATIO) return !best_stops || index < best_index;
      return !best_stops && (r > best_ratio || (r == best_ratio && index < best_index));
    };
    // Whether a sentence whose ratio is at most `bound` could still be the answer.
    auto can_win = [&](double bound, size_t index) { return bound >= floor && beats(bound, index); };
    for (const Candidate& c : candidates) {
      if (!can_win(c.bound, c.index)) {
        // In falling order of bounds: once the bound alone rules one out, it rules out the rest.
        if (!can_win(c.bound, 0)) break;
        continue;
      }
      const Solo& solo = solos_[c.index];
      const bool fast = ascii && solo.ascii;
      // The blocks of a match form a common subsequence: a tighter bound, still cheap.
      if (fast && !can_win(seq::calculate_ratio(solo.lcs().length(norm), la + solo.length), c.index)) continue;
      const double r = fast ? solo.matcher().ratio(norm) : seq::ratio(norm, solo.norm);
      if (beats(r, c.index)) {
        best_ratio = r;
        best_index = c.index;
      }
    }
    if (best_index == SIZE_MAX) return {};
    return {best_ratio, solos_[best_index].seat};
  }

 private:
  double threshold_;
  std::deque<Solo> solos_;
  std::unordered_map<std::string_view, size_t> first_index_;
};

}  // namespace

double round3(double x) { return platform::text::round_digits(x, 3); }

Value attribute_claims(const Value& final_responses, const Value& round1_responses) {
  const SentenceOps ops = sentence_ops();
  const double min_words = number_setting("_STR200_MIN_WORDS", STR200_MIN_WORDS);
  const double threshold = number_setting("_STR200_FUZZY_THRESHOLD", STR200_FUZZY_THRESHOLD);

  const auto round1 = kept_replies(round1_responses);
  const auto finals = kept_replies(final_responses);

  Attribution attribution(threshold);
  for (const auto& [seat, reply] : round1) {
    ops.split(*reply, [&](std::string_view sentence) {
      std::string norm = ops.normalize(sentence);
      if (!norm.empty()) attribution.add_solo(std::move(norm), seat);
    });
  }

  Array emergent, inherited;
  for (const auto& [seat, reply] : finals) {
    (void)seat;
    ops.split(*reply, [&](std::string_view sentence) {
      if (ops.is_boilerplate(sentence)) return;
      if (static_cast<double>(count_words(sentence)) < min_words) return;
      const std::string norm = ops.normalize(sentence);
      if (norm.empty()) return;
      const Best best = attribution.best_match(norm);
      if (best.ratio >= threshold && best.seat && !best.seat->empty()) {
        inherited.emplace_back(Map{{"text", Value(std::string(sentence))},
                                   {"matched_solo", Value(*best.seat)},
                                   {"similarity", Value(round3(best.ratio))}});
      } else {
        emergent.emplace_back(std::string(sentence));
      }
    });
  }

  const size_t total = emergent.size() + inherited.size();
  const double share = total ? static_cast<double>(emergent.size()) / static_cast<double>(total) : 0.0;
  const size_t emergent_count = emergent.size(), inherited_count = inherited.size();
  return Value(Map{{"total_claims", Value(static_cast<long long>(total))},
                   {"emergent_count", Value(static_cast<long long>(emergent_count))},
                   {"inherited_count", Value(static_cast<long long>(inherited_count))},
                   {"emergent_ratio", Value(round3(share))},
                   {"emergent_claims", Value::list(std::move(emergent))},
                   {"inherited_claims", Value::list(std::move(inherited))}});
}

}  // namespace deliberation::finalize

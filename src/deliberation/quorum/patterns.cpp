#include "deliberation/quorum/patterns.h"

namespace deliberation::quorum {

namespace {

template <size_t N>
PatternTable<N> compile_table(const std::array<std::string_view, N>& sources) {
  PatternTable<N> table;
  for (size_t i = 0; i < N; ++i) table[i] = re::Pattern::compile(sources[i], PATTERN_FLAGS);
  return table;
}

struct Compiled {
  re::PatternPtr quoted_span = re::Pattern::compile(QUOTED_SPAN_PATTERN, PATTERN_FLAGS);
  re::PatternPtr verdict_any = re::Pattern::compile(VERDICT_ANY_PATTERN, PATTERN_FLAGS);
  re::PatternPtr verdict_tag = re::Pattern::compile("VERDICT:", PATTERN_FLAGS);
  PatternTable<PROSE_AGREE_PATTERNS.size()> agree = compile_table(PROSE_AGREE_PATTERNS);
  PatternTable<PROSE_DISAGREE_PATTERNS.size()> disagree = compile_table(PROSE_DISAGREE_PATTERNS);
  PatternTable<PROSE_ABSTAIN_PATTERNS.size()> abstain = compile_table(PROSE_ABSTAIN_PATTERNS);
  PatternTable<REFUSAL_PATTERNS.size()> refusal = compile_table(REFUSAL_PATTERNS);
  PatternTable<DISCLAIMER_PATTERNS.size()> disclaimer = compile_table(DISCLAIMER_PATTERNS);
  PatternTable<BANNER_PATTERNS.size()> banner = compile_table(BANNER_PATTERNS);
};

// Compiled on first use; never destroyed, since threads still running at interpreter
// exit may read them.
const Compiled& compiled() {
  static const Compiled& c = *new Compiled;
  return c;
}

}  // namespace

const re::Pattern& quoted_span_re() { return *compiled().quoted_span; }
const re::Pattern& verdict_any_re() { return *compiled().verdict_any; }
const re::Pattern& verdict_tag_re() { return *compiled().verdict_tag; }
const PatternTable<PROSE_AGREE_PATTERNS.size()>& prose_agree_res() { return compiled().agree; }
const PatternTable<PROSE_DISAGREE_PATTERNS.size()>& prose_disagree_res() { return compiled().disagree; }
const PatternTable<PROSE_ABSTAIN_PATTERNS.size()>& prose_abstain_res() { return compiled().abstain; }
const PatternTable<REFUSAL_PATTERNS.size()>& refusal_res() { return compiled().refusal; }
const PatternTable<DISCLAIMER_PATTERNS.size()>& disclaimer_res() { return compiled().disclaimer; }
const PatternTable<BANNER_PATTERNS.size()>& banner_res() { return compiled().banner; }

void compile_all_patterns() { compiled(); }

}  // namespace deliberation::quorum

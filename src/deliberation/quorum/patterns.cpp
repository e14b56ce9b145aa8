#include "deliberation/quorum/patterns.h"

namespace deliberation::quorum {

namespace {

// Never destroyed: threads still running at interpreter exit may read them.
const re::Pattern& once(std::string_view source) {
  return **new re::PatternPtr(re::Pattern::compile(source, PATTERN_FLAGS));
}

template <size_t N>
const PatternTable<N>& table_once(const std::array<std::string_view, N>& sources) {
  auto* table = new PatternTable<N>;
  for (size_t i = 0; i < N; ++i) (*table)[i] = re::Pattern::compile(sources[i], PATTERN_FLAGS);
  return *table;
}

}  // namespace

const re::Pattern& quoted_span_re() {
  static const re::Pattern& p = once(QUOTED_SPAN_PATTERN);
  return p;
}

const re::Pattern& verdict_any_re() {
  static const re::Pattern& p = once(VERDICT_ANY_PATTERN);
  return p;
}

const re::Pattern& verdict_tag_re() {
  static const re::Pattern& p = once("VERDICT:");
  return p;
}

const PatternTable<PROSE_AGREE_PATTERNS.size()>& prose_agree_res() {
  static const auto& t = table_once(PROSE_AGREE_PATTERNS);
  return t;
}

const PatternTable<PROSE_DISAGREE_PATTERNS.size()>& prose_disagree_res() {
  static const auto& t = table_once(PROSE_DISAGREE_PATTERNS);
  return t;
}

const PatternTable<PROSE_ABSTAIN_PATTERNS.size()>& prose_abstain_res() {
  static const auto& t = table_once(PROSE_ABSTAIN_PATTERNS);
  return t;
}

const PatternTable<REFUSAL_PATTERNS.size()>& refusal_res() {
  static const auto& t = table_once(REFUSAL_PATTERNS);
  return t;
}

const PatternTable<DISCLAIMER_PATTERNS.size()>& disclaimer_res() {
  static const auto& t = table_once(DISCLAIMER_PATTERNS);
  return t;
}

const PatternTable<BANNER_PATTERNS.size()>& banner_res() {
  static const auto& t = table_once(BANNER_PATTERNS);
  return t;
}

void compile_all_patterns() {
  quoted_span_re();
  verdict_any_re();
  verdict_tag_re();
  prose_agree_res();
  prose_disagree_res();
  prose_abstain_res();
  refusal_res();
  disclaimer_res();
  banner_res();
}

}  // namespace deliberation::quorum

/*
 * Owns the single compiled copy of each pattern and hands out references that stay valid for the
 * whole run. Single patterns are compiled by their accessor, while tables are returned as they are
 * and compile entry by entry as a search reaches them, so an early match leaves later entries
 * uncompiled.
 */
#include "deliberation/quorum/patterns.h"

namespace deliberation::quorum {

namespace {

// Constant-initialised: nothing is compiled until a pattern is first used.
constinit const re::LazyPattern kQuotedSpan(QUOTED_SPAN_PATTERN, PATTERN_FLAGS);
constinit const re::LazyPattern kVerdictAny(VERDICT_ANY_PATTERN, PATTERN_FLAGS);
// The text has no regex metacharacters, so it matches just the literal tag, in either case.
constinit const re::LazyPattern kVerdictTag("VERDICT:", PATTERN_FLAGS);
constinit const auto kAgree = re::lazy_table(PROSE_AGREE_PATTERNS, PATTERN_FLAGS);
constinit const auto kDisagree = re::lazy_table(PROSE_DISAGREE_PATTERNS, PATTERN_FLAGS);
constinit const auto kAbstain = re::lazy_table(PROSE_ABSTAIN_PATTERNS, PATTERN_FLAGS);
constinit const auto kRefusal = re::lazy_table(REFUSAL_PATTERNS, PATTERN_FLAGS);
constinit const auto kDisclaimer = re::lazy_table(DISCLAIMER_PATTERNS, PATTERN_FLAGS);
constinit const auto kBanner = re::lazy_table(BANNER_PATTERNS, PATTERN_FLAGS);

}  // namespace

const re::Pattern& quoted_span_re() { return kQuotedSpan.get(); }
const re::Pattern& verdict_any_re() { return kVerdictAny.get(); }
const re::Pattern& verdict_tag_re() { return kVerdictTag.get(); }
// The table size is taken from the pattern array, so adding a pattern needs no edit here.
const PatternTable<PROSE_AGREE_PATTERNS.size()>& prose_agree_res() { return kAgree; }
const PatternTable<PROSE_DISAGREE_PATTERNS.size()>& prose_disagree_res() { return kDisagree; }
const PatternTable<PROSE_ABSTAIN_PATTERNS.size()>& prose_abstain_res() { return kAbstain; }
const PatternTable<REFUSAL_PATTERNS.size()>& refusal_res() { return kRefusal; }
const PatternTable<DISCLAIMER_PATTERNS.size()>& disclaimer_res() { return kDisclaimer; }
const PatternTable<BANNER_PATTERNS.size()>& banner_res() { return kBanner; }

}  // namespace deliberation::quorum

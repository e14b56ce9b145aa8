// Every fixed pattern of verdict reading and response grading, as Python pattern texts
// (all compiled case-insensitively), and their compiled forms shared by all calls. The
// binding compiles the same texts with Python's re, so hosts see identical patterns.
#pragma once

#include <array>
#include <string_view>

#include "platform/regex/lazy_pattern.h"

namespace deliberation::quorum {

namespace re = platform::regex;

inline constexpr int PATTERN_FLAGS = re::IGNORECASE;

// A quoted span on one line: backticks, straight or curly double quotes, or a
// single-quoted tag. A seat quoting another seat's tag is not voting.
inline constexpr std::string_view QUOTED_SPAN_PATTERN =
    R"re(`[^`\n]*`|\"[^\"\n]*\"|\u201c[^\u201d\n]*\u201d|'VERDICT:[^'\n]*')re";
// A tag anywhere in a line; its tail is the rest of the first non-blank line after it.
inline constexpr std::string_view VERDICT_ANY_PATTERN = R"re(VERDICT:\s*([^\n]*))re";

// The first entry detects a conditional agreement, the other six agreement.
inline constexpr std::array<std::string_view, 7> PROSE_AGREE_PATTERNS = {
    R"re(\bagree\s+with\s+modifications\b)re",
    R"re(\b(?:final\s+)?vote\s*[:=]?\s*agree\b)re",
    R"re(\b(?:i\s+)?(?:fully\s+|strongly\s+)?(?:agree|concur)\s+(?:with\s+the\s+(?:plan|proposal|consensus|recommendation))\b)re",
    R"re(\b(?:lock\s+(?:in|that\s+in)|adopt\s+(?:this|the|that))\b)re",
    R"re(\bship\s+(?:it|this|the\s+(?:plan|proposal))\b)re",
    R"re(\b(?:lgtm|looks\s+good\s+to\s+me|sounds\s+good)\b)re",
    R"re(\b(?:i\s+)?(?:fully\s+)?(?:agree|concur|approve|endorse)\b)re",
};
inline constexpr std::array<std::string_view, 3> PROSE_DISAGREE_PATTERNS = {
    R"re(\b(?:final\s+)?vote\s*[:=]?\s*disagree\b)re",
    R"re(\b(?:i\s+)?(?:strongly\s+)?(?:disagree|reject|oppose)\s+(?:with\s+the\s+(?:plan|proposal|consensus|recommendation))\b)re",
    R"re(\b(?:i\s+)?(?:strongly\s+)?(?:disagree|reject)\b)re",
};
inline constexpr std::array<std::string_view, 2> PROSE_ABSTAIN_PATTERNS = {
    R"re(\b(?:final\s+)?vote\s*[:=]?\s*abstain\b)re",
    R"re(\b(?:i\s+)?abstain\b)re",
};

// Searched in the head of a short reply.
inline constexpr std::array<std::string_view, 5> REFUSAL_PATTERNS = {
    R"re(\bi(?:'m| am)? ?(?:'m )?(?:sorry[,.]? )?(?:but )?(?:i )?(?:cannot|can't|can not|am unable to|am not able to|will not|won't)\s+(?:fulfill|comply|assist|help|provide|analyz|perform|complete|engage|participate|do))re",
    R"re(\bthis request was blocked\b)re",
    R"re(\bblocked by [^.\n]{0,40}filters?\b)re",
    R"re(\bas an ai(?: language)? model,? i (?:cannot|can't)\b)re",
    R"re(\bi(?:'m| am) unable to (?:analyz|assist|help|provide|comply|fulfill))re",
};
// Searched in the whole of a very short reply.
inline constexpr std::array<std::string_view, 5> DISCLAIMER_PATTERNS = {
    R"re(\bi (?:did not|didn't|have not|haven't) (?:actually )?(?:analyz|review|assess|examin|read|evaluat|inspect))re",
    R"re(\bi reviewed nothing\b)re",
    R"re(\bi (?:make|offer|have) no (?:finding|assessment|opinion|verdict|conclusion))re",
    R"re(\bno (?:actual )?(?:review|analysis) (?:was )?(?:performed|conducted|done)\b)re",
    R"re(\bi am not (?:reviewing|assessing|evaluating) (?:this|the)\b)re",
};
// A usage text, a help hint, or a model introducing itself at the start of a short reply.
inline constexpr std::array<std::string_view, 3> BANNER_PATTERNS = {
    R"re(^\s*usage:\s)re",
    R"re(try '[^']*--help')re",
    R"re(^\s*i am \w[\w .-]{0,40}, an? (?:large language model|ai (?:model|assistant)))re",
};

// Each pattern is compiled on its first use.
template <size_t N>
using PatternTable = re::LazyTable<N>;

const re::Pattern& quoted_span_re();
const re::Pattern& verdict_any_re();
// The bare tag, for finding tags outside quoted spans without blanking a copy.
const re::Pattern& verdict_tag_re();
const PatternTable<PROSE_AGREE_PATTERNS.size()>& prose_agree_res();
const PatternTable<PROSE_DISAGREE_PATTERNS.size()>& prose_disagree_res();
const PatternTable<PROSE_ABSTAIN_PATTERNS.size()>& prose_abstain_res();
const PatternTable<REFUSAL_PATTERNS.size()>& refusal_res();
const PatternTable<DISCLAIMER_PATTERNS.size()>& disclaimer_res();
const PatternTable<BANNER_PATTERNS.size()>& banner_res();

// True when any pattern of the table (tried in order) is found in `subject`.
template <size_t N>
bool any_found(const PatternTable<N>& table, std::string_view subject) {
  for (const re::LazyPattern& p : table)
    if (p->contains(subject)) return true;
  return false;
}

}  // namespace deliberation::quorum

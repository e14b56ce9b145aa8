// Reading the `VERDICT:` tags of a reply. Quoted spans (backticks, double quotes, a
// single-quoted tag) read as one space, so a seat quoting another seat's tag is not
// voting; every remaining tag yields the rest of its line, stripped and upper-cased.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace deliberation::quorum {

// The round votes (and stances) as the module spells them.
inline constexpr std::string_view VOTE_AGREE = "agree";
inline constexpr std::string_view VOTE_DISAGREE = "disagree";
inline constexpr std::string_view VOTE_ABSTAIN = "abstain";
inline constexpr std::string_view VOTE_UNKNOWN = "unknown";
inline constexpr std::string_view STANCE_AGREE_WITH_MODIFICATIONS = "agree_with_modifications";

// Which of the deciding words the tails start with, over all tails of one reply.
struct TagReading {
  size_t tails = 0;
  bool disagree = false;
  bool agree_with_modifications = false;
  bool agree = false;  // "AGREE WITH MODIFICATIONS" counts here too
  bool abstain = false;
};

// Every tail in document order; empty for an empty reply or one without unquoted tags.
std::vector<std::string> verdict_tails(std::string_view reply);
// The same scan, keeping only what the votes need (no tail is copied whole).
TagReading read_tags(std::string_view reply);
// "disagree" when any tail starts with DISAGREE, else "agree", "abstain", "unknown".
std::string_view round_vote(std::string_view reply);

}  // namespace deliberation::quorum

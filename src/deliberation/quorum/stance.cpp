#include "deliberation/quorum/stance.h"

#include "deliberation/quorum/patterns.h"
#include "deliberation/quorum/verdict_tags.h"
#include "platform/text/text.h"

namespace deliberation::quorum {

std::string_view extract_stance_relaxed(std::string_view reply) {
  if (reply.empty()) return VOTE_UNKNOWN;
  const TagReading tags = read_tags(reply);
  if (tags.disagree) return VOTE_DISAGREE;
  if (tags.agree_with_modifications) return STANCE_AGREE_WITH_MODIFICATIONS;
  if (tags.agree) return VOTE_AGREE;
  if (tags.abstain) return VOTE_ABSTAIN;

  // Phrases are read in the reply itself (quotations included), in this order: a
  // conditional agreement, dissent, abstention, agreement. No negation handling.
  const std::string_view window = platform::text::suffix_view(reply, PROSE_WINDOW_CHARS);
  const auto& agree = prose_agree_res();
  if (agree[0]->contains(window)) return STANCE_AGREE_WITH_MODIFICATIONS;
  if (any_found(prose_disagree_res(), window)) return VOTE_DISAGREE;
  if (any_found(prose_abstain_res(), window)) return VOTE_ABSTAIN;
  for (size_t i = 1; i < agree.size(); ++i)
    if (agree[i]->contains(window)) return VOTE_AGREE;
  return VOTE_UNKNOWN;
}

}  // namespace deliberation::quorum

// Price per 1,000 tokens by seat id, shared by the cost estimate and the actual cost.
#pragma once

#include <string>

namespace deliberation::engine {

inline double price_per_1k(const std::string& id) {
  if (id == "gemini" || id == "codex") return 0.0;
  if (id == "anthropic") return 0.003;
  return 0.005;  // grok, openai and every other seat
}

}  // namespace deliberation::engine

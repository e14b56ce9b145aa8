// The feedback memos that bind the panel for one question: those of the memo folder
// whose file name or description names an anchor of the question and its context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deliberation/enrichment/memo_reader.h"
#include "platform/value/value.h"

namespace deliberation::enrichment {

inline constexpr int64_t MAX_BINDING_MEMORIES = 8;

// _load_binding_feedback_memories(question, context, memory_dir=None, max_memories=8,
// max_body_chars=800): in file-name order, at most max_memories of them; the files after
// the last one chosen are never opened.
std::vector<FeedbackMemo> load_binding_feedback_memories(const platform::Value& question,
                                                         const platform::Value& context,
                                                         const std::optional<std::string>& memory_dir = std::nullopt,
                                                         int64_t max_memories = MAX_BINDING_MEMORIES,
                                                         int64_t max_body_chars = MEMO_BODY_CHARS);

// The selection as the module binds it now, with its defaults.
std::vector<FeedbackMemo> module_load_binding_feedback_memories(const platform::Value& question,
                                                                const platform::Value& context);

}  // namespace deliberation::enrichment

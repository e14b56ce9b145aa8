// The binding decisions block that stands ahead of the context, and the engine's guarded
// injection of it.
#pragma once

#include <string>
#include <vector>

#include "deliberation/enrichment/memo_reader.h"

namespace deliberation::enrichment {

// _build_binding_decisions_block(memories): "" for no memos.
std::string build_binding_decisions_block(const std::vector<FeedbackMemo>& memories);

// Once per run, before any seat is called: the context with the block of the memos that
// bind the question ahead of it (one empty line between), or the context unchanged. Only
// on a run with path access while the binding switch is on. Never fails: a failure is
// logged as a warning and the context stays as it stood at that moment.
std::string inject_binding_decisions(const std::string& question, const std::string& context, bool no_path_access);

}  // namespace deliberation::enrichment

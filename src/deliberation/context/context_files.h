// Caller-named context files become the "## Referenced Files" block that API seats see
// and the evidence record that the transcript keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/value.h"

namespace deliberation::context {

inline constexpr const char* CONTEXT_FILES_SCHEMA = "kestrow.context-files.v1";

// The limits as the module holds them at this moment (a host may replace them).
struct ContextFileLimits {
  int64_t max_count;       // _CONTEXT_FILES_MAX_COUNT
  int64_t total_chars;     // _CONTEXT_FILES_TOTAL_CHARS
  int64_t per_file_chars;  // _CONTEXT_FILE_PER_FILE_CHARS
};
ContextFileLimits context_file_limits_now();

// The clean paths of any value: a text split at commas and line feeds, or the text items
// of a list or tuple; each trimmed, empty ones dropped. Never throws.
std::vector<std::string> coerce_context_files(const platform::Value& context_files);

struct PreparedContextFiles {
  std::string block;     // empty exactly when there were no paths
  platform::Value evidence;  // the ContextFileEvidence map
};
// Reads, redacts, caps and binds the files. Throws only for unexpected failures (a root
// or membership test that raised, a redacted value that is not text).
PreparedContextFiles prepare_context_files(const platform::Value& context_files);
// The block alone.
std::string build_context_files_block(const platform::Value& context_files);

}  // namespace deliberation::context

/*
 * Reads the three context-file limits through late_setting on each call, passing 20 files and
 * 200000 characters, in total and per file, as fallbacks.
 */
#include "deliberation/context/context_files.h"
#include "deliberation/core/late_bound.h"

namespace deliberation::context {

ContextFileLimits context_file_limits_now() {
  constexpr int64_t TOTAL = 200000;
  return {core::late_setting("_CONTEXT_FILES_MAX_COUNT", 20).as_int(),
          core::late_setting("_CONTEXT_FILES_TOTAL_CHARS", TOTAL).as_int(),
          core::late_setting("_CONTEXT_FILE_PER_FILE_CHARS", TOTAL).as_int()};
}

}  // namespace deliberation::context

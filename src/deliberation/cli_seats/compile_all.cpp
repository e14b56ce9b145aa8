/*
 * Runs the lazy patterns through their first use in one go, so later calls find the shared
 * compiled forms ready.
 */
#include "deliberation/cli_seats/patterns.h"

namespace deliberation::cli_seats {

void compile_all_patterns() {
  compiled<ANSI_RE>();
  compiled<BANNER_LINE_RE>();
  compiled<ASCII_ART_RE>();
  compiled<PANEL_ANSWER_RE>();
  compiled<ABSOLUTE_PATH_LINE>();
  compiled<LIST_NUMBER>();
  compiled<DRIVE_PATH>();
  permanent_patterns();
  transient_patterns();
}

}  // namespace deliberation::cli_seats

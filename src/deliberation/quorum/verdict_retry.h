// Asking each seat whose latest reply takes no readable position for a one-line verdict.
#pragma once

#include "deliberation/quorum/transcript_edit.h"
#include "platform/value/value.h"

namespace deliberation::quorum {

// `final_responses` (seat id to the text the quorum count reads) gains each recovered
// verdict; the notes go to "verdict_retries", a recovered dissent voids a unanimous
// verdict. A failure costs only that seat's retry.
void retry_missing_verdicts(TranscriptEdit& transcript, platform::Map& final_responses,
                            const platform::Map& configs);

}  // namespace deliberation::quorum

// Telling the owner when a panel's outcome lost its quorum: a notification and a
// priority-one ledger incident through host modules, each best-effort on its own.
#pragma once

#include "platform/value/value.h"

namespace deliberation::quorum {

// Reads the transcript's "question" and the record's floor, respondents and vendors
// (a record without them raises KeyError before any hook runs).
void fire_quorum_loss_alerts(const platform::Map& transcript, const platform::Value& quorum);
// True while INTERNAL_PYTEST_GUARD is "1": nothing is sent and nothing filed.
bool quorum_alerts_suppressed();

}  // namespace deliberation::quorum

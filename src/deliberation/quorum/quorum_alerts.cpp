/*
 * Turns a failed quorum record and the question into one message, then passes it to a notification
 * hook and a ledger hook in that order. The suppression switch is tested before the record is
 * read, so a suppressed call does not check the record at all. Both hooks run through one helper
 * that logs ordinary failures, which is what lets the second run after the first has failed.
 */
#include "deliberation/quorum/quorum_alerts.h"

#include <string>

#include "deliberation/quorum/error_arg.h"
#include "deliberation/quorum/late_bound.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::quorum {

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

// The title is cut from the already shortened question: a 200-character question gives 120
// characters in the message and the first 80 of those in the title.
constexpr size_t QUESTION_CHARS = 120;
constexpr size_t TITLE_QUESTION_CHARS = 80;

// Strict lookup: a missing key raises, but a present zero is returned and printed. The reference
// points into the record, which must outlive it.
const Value& record_entry(const Value& quorum, const char* key) {
  if (!quorum.is_map()) platform::throw_no_attribute(quorum, "__getitem__");
  const Value* v = quorum.as_map().find(key);
  if (v == nullptr) throw platform::Error(platform::ErrorKind::KeyError, text::repr_str(key));
  return *v;
}

// `module.function(**kwargs)`, imported at the moment of use; a failure of any kind (the
// module missing included) is logged with `warning` and goes no further.
void call_hook(const char* module, const char* function, const Map& kwargs, const char* warning) {
  platform::Host& h = platform::host();
  try {
    const Value mod = h.import_module(module);
    if (!h.has_attr(mod, function))
      throw platform::Error(platform::ErrorKind::ImportError,
                            std::string("cannot import name '") + function + "' from '" + module + "'");
    h.call(h.get_attr(mod, function), {}, kwargs);
  } catch (const platform::Error& e) {
    // A fatal error leaves this helper, so a hook still to come does not run. This handler must
    // stay ahead of the std::exception one, which would otherwise catch the error first and skip
    // the test.
    if (e.is_fatal()) throw;
    h.warning(warning, {error_arg(e)});
  } catch (const std::exception& e) {
    h.warning(warning, {error_arg(e)});
  }
}

}  // namespace

// Just the exact text "1" suppresses; unset, empty or "true" leaves alerts on.
bool quorum_alerts_suppressed() { return platform::files::getenv("INTERNAL_PYTEST_GUARD").value_or("") == "1"; }

void fire_quorum_loss_alerts(const Map& transcript, const Value& quorum) {
  platform::Host& h = platform::host();
  if (late::quorum_alerts_suppressed()) {
    h.info("LED-1908: quorum-loss alerts suppressed (test mode)");
    return;
  }
  const Value& question = transcript.get("question");
  // The truthiness test makes a null question an empty text instead of its printed form.
  const std::string question_short =
      text::prefix(question.truthy() ? text::str_of(question) : std::string(), QUESTION_CHARS);
  const std::string message = "Deliberation quorum FAILED (floor " + text::str_of(record_entry(quorum, "floor")) +
                              "): " + text::str_of(record_entry(quorum, "respondents")) +
                              " respondent(s) across " + text::str_of(record_entry(quorum, "vendors")) +
                              " vendor(s). Verdict is NON-AUTHORITATIVE. Question: " + question_short;
  call_hook("ai.notify", "send_notification",
            Map{{"subject", Value("Deliberation quorum loss \u2014 verdict NON-AUTHORITATIVE")},
                {"message", Value(message)},
                {"event_type", Value("deliberation_quorum_loss")}},
            "LED-1908: quorum-loss notification failed: %s");
  call_hook("ai.ledger_manager", "add_item",
            Map{{"title", Value("Deliberation quorum loss: " + text::prefix(question_short, TITLE_QUESTION_CHARS))},
                {"type", Value("incident")},
                {"priority", Value("P1")},
                {"description", Value(message)},
                {"source", Value("governance:deliberation_quorum")}},
            "LED-1908: quorum-loss ledger incident failed: %s");
}

}  // namespace deliberation::quorum

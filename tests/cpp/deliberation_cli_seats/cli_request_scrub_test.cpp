/*
 * Checks that provider_request_scrub sends every outgoing text through a hook found on the host,
 * and throws when it cannot. The lookup has two steps: channel_hook in the module
 * ai.frontend.scrub is called with a channel name and returns the function that scrubs a text.
 * Each test installs its own version of that module in a scoped fake host, and failure_of turns
 * whatever is thrown into comparable text. A ValueError or a Fatal error from the hook keeps its
 * identity, while the other failures tried here end in one fixed message.
 */
#include <gtest/gtest.h>

#include <string>

#include "deliberation/cli_seats/request_scrub.h"
#include "support/fake_host.h"

namespace cli = deliberation::cli_seats;
using platform::Array;
using platform::Error;
using platform::ErrorKind;
using platform::Map;
using platform::Value;
using testing_support::fake_function;

namespace {

// An unexpected channel name throws, so a call on the wrong channel shows up as a failure in the
// tests. The hook is captured by value because the returned function is used after this call has
// ended.
Value hook_module(testing_support::HostFunction hook) {
  return fake_function([hook](const Array& args, const Map&) {
    if (args.at(0) != Value("provider_request_body")) throw Error(ErrorKind::KeyError, "unknown channel");
    return fake_function(hook);
  });
}

// "Kind: message" of the failure, as the caller would see it.
std::string failure_of(const Array& texts) {
  try {
    cli::provider_request_scrub(texts);
  } catch (const Error& e) {
    return std::string(platform::error_kind_name(e.kind())) + ": " + e.what();
  }
  // Returned instead of failing the test here, so the comparison at the call site reports it.
  return "no failure";
}

const std::string kUnavailable = std::string("ValueError: ") + cli::SCRUBBER_UNAVAILABLE;

}  // namespace

// None is handed to the hook as an empty string and gives "<>". It is not skipped, so results stay
// aligned with the inputs.
TEST(CliRequestScrub, OneScrubbedTextPerTextInOrder) {
  testing_support::ScopedFakeHost host;
  host->add_module("ai.frontend.scrub", Map{{"channel_hook", hook_module([](const Array& a, const Map&) {
                                               return Value("<" + a.at(0).as_str() + ">");
                                             })}});
  EXPECT_EQ(cli::provider_request_scrub({Value("a"), Value(), Value("b")}),
            (Array{Value("<a>"), Value("<>"), Value("<b>")}));
  EXPECT_EQ(cli::provider_request_scrub({}), Array{});
}

// Each add_module call replaces the module from the step before, so the four breaks are tried one
// at a time, each a step further along the lookup.
TEST(CliRequestScrub, FailsClosed) {
  testing_support::ScopedFakeHost host;
  EXPECT_EQ(failure_of({Value("a")}), kUnavailable);  // no module

  host->add_module("ai.frontend.scrub", Map{});
  EXPECT_EQ(failure_of({Value("a")}), kUnavailable);  // no channel_hook

  // channel_hook itself can be called here; what it returns cannot.
  host->add_module("ai.frontend.scrub", Map{{"channel_hook", fake_function([](const Array&, const Map&) {
                                               return Value(42);  // not callable
                                             })}});
  EXPECT_EQ(failure_of({Value("a")}), kUnavailable);

  // The hook's own message must not reach the caller, since it could quote the text being
  // scrubbed. Only the fixed message may appear.
  host->add_module("ai.frontend.scrub", Map{{"channel_hook", hook_module([](const Array&, const Map&) -> Value {
                                               throw Error(ErrorKind::RuntimeError, "leaks the text");
                                             })}});
  EXPECT_EQ(failure_of({Value("secret text")}), kUnavailable);
}

// A ValueError from the hook is its verdict on the text, so its message has to arrive word for
// word.
TEST(CliRequestScrub, HostValueErrorAndFatalPassUnchanged) {
  testing_support::ScopedFakeHost host;
  host->add_module("ai.frontend.scrub", Map{{"channel_hook", hook_module([](const Array&, const Map&) -> Value {
                                               throw Error(ErrorKind::ValueError, "inventory marker");
                                             })}});
  EXPECT_EQ(failure_of({Value("x")}), "ValueError: inventory marker");
  host->add_module("ai.frontend.scrub", Map{{"channel_hook", hook_module([](const Array&, const Map&) -> Value {
                                               throw Error(ErrorKind::Fatal, "KeyboardInterrupt");
                                             })}});
  // failure_of would reduce the error to text, and this check needs the object. FAIL covers the
  // case where the call returns normally.
  try {
    cli::provider_request_scrub({Value("x")});
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.is_fatal());
  }
}

// The per-call deadline over native threads: the result, the timed-out text at the
// deadline, worker failures as text, and the review hook on the caller's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "deliberation/calls/bounded_call.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace calls = deliberation::calls;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;
using testing_support::ScopedEnv;

namespace {

// The fake builds its reply from args[2], the third positional argument, so "reply to P" shows
// that the prompt keeps its place on the way to _call_model. The size check of 1 matters as much
// as the value: no further keyword may be added to the ones the caller gave.
TEST(BoundedCall, ReturnsTheReplyWithTheKeywordsGiven) {
  testing_support::ScopedFakeHost host;
  Map seen;
  host->replace("_call_model", fake_function([&](const Array& args, const Map& kwargs) {
    seen = kwargs;
    return Value("reply to " + args[2].as_str());
  }));
  EXPECT_EQ(calls::call_model_bounded(Value("grok"), Value(Map{}), Value("P"), Value(""), Map{{"allow_mcp", Value(true)}}),
            Value("reply to P"));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.get("allow_mcp"), Value(true));
}

// The limit is 1 s and the fake needs 1.5 s, so a wait between 0.99 s and 1.1 s shows that the
// caller returns at the deadline and does not join the worker.
TEST(BoundedCall, DeadlineAbandonsASlowCall) {
  testing_support::ScopedFakeHost host;
  ScopedEnv deadline("KESTROW_DELIBERATE_MODEL_TIMEOUT", "1");
  // The worker outlives the bounded call, so the closure holds its own share of the flag; a late
  // store then still hits live memory.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  host->replace("_call_model", fake_function([finished](const Array&, const Map&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    finished->store(true);
    return Value("late");
  }));
  const auto start = std::chrono::steady_clock::now();
  // The timeout text takes its label from the config's "name" entry, hence "Grok" and not the key
  // "grok".
  Value reply = calls::call_model_bounded(Value("grok"), Value(Map{{"name", Value("Grok")}}), Value("P"), Value(""), {});
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(reply, Value("[Grok timed out after 1s]"));
  EXPECT_GE(waited, 0.99);
  EXPECT_LT(waited, 1.1);
  EXPECT_FALSE(finished->load());
  // About 1.0 s has passed, so 0.8 s more reaches 1.8 s, beyond the worker's end at 1.5 s. The
  // wait also keeps the fake host in place until the worker is done.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(finished->load());  // the abandoned call ran to its end on its own
}

// Even an error of kind Fatal comes back as text here instead of being rethrown to the caller. The
// config has no "name", so the label falls back to the model key.
TEST(BoundedCall, FailuresBecomeText) {
  testing_support::ScopedFakeHost host;
  host->replace("_call_model", fake_function([](const Array&, const Map&) -> Value {
    throw platform::Error(platform::ErrorKind::Fatal, "interrupted");
  }));
  EXPECT_EQ(calls::call_model_bounded(Value("grok"), Value(Map{}), Value("P"), Value(""), {}),
            Value("[grok error: interrupted]"));
}

// An "_executor_review" entry in the config takes the place of the model call, so no _call_model
// is installed. The hook receives key, prompt and system prompt, without the config between them.
TEST(BoundedCall, ReviewHookAnswersOnTheCallersThread) {
  testing_support::ScopedFakeHost host;
  std::thread::id called_on;
  Value hook = testing_support::fake_object(
      "Review", Map{{"call", fake_function([&](const Array& args, const Map&) {
                      called_on = std::this_thread::get_id();
                      return Value::list({args[0], args[1], args[2]});
                    })}});
  Value reply = calls::call_model_bounded(Value("grok"), Value(Map{{"_executor_review", hook}}), Value("P"), Value("S"),
                                          Map{{"allow_mcp", Value(true)}});
  EXPECT_EQ(reply, Value::list({Value("grok"), Value("P"), Value("S")}));
  EXPECT_EQ(called_on, std::this_thread::get_id());
}

}  // namespace

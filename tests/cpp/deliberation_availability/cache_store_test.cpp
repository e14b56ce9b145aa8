/*
 * Runs the availability cache's read, write and update functions against a real file in a
 * temporary directory, which the fixture sets as MODEL_AVAILABILITY_FILE before each test. Most
 * tests seed the raw file or a map, make one or two calls, then compare the exact bytes left on
 * disk or the map read back. That pins both the tolerant reading and the text form. gtest builds a
 * new fixture, and so a new directory, for each test, so no file carries over.
 */
#include "deliberation/availability/cache_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "cache_sandbox.h"

namespace av = deliberation::availability;
using availability_testing::CacheSandbox;
using platform::Map;
using platform::Value;

namespace {

using CacheStore = CacheSandbox;

TEST(CacheKeys, JoinedAsTheyStand) {
  EXPECT_EQ(av::availability_cache_key("claude", "opus"), "claude:opus");
  EXPECT_EQ(av::availability_cache_key("claude", ""), "claude:");
  EXPECT_EQ(av::availability_cache_key("", ""), ":");
  // The separator is not escaped, so different pairs can share one key: both sides here give
  // "a:b:c".
  EXPECT_EQ(av::availability_cache_key("a:b", "c"), av::availability_cache_key("a", "b:c"));
  EXPECT_EQ(av::availability_cache_key(" Seat ", "M"), " Seat :M");
  // Account routes use the same key space as seats, so a seat named "route" lands on a route's
  // key.
  EXPECT_EQ(av::availability_cache_key("route", "x"), av::account_route_cache_key("x"));
  EXPECT_EQ(av::account_route_cache_key(""), "route:");
  EXPECT_EQ(av::account_route_cache_key("cli:claude-cli"), "route:cli:claude-cli");
}

TEST_F(CacheStore, MissingFileReadsEmptyAndCreatesNothing) {
  EXPECT_TRUE(av::read_availability_cache().empty());
  EXPECT_FALSE(std::filesystem::exists(root_ + "/.kestrow"));
}

TEST_F(CacheStore, FirstUpdateCreatesTheFolderAndOneMember) {
  av::update_availability_cache([](av::AvailabilityCache& c) { c.set("a:b", Value(1700000000.0)); });
  EXPECT_EQ(file(), R"({"a:b": 1700000000.0})");
}

TEST_F(CacheStore, UnusableFilesReadEmptyAndAreReplacedByTheMutation) {
  // The contents are valid JSON without an object at the root, an empty file, broken syntax, and
  // bytes that are not UTF-8. Each reads as an empty cache, so the update writes its one key and
  // carries nothing over.
  for (const char* content : {"[1, 2]", "\"text\"", "12", "null", "", "{not json", "\xff\xfe{}"}) {
    SCOPED_TRACE(content);
    put_file(content);
    EXPECT_TRUE(av::read_availability_cache().empty());
    av::update_availability_cache([](av::AvailabilityCache& c) { c.set("k", Value(2.5)); });
    EXPECT_EQ(file(), R"({"k": 2.5})");
  }
}

TEST_F(CacheStore, MemberValuesConvertOrAreDropped) {
  put_file(R"({"int": 5, "str": "  7.25 ", "yes": true, "none": null, "list": [1], "obj": {}, "word": "soon",)"
           R"( "inf": "-Infinity", "big": 1e400, "nan": NaN})");
  av::AvailabilityCache c = av::read_availability_cache();
  // Ten members go in and six survive: the null, the list, the object and the word "soon" are
  // dropped. Text is trimmed and parsed, true becomes 1.0, and 1e400 is beyond a double and
  // becomes infinity.
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c.entries()[0].first, "int");
  EXPECT_EQ(c.get("int").as_float(), 5.0);
  EXPECT_EQ(c.get("str").as_float(), 7.25);
  EXPECT_EQ(c.get("yes").as_float(), 1.0);
  EXPECT_TRUE(std::isinf(c.get("inf").as_float()) && c.get("inf").as_float() < 0);
  EXPECT_TRUE(std::isinf(c.get("big").as_float()));
  EXPECT_TRUE(std::isnan(c.get("nan").as_float()));

  // A mutation that changes nothing still rewrites the file, so the converted values replace the
  // originals and the dropped members are gone for good.
  av::update_availability_cache([](av::AvailabilityCache&) {});
  EXPECT_EQ(file(), R"({"int": 5.0, "str": 7.25, "yes": 1.0, "inf": -Infinity, "big": Infinity, "nan": NaN})");
}

TEST_F(CacheStore, ByteExactFormat) {
  Map m;
  m.set("seat:é", Value(1.0));
  // This character lies above U+FFFF, so the ASCII-only output needs a surrogate pair, which the
  // read below must join again.
  m.set("emoji:\xF0\x9F\x98\x80", Value(1e16));
  m.set("q\"\\\n", Value(1e-05));
  m.set("zero", Value(0.0));
  m.set("neg", Value(-12.5));
  m.set("frac", Value(1712345678.123456));
  av::write_availability_cache(Value(m));
  EXPECT_EQ(file(),
            "{\"seat:\\u00e9\": 1.0, \"emoji:\\ud83d\\ude00\": 1e+16, \"q\\\"\\\\\\n\": 1e-05, \"zero\": 0.0, "
            "\"neg\": -12.5, \"frac\": 1712345678.123456}");
  av::AvailabilityCache back = av::read_availability_cache();
  ASSERT_EQ(back.size(), 6u);
  EXPECT_EQ(back.entries()[0].first, "seat:é");
  EXPECT_EQ(back.entries()[1].first, "emoji:\xF0\x9F\x98\x80");
  EXPECT_EQ(back.get("frac").as_float(), 1712345678.123456);

  // An empty map is written as "{}"; the file is not removed.
  av::write_availability_cache(Value(Map{}));
  EXPECT_EQ(file(), "{}");
}

TEST_F(CacheStore, MutationKeepsPlacesAndAppendsNewKeys) {
  put_file(R"({"a": 1.0, "b": 2.0, "c": 3.0})");
  av::update_availability_cache([](av::AvailabilityCache& c) {
    c.set("b", Value(20.0));
    c.set("d", Value(4.0));
    c.erase("a");
  });
  EXPECT_EQ(file(), R"({"b": 20.0, "c": 3.0, "d": 4.0})");
}

TEST_F(CacheStore, FailingMutationLeavesTheFileByteForByte) {
  // The uneven spacing and the quoted "2" would both change in any rewrite, so equal bytes prove
  // that the file was not written again.
  const std::string before = "{\"a\":1,  \"b\": \"2\"}";
  put_file(before);
  // The ValueError is swallowed by the update, and the "x" set before the throw is discarded with
  // the map.
  av::update_availability_cache([](av::AvailabilityCache& c) {
    c.set("x", Value(1.0));
    throw platform::Error(platform::ErrorKind::ValueError, "boom");
  });
  EXPECT_EQ(file(), before);
  // A value without a JSON form fails before the file is opened.
  av::update_availability_cache([](av::AvailabilityCache& c) { c.set("s", Value::set({Value(1)})); });
  EXPECT_EQ(file(), before);
}

TEST_F(CacheStore, FatalErrorsOfTheMutationPassThroughAndFreeTheLock) {
  // Unlike the ValueError above, an error of kind Fatal must reach the caller.
  EXPECT_THROW(av::update_availability_cache(
                   [](av::AvailabilityCache&) { throw platform::Error(platform::ErrorKind::Fatal, "interrupt"); }),
               platform::Error);
  // If the throw had left the lock held, this second update could not do its work.
  av::update_availability_cache([](av::AvailabilityCache& c) { c.set("after", Value(1.0)); });
  EXPECT_EQ(file(), R"({"after": 1.0})");
}

TEST_F(CacheStore, BlockedDataDirectorySkipsTheMutation) {
  // A plain file where the folder belongs keeps the folder from being created, so the update gives
  // up before it calls the mutation.
  std::ofstream(root_ + "/.kestrow") << "a plain file";
  bool called = false;
  av::update_availability_cache([&](av::AvailabilityCache&) { called = true; });
  EXPECT_FALSE(called);
  av::write_availability_cache(Value(Map{{"a", Value(1.0)}}));  // quietly nothing
  EXPECT_TRUE(av::read_availability_cache().empty());
}

TEST_F(CacheStore, ConcurrentUpdatesLoseNoKey) {
  constexpr int kThreads = 32;
  constexpr int kPerThread = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i)
        av::update_availability_cache([&](av::AvailabilityCache& c) {
          // Each thread and step has its own key, such as "seat3:m7", so 32 * 20 = 640 keys must
          // remain. Two updates starting from the same old content would lose one.
          c.set("seat" + std::to_string(t) + ":m" + std::to_string(i), Value(1.0 * i));
        });
    });
  // Readers in between never meet a half-written file: what they see only grows.
  bool shrank = false;
  std::thread reader([&] {
    size_t seen = 0;
    for (int i = 0; i < 200; ++i) {
      const size_t n = av::read_availability_cache().size();
      // Keys are only added here, and a half-written file would read as empty, so a drop in size
      // reveals a torn read.
      if (n < seen) shrank = true;
      seen = n;
    }
  });
  for (auto& th : threads) th.join();
  reader.join();
  EXPECT_FALSE(shrank);
  av::AvailabilityCache c = av::read_availability_cache();
  EXPECT_EQ(c.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace

/*
 * Checks how media from a pack is attached to the seats that can take it, and how the attached
 * record is read back. For each seat the module is asked for its modalities, and only if there are
 * some for a delivery and a prompt block. The result holds a new seat map and a routing map, and
 * helpers then take images, prompt and folder from a seat. A fake module logs its calls, so the
 * tests can also check what was not asked.
 */
#include "deliberation/context/media_routing.h"

#include <gtest/gtest.h>

#include "deliberation/context/seat_capability.h"
#include "deliberation/context/seat_media.h"
#include "support/fake_host.h"

namespace {

namespace ctx = deliberation::context;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;
using testing_support::fake_object;
using testing_support::ScopedFakeHost;

// The fakes capture the fixture itself, so the module is built in SetUp and used only while the
// fixture lives.
struct MediaFixture : ::testing::Test {
  ScopedFakeHost host;
  std::vector<std::string> calls;
  Value module;

  void SetUp() override {
    auto modalities = fake_function([this](const Array& args, const Map&) {
      calls.push_back("modalities");
      // Only seat "b" supports images. The answer is a tuple so that the test can see it turned
      // into a list in the record.
      return args[0].get("name") == Value("b") ? Value::tuple({Value("image")}) : Value::list();
    });
    auto delivery = fake_function([this](const Array&, const Map&) {
      calls.push_back("delivery");
      return Value("codex_image_flag");
    });
    auto block = fake_function([this](const Array& args, const Map&) {
      calls.push_back("block");
      // The check sits inside the fake because it concerns the call itself: the delivery chosen
      // for the seat must be passed on as the third argument.
      EXPECT_EQ(args[2], Value("codex_image_flag"));
      return Value("look at the image");
    });
    module = fake_object("module", Map{{"seat_media_modalities", modalities}, {"seat_delivery", delivery},
                                       {"seat_block", block}});
  }

  // The flag switches between a pack with usable media and one to be ignored. Folder and image are
  // present either way, so the flag alone must decide.
  static Value pack(bool included) {
    return fake_object("MediaPack", Map{{"included", Value(included)},
                                        {"media_dir", Value("/tmp/media")},
                                        {"image_files", Value::tuple({Value("/tmp/media/1.png")})}});
  }
  // Seat "b" already carries a _media value of 1, which shows whether attaching replaces it and
  // whether the input map is changed in place.
  static Map seats() {
    return Map{{"a", Value(Map{{"name", Value("a")}})}, {"b", Value(Map{{"name", Value("b")}, {"_media", Value(1)}})}};
  }
};

TEST_F(MediaFixture, OnlyTheSeatWithMediaGetsARecordedCopy) {
  Map enabled = seats();
  ctx::MediaAttachment out = ctx::attach_media_to_seats(enabled, pack(true), module);
  // Seat "a" ends after the modalities question. Delivery and block each appear once, for "b".
  EXPECT_EQ(calls, (std::vector<std::string>{"modalities", "modalities", "delivery", "block"}));
  EXPECT_EQ(out.seats.get("a"), enabled.get("a"));
  const Value& b = out.seats.get("b");
  EXPECT_EQ(b.get("name"), Value("b"));
  const Value& record = b.get("_media");
  ASSERT_TRUE(record.is_map());
  EXPECT_EQ(record.get("modalities"), Value::list({Value("image")}));
  EXPECT_EQ(record.get("images"), Value::list({Value("/tmp/media/1.png")}));
  // A seat without media still gets a routing entry, an empty list, so readers find every seat
  // there.
  EXPECT_EQ(out.routing.get("a"), Value::list());
  EXPECT_EQ(out.routing.get("b"), Value::list({Value("image")}));
  EXPECT_EQ(enabled.get("b").get("_media"), Value(1));  // the input is untouched
  EXPECT_EQ(ctx::seat_media_images(b), std::vector<std::string>{"/tmp/media/1.png"});
  // The block follows the question after one blank line.
  EXPECT_EQ(ctx::seat_media_prompt("Q", b), "Q\n\nlook at the image");
  // The pack has a folder, but a seat served by codex_image_flag reports none and is given the
  // image files instead.
  EXPECT_FALSE(ctx::seat_media_dir(b).has_value());
}

// A pack that is not included leads to no module calls at all. The routing still lists the seats,
// and the old _media value stays as it was.
TEST_F(MediaFixture, NothingIncludedAsksNothing) {
  ctx::MediaAttachment out = ctx::attach_media_to_seats(seats(), pack(false), module);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(out.routing.get("b"), Value::list());
  EXPECT_EQ(out.seats.get("b").get("_media"), Value(1));
}

TEST_F(MediaFixture, HostConfigsAreReadThroughTheirGet) {
  auto get = fake_function([](const Array& args, const Map&) {
    if (args[0] == Value("backend")) return Value("cli");
    if (args[0] == Value("format")) return Value("codex_cli");
    if (args[0] == Value("cli_command")) return Value("/usr/bin/codex");
    // Null stands for a missing key, so the _media lookup finds nothing and has_seat_media is
    // false.
    return Value();
  });
  // Not a map but an object offering a get function, which must be enough for it to be read as a
  // config.
  Value config = fake_object("dict", Map{{"get", get}});
  EXPECT_TRUE(ctx::file_capable_panelist(config));
  EXPECT_TRUE(ctx::is_codex_seat(config));
  EXPECT_FALSE(ctx::has_seat_media(config));
  EXPECT_FALSE(ctx::file_capable_panelist(fake_object("object")));  // no get: not a config
}

}  // namespace

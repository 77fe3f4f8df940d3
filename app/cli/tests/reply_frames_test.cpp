// Items handed to the reply many at a time make the very frames they make one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/reply.h"

namespace orvane::cli {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kRoom = kFrameBudget - 64;

struct Frames {
  std::vector<std::string> written;
  std::uint64_t items_sent = 0;
  std::optional<std::string> error;
};

// Items of every size from one byte to a whole frame, so that frames fill up
// at many places: mid-run, on the last item of a run, on its first.
std::vector<std::string> items_of_many_sizes() {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < 400; ++i) items.push_back("\"" + std::string(1 + (i * 7919) % 20000, 'a' + i % 26) + "\"");
  items.push_back("1");
  items.push_back(std::string(kRoom, '7'));  // a frame of its own
  items.push_back("2");
  items.push_back(std::string(kRoom - 2, '8'));
  items.push_back("3");
  for (int i = 0; i < 50; ++i) items.push_back("{\"id\":" + std::to_string(i) + "}");
  return items;
}

// The items pushed in groups of `group` (0: one by one, each as its own text).
Frames frames_of(const std::vector<std::string>& items, std::size_t group) {
  Frames frames;
  {
    FrameSink sink([&](std::string_view bytes) -> Result<void, std::string> {
      frames.written.emplace_back(bytes);
      return {};
    }, 1h);
    CmdReply reply(sink);
    auto fail = [&](const Result<void, CmdError>& r) {
      if (!r) frames.error = r.error().code;
      return !r;
    };
    for (std::size_t start = 0; start < items.size() && !frames.error;) {
      if (group == 0) {
        if (fail(reply.push_list_item_text(items[start]))) break;
        ++start;
        continue;
      }
      std::string joined;
      std::vector<std::size_t> ends;
      for (std::size_t i = start; i < std::min(items.size(), start + group); ++i) {
        if (!ends.empty()) joined += ',';
        joined += items[i];
        ends.push_back(joined.size());
      }
      if (fail(reply.push_list_item_texts(joined, ends))) break;
      start += group;
    }
    if (!fail(reply.flush_list_frame())) frames.items_sent = reply.items_sent();
  }
  return frames;
}

TEST(ReplyFrames, ItemsGivenManyAtATimeMakeTheSameFrames) {
  const auto items = items_of_many_sizes();
  const Frames one_by_one = frames_of(items, 0);
  ASSERT_FALSE(one_by_one.error);
  ASSERT_GT(one_by_one.written.size(), 3u);
  EXPECT_EQ(one_by_one.items_sent, items.size());
  // Each frame whole: its number, then its items, and no more than a frame holds.
  std::string all_items;
  for (std::size_t seq = 0; seq < one_by_one.written.size(); ++seq) {
    const std::string& frame = one_by_one.written[seq];
    const std::string head = "{\"seq\":" + std::to_string(seq) + ",\"items\":[";
    ASSERT_EQ(frame.rfind(head, 0), 0u);
    ASSERT_EQ(frame.substr(frame.size() - 3), "]}\n");
    EXPECT_LE(frame.size(), kFrameBudget);
    all_items += (seq ? "," : "") + frame.substr(head.size(), frame.size() - head.size() - 3);
  }
  std::string expected;
  for (const auto& item : items) expected += (expected.empty() ? "" : ",") + item;
  EXPECT_EQ(all_items, expected);
  for (std::size_t group : {1, 2, 3, 7, 64, 1000}) {
    SCOPED_TRACE("in groups of " + std::to_string(group));
    const Frames grouped = frames_of(items, group);
    EXPECT_FALSE(grouped.error);
    EXPECT_EQ(grouped.items_sent, one_by_one.items_sent);
    EXPECT_EQ(grouped.written, one_by_one.written);
  }
}

TEST(ReplyFrames, AnItemTooLargeForAFrameStopsAfterTheItemsBeforeIt) {
  std::vector<std::string> items{"1", "22", std::string(kRoom + 1, '9'), "4"};
  for (std::size_t group : {0, 1, 4}) {
    SCOPED_TRACE("in groups of " + std::to_string(group));
    const Frames frames = frames_of(items, group);
    ASSERT_TRUE(frames.error);
    EXPECT_EQ(*frames.error, "itemTooLarge");
  }
  // What was given before it still goes out when the list ends.
  std::vector<std::string> written;
  FrameSink sink([&](std::string_view bytes) -> Result<void, std::string> {
    written.emplace_back(bytes);
    return {};
  }, 1h);
  CmdReply reply(sink);
  const std::string joined = "1,22," + std::string(kRoom + 1, '9') + ",4";
  const std::vector<std::size_t> ends{1, 4, 5 + kRoom + 1, 5 + kRoom + 3};
  EXPECT_FALSE(reply.push_list_item_texts(joined, ends));
  EXPECT_EQ(reply.items_sent(), 2u);
  ASSERT_TRUE(reply.flush_list_frame());
  EXPECT_EQ(written, std::vector<std::string>{"{\"seq\":0,\"items\":[1,22]}\n"});
}

// An item over the frame limit is refused with what the listing said to do
// instead, or with no hint where the listing knows no other form.
TEST(ReplyFrames, AnItemTooLargeCarriesTheListingsHint) {
  struct Case {
    std::optional<std::string> hint;
  };
  const Case cases[] = {{std::nullopt}, {"leave out --tree"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint.value_or("no hint"));
    FrameSink sink([](std::string_view) -> Result<void, std::string> { return {}; }, 1h);
    CmdReply reply(sink);
    if (c.hint) reply.set_item_too_large_hint(*c.hint);
    ASSERT_TRUE(reply.push_list_item_text("1"));
    auto refused = reply.push_list_item_text("\"" + std::string(kRoom, 'x') + "\"");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "itemTooLarge");
    EXPECT_EQ(refused.error().hint, c.hint);
    EXPECT_EQ(cmd_error_json(refused.error())["hint"], c.hint ? SortedJson(*c.hint) : SortedJson(nullptr));
  }
}

// The reply's own refusals, and end metadata that makes a list of its own.
TEST(ReplyFrames, EndMetadataMakesAListAndASingleReplyTakesNoItems) {
  std::vector<std::string> written;
  FrameSink sink([&](std::string_view bytes) -> Result<void, std::string> {
    written.emplace_back(bytes);
    return {};
  }, 1h);
  CmdReply empty(sink);
  empty.send_end_meta({{"total", 0}, {"end", false}, {"count", 9}});
  EXPECT_EQ(empty.state(), CmdReply::State::List) << "no items is an empty list, not no reply";
  EXPECT_EQ(empty.end_fields(), (SortedJson{{"total", 0}})) << "end and count are the server's own";

  CmdReply single(sink);
  ASSERT_TRUE(single.send_single_reply({{"ok", 1}}));
  auto after = single.push_list_item({{"id", "x"}});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().code, "internal");
  EXPECT_EQ(after.error().message, "reply already sent as a single result");
  single.send_end_meta({{"total", 1}});
  EXPECT_EQ(single.state(), CmdReply::State::Single);

  CmdReply big(sink);
  auto too_large = big.push_list_item_text(std::string(kRoom + 1, '9'));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message, "one item is " + std::to_string(kRoom + 1) + " bytes, over the frame limit");
}

}  // namespace
}  // namespace orvane::cli

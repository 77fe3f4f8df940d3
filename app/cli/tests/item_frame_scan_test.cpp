// The scan of item frames for the paths, ids and ndjson formats: what it
// reads, what it leaves to the general reader, and that both print the same
// bytes.
#include "item_frame_scan.h"

#include <gtest/gtest.h>

#include "buffer_output.h"
#include "cli/client.h"
#include "cli/output.h"

namespace orvane::cli {
namespace {

using testing::BufferOutput;
using Values = std::vector<std::optional<std::string>>;

// A fresh scan of one frame; none where the scan cannot vouch for it.
std::optional<ScannedItems> scan_item_frame(std::string_view line, std::string_view member) {
  ScannedItems frame;
  if (!scan_item_frame_into(line, member, frame)) return std::nullopt;
  return frame;
}

Values values_of(const ScannedItems& scanned) {
  Values values;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    auto v = scanned.value(i);
    values.push_back(v ? std::optional<std::string>(*v) : std::nullopt);
  }
  return values;
}

TEST(ItemFrameScan, ReadsTheFramesTheProgramWrites) {
  struct Case {
    std::string line;
    std::uint64_t seq;
    Values paths;
  };
  const Case cases[] = {
      {R"({"seq":0,"items":[]})", 0, {}},
      {R"({"seq":12,"items":[{"id":"a","path":"/x"},{"path":null},{"id":"b"},5,"s",[1],{},null]})" "\n", 12,
       {"/x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {R"({"seq":3,"items":[{"path":"q\"b\\s\/n\nt\tr\rb\bf\f"}]})" "\r\n", 3, {"q\"b\\s/n\nt\tr\rb\bf\f"}},
      {R"({"seq":18446744073709551615,"items":[{"a":{"end_s":1.5,"start_s":-0.25},"b":[true,false,null,[]],"c":-0,)"
       R"("d":12345678901234567890,"path":"caf)" "\xc3\xa9 \xf0\x9f\x8c\xa7 \xef\xbf\xbd" R"(","tags":["x","y"],"ucs":{}}]})",
       18446744073709551615u, {"caf\xc3\xa9 \xf0\x9f\x8c\xa7 \xef\xbf\xbd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto scanned = scan_item_frame(c.line, "path");
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->seq, c.seq);
    EXPECT_EQ(values_of(*scanned), c.paths);
  }
  auto ids = scan_item_frame(R"({"seq":0,"items":[{"id":"lib:1","path":"/p"}]})", "id");
  ASSERT_TRUE(ids);
  EXPECT_EQ(values_of(*ids), Values{"lib:1"});
}

// One room serves every frame of a list: what a frame leaves in it (more
// items, a scan given up half way) never shows in the next frame's items.
TEST(ItemFrameScan, ScansIntoTheSameRoomAsIntoAFreshOne) {
  const std::string lines[] = {
      R"({"seq":0,"items":[{"path":"/a/long/first/path"},{"path":"/b"},{"path":null},{"path":"/c"}]})",
      R"({"seq":1,"items":[{"path":"/d"},{"path":"caf\u00e9"}]})",  // given up at its second item
      R"({"seq":2,"items":[{"path":null}]})",
      R"({"seq":3,"items":[]})",
      R"({"seq":4,"items":[{"path":"/e"},{"id":"x"}]})",
      R"(not a frame)",
      R"({"seq":5,"items":[{"path":"/f"}]})",
  };
  ScannedItems room;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    auto fresh = scan_item_frame(line, "path");
    ASSERT_EQ(scan_item_frame_into(line, "path", room), fresh.has_value());
    if (!fresh) continue;
    EXPECT_EQ(room.seq, fresh->seq);
    EXPECT_EQ(values_of(room), values_of(*fresh));
  }
}

TEST(ItemFrameScan, LeavesEverythingElseToTheGeneralReader) {
  const std::string lines[] = {
      R"({"seq":0,"items":[{"path":"caf\u00e9"}]})",          // \u escape
      R"({"seq":0,"items":[{"path":"a","x":1e5}]})",           // exponent
      R"({"seq":0,"items":[{"path":"a","id":"b"}]})",          // members out of order
      R"({"seq":0,"items":[{"path":"a","path":"b"}]})",        // a member twice
      R"({"seq":0,"items":[{"a":{"k":1,"k":2},"path":"p"}]})",  // twice, deeper
      R"({"seq":0,"items":[{"p\u0061th":"a"}]})",              // escaped key
      R"({"seq":0,"items":[{"path": "a"}]})",                  // white space
      R"({"seq":0, "items":[]})",
      R"( {"seq":0,"items":[]})",
      R"({"seq":0,"items":[{"path":5}]})",                     // a path that is no string
      R"({"seq":0,"items":[{"path":"a)" "\x01" R"("}]})",     // a raw control character
      R"({"seq":0,"items":[{"path":")" "\xff" R"("}]})",      // not UTF-8
      R"({"seq":0,"items":[{"path":")" "\xed\xa0\x80" R"("}]})",
      R"({"seq":0,"items":[{"path":")" "\xc0\xaf" R"("}]})",
      R"({"seq":0,"items":[{"path":")" "\xe2\x82" R"("}]})",
      R"({"seq":01,"items":[]})",
      R"({"seq":-1,"items":[]})",
      R"({"seq":1.5,"items":[]})",
      R"({"seq":18446744073709551616,"items":[]})",
      R"({"items":[],"seq":0})",
      R"({"seq":0,"items":[],"heartbeat":true})",
      R"({"heartbeat":true})",
      R"({"seq":0,"items":[01]})",
      R"({"seq":0,"items":[-]})",
      R"({"seq":0,"items":[1.]})",
      R"({"seq":0,"items":[tru]})",
      R"({"seq":0,"items":[truex]})",
      R"({"seq":0,"items":[1,]})",
      R"({"seq":0,"items":[{"path":"a",}]})",
      R"({"seq":0,"items":[{"path":"a"})",
      R"({"seq":0,"items":[]}x)",
      R"({"seq":0,"items":[]}})",
      R"({"seq":0,"items":[{"path":"a\x"}]})",
      R"({"seq":0,"items":[)" + std::string(100, '[') + std::string(100, ']') + "]}",
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(scan_item_frame(line, "path"));
  }
}

ParsedCommand listing(const std::string& format, bool probe_verb = false) {
  ParsedCommand c;
  c.spec = probe_verb ? find_command("probe", "files") : find_command("search", "sounds");
  c.client_flags = {{"format", {format}}};
  return c;
}

NextLine scripted(std::vector<std::string> lines) {
  auto queue = std::make_shared<std::vector<std::string>>(std::move(lines));
  auto at = std::make_shared<std::size_t>(0);
  return [queue, at]() -> ReplyLine {
    if (*at >= queue->size()) return {ReplyLine::Kind::End, {}};
    return {ReplyLine::Kind::Line, (*queue)[(*at)++]};
  };
}

struct Printed {
  std::string out;
  CliOutcome outcome;
};

// What the list output prints for the frames read whole, one item at a time.
Printed printed_whole(const ParsedCommand& command, const std::vector<std::string>& lines) {
  BufferOutput out;
  ListOutput list(command, out);
  for (const auto& line : lines) {
    auto frame = parse_reply_frame(line);
    EXPECT_TRUE(frame) << line;
    if (!frame) return {};
    if (frame->kind == ReplyFrame::Kind::End) {
      auto outcome = list.finish(frame->rest);  // ndjson writes its end line here
      return {out.text, outcome};
    }
    for (const auto& item : frame->items) EXPECT_TRUE(list.add(item));
  }
  ADD_FAILURE() << "no end frame";
  return {};
}

TEST(ItemFrameScan, PathsAndIdsPrintTheBytesOfTheGeneralReader) {
  // Items as the program writes them, awkward names included; the second
  // frame holds a \u escape, so the general reader takes that one.
  const std::vector<std::string> lines{
      R"({"seq":0,"items":[{"id":"u:1","path":"/lib/plain.wav"},{"id":"u:2","path":"/lib/q \" b \\ s.wav"},)"
      R"({"id":"u:3","path":"/lib/line\nbreak.wav"},{"id":"u:4","path":"/lib/tab\there.wav"},)"
      R"({"id":"u:5","path":"/lib/caf)" "\xc3\xa9 \xe9\x9b\xa8" R"(.wav"},{"id":"u:6","path":"/lib/was )" "\xef\xbf\xbd" R"(.wav"},)"
      R"({"id":"scratch:#1","path":null},{"id":"u:7"},{"id":"u:8","path":"/lib/cr\rhere.wav"},"loose"]})",
      R"({"seq":1,"items":[{"id":"u:9","path":"/lib/\u00e9scaped.wav"},{"id":"u:10","path":"/lib/after.wav"}]})",
      R"({"seq":2,"items":[{"id":"u:11","path":"/lib/last.wav","tags":["a/b","c"]}]})",
      R"({"count":13,"end":true,"next_cursor":"tok.13","total":20})",
  };
  for (const char* member : {"path", "id"}) {
    EXPECT_TRUE(scan_item_frame(lines[0], member));
    EXPECT_FALSE(scan_item_frame(lines[1], member));
    EXPECT_TRUE(scan_item_frame(lines[2], member));
  }
  for (const char* format : {"paths", "ids"}) {
    SCOPED_TRACE(format);
    const auto command = listing(format);
    BufferOutput out;
    auto outcome = handle_reply(command, scripted(lines), out, nullptr);
    auto whole = printed_whole(command, lines);
    EXPECT_EQ(out.text, whole.out);
    EXPECT_EQ(outcome.messages, whole.outcome.messages);
    EXPECT_EQ(outcome.exit_status, whole.outcome.exit_status);
    EXPECT_FALSE(out.text.empty());
  }
}

// ndjson passes an item on as the frame holds it only where that is the very
// text the general writer prints for it; anything it would write otherwise
// is left to the general reader.
TEST(ItemFrameScan, NdjsonPassesOnItemsTheWriterWouldPrintAlike) {
  struct Case {
    std::string item;
    bool passed_on;
  };
  const Case cases[] = {
      {R"({"id":"u:1","length_s":3.25,"loop":{"end_s":1.5,"start_s":-0.25},"rating":-3,"tags":["a/b","c"],"ucs":null})", true},
      {R"({"name":"q \" b \\ s\nt\tr\rb\bf\f","title":"caf)" "\xc3\xa9 \xe9\x9b\xa8 \xf0\x9f\x8c\xa7" R"("})", true},
      {R"({"a":[],"b":{},"c":[true,false,null,[{}]],"d":0,"e":123456789012345678,"f":0.1,"g":-0.5})", true},
      {R"({})", true},
      {R"({"path":"a\/b"})", false},           // the writer writes "/" bare
      {R"({"rating":-0})", false},             // read as 0
      {R"({"length_s":1.50})", false},         // written 1.5
      {R"({"length_s":0.10000000000000001})", false},
      {R"({"length_s":3.0})", true},           // a whole fraction keeps its .0
      {R"({"length_s":3.00})", false},
      {R"({"size":12345678901234567890})", false},
      {R"({"name":"caf\u00e9"})", false},
      {R"({"b":1,"a":2})", false},
      {R"({"a": 1})", false},
      {R"("loose")", false},
      {R"(5)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    const std::string frame = R"({"seq":0,"items":[)" + c.item + "]}";
    ScannedItems scanned;
    EXPECT_EQ(scan_whole_item_frame_into(frame, scanned), c.passed_on);
    if (c.passed_on) {
      ASSERT_EQ(scanned.size(), 1u);
      EXPECT_EQ(*scanned.value(0), dump_compact(SortedJson::parse(c.item)));
    }
    // Whichever way the frame is read, ndjson prints the same bytes.
    const std::vector<std::string> lines{frame, R"({"seq":1,"items":[{"id":"u:2"},)" + c.item + "]}",
                                         R"({"count":3,"end":true,"token":"t"})"};
    const auto command = listing("ndjson");
    BufferOutput out;
    auto outcome = handle_reply(command, scripted(lines), out, nullptr);
    auto whole = printed_whole(command, lines);
    EXPECT_EQ(out.text, whole.out);
    EXPECT_EQ(outcome.messages, whole.outcome.messages);
    EXPECT_EQ(outcome.exit_status, whole.outcome.exit_status);
  }
}

TEST(ItemFrameScan, ListChecksHoldForScannedFrames) {
  const auto command = listing("paths");
  BufferOutput out;
  auto outcome = handle_reply(command,
                              scripted({R"({"seq":0,"items":[{"path":"/a"}]})", R"({"seq":2,"items":[{"path":"/b"}]})"}), out,
                              nullptr);
  EXPECT_EQ(out.text, "/a\n");
  EXPECT_EQ(outcome.exit_status, 5);
  EXPECT_NE(std::find(outcome.messages.begin(), outcome.messages.end(),
                      "frames arrived out of order (expected 1, got 2) (internal)"),
            outcome.messages.end());

  BufferOutput counted;
  auto miscounted = handle_reply(command, scripted({R"({"seq":0,"items":[{"path":"/a"},{"path":"/b"}]})", R"({"count":3,"end":true})"}),
                                 counted, nullptr);
  EXPECT_EQ(counted.text, "/a\n/b\n");
  EXPECT_EQ(miscounted.exit_status, 5);
  EXPECT_NE(std::find(miscounted.messages.begin(), miscounted.messages.end(),
                      "received 2 items but the list says 3 (internal)"),
            miscounted.messages.end());
}

}  // namespace
}  // namespace orvane::cli

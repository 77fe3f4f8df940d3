// The program's side of the command line on real connections: request lines,
// their limits, continuation lines, frames, heartbeats and streaming slots.
#include "cli/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <future>

#include "test_server.h"
#include "test_support/deadline.h"
#include "test_support/log_capture.h"
#include "test_support/program.h"

namespace orvane::cli {
namespace {

using namespace std::chrono_literals;
using testing::round_trip;
using testing::TestServer;

// Builds a version 1 command frame ending in a line feed. The extra text is pasted in raw after
// the target, so it must start with a comma and be valid JSON members; nothing is escaped.
std::string cmd_line(std::string_view verb, std::string_view target, std::string_view extra = "") {
  return "{\"kind\":\"cmd\",\"v\":1,\"verb\":\"" + std::string(verb) + "\",\"target\":\"" + std::string(target) + "\"" +
         std::string(extra) + "}\n";
}

// get status answers with its references; search sounds lists one item per reference.
std::shared_ptr<RequestHandler> stub_commands() {
  auto h = std::make_shared<RequestHandler>();
  // Echoing the references makes visible what the server handed to the command.
  h->add_read_only("get", "status", [](const CmdRequest& r, CmdReply& reply) {
    return reply.send_single_reply({{"refs", r.refs}});
  });
  // Flags are ignored here, so any complaint about a flag in the tests below comes from the
  // server's own check and not from this command.
  h->add_read_only("search", "sounds", [](const CmdRequest& r, CmdReply& reply) -> Result<void, CmdError> {
    // A failed push ends the command at once and passes the error on, so no end record follows a
    // list that could not be sent.
    for (const auto& ref : r.refs)
      if (auto pushed = reply.push_list_item({{"id", ref}}); !pushed) return pushed;
    // These members are merged into the closing record of the list, next to the count and end mark
    // that the server adds.
    reply.send_end_meta({{"next_cursor", "x"}});
    return {};
  });
  return h;
}

TEST(CliServer, FirstLinesAndTheirAnswers) {
  // Collects the text of every line the server takes for a launch request. It is declared before
  // the server, so it outlives the callback that refers to it.
  std::vector<std::string> launched;
  std::mutex mutex;
  TestServer server(stub_commands(), {}, [&](std::string_view text) {
    std::lock_guard lock(mutex);
    launched.emplace_back(text);
  });
  struct Case {
    std::string sent;
    std::vector<std::string> replies;
  };
  // An empty reply list means the connection closed without an answer. The column in a duplicate
  // key message is that of the key's closing quote: 14 characters for the kind, 6 for the version
  // and 13 for the first verb put the second "verb" at columns 34 to 39.
  const Case cases[] = {
      {"", {}},
      {"{\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\",\"target\":\"status\"}\r\n",
       {R"j({"api_version":1,"ok":true,"result":{"refs":[]}})j"}},
      {"{\"kind\":\"cmd\",\"v\":2,\"verb\":\"get\"}\n",
       {R"j({"api_version":1,"error":{"code":"unsupportedVersion","hint":null,"message":"api version 2 is not supported (this Orvane speaks up to 1)"},"ok":false})j"}},
      {"{\"kind\":\"cmd\",\"v\":1}\n",
       {R"j({"api_version":1,"error":{"code":"badArgs","hint":null,"message":"bad command frame: missing field `verb`"},"ok":false})j"}},
      // A key given twice is answered, never taken for a launch request.
      {"{\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\",\"verb\":\"get\",\"target\":\"status\"}\n",
       {R"j({"api_version":1,"error":{"code":"badArgs","hint":null,"message":"bad command frame: duplicate key \"verb\" at line 1 column 39"},"ok":false})j"}},
      {"{\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\",\"target\":\"status\",\"flags\":{\"a\":[],\"a\":[]}}\n",
       {R"j({"api_version":1,"error":{"code":"badArgs","hint":null,"message":"bad command frame: duplicate key \"a\" at line 1 column 70"},"ok":false})j"}},
      {"{\"kind\":\"api\",\"kind\":\"api\",\"method\":\"x\"}\n",
       {R"j({"api_version":1,"error":{"code":"badRequest","message":"missing api version (v)"},"ok":false})j"}},
      {"{\"kind\":\"job\"}\n", {R"j({"api_version":1,"error":{"code":"badRequest","message":"unknown frame kind: job"},"ok":false})j"}},
      {"{\"kind\":7}\n", {R"j({"api_version":1,"error":{"code":"badRequest","message":"unknown frame kind: (not a string)"},"ok":false})j"}},
      {"{\"kind\":\"api\",\"v\":1,\"method\":\"x\",\"params\":[]}\n",
       {R"j({"api_version":1,"error":{"code":"badParams","message":"params must be an object"},"ok":false})j"}},
      {"{\"kind\":\"api\",\"method\":\"x\"}\n",
       {R"j({"api_version":1,"error":{"code":"badRequest","message":"missing api version (v)"},"ok":false})j"}},
      {"{\"kind\":\"cmd\",\"v\":1,\"verb\":\"undo\",\"target\":\"x\"}\n",
       {R"j({"api_version":1,"error":{"code":"unknownCommand","hint":"run: orvane help","message":"unknown command: undo x"},"ok":false})j"}},
      {"{\"kind\":\"cmd\",\"v\":1,\"verb\":\"help\"}\n",
       {R"j({"api_version":1,"error":{"code":"badArgs","hint":null,"message":"help is answered by the CLI itself"},"ok":false})j"}},
      // not strict JSON: told so, never taken for a launch request
      {"{\"kind\":\"cmd\",\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\"}\n",
       {R"j({"api_version":1,"error":{"code":"badArgs","hint":null,"message":"bad command frame: duplicate key \"kind\" at line 1 column 20"},"ok":false})j"}},
      // The token where reading stopped is quoted by whole characters.
      {"{\"kind\":\"cmd\",\"v\":1\xC3\xA9}\n",
       {R"j({"api_version":1,"error":{"code":"badRequest","message":"the request line is not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 20: syntax error while parsing object - invalid literal; last read: '1é'; expected '}'"},"ok":false})j"}},
      {"not json\n",
       {R"j({"api_version":1,"error":{"code":"badRequest","message":"the request line is not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"},"ok":false})j"}},
      {"{\"path\":\"/a.wav\",\"path\":\"/b.wav\",\"action\":\"find-similar\"}\n",
       {R"j({"api_version":1,"error":{"code":"badRequest","message":"the request line is not valid JSON: duplicate key \"path\" at line 1 column 23"},"ok":false})j"}},
      // launch requests: anything that is not an object with "kind"
      {"{}\n", {}},
      {"\"just text\"\n", {}},
      {"no newline at all", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(round_trip(server, c.sent), c.replies);
  }
  // A null params is accepted where the array above was refused, so this frame gets as far as the
  // method lookup and fails there instead.
  auto api = round_trip(server, "{\"kind\":\"api\",\"v\":1,\"method\":\"daw.send\",\"params\":null}\n");
  ASSERT_EQ(api.size(), 1u);
  EXPECT_NE(api[0].find("\"code\":\"unknownMethod\""), std::string::npos);
  std::lock_guard lock(mutex);
  // Launch text arrives in the order sent, with its line feed if it had one. The empty connection
  // and all the refused lines must leave no trace here.
  EXPECT_EQ(launched, (std::vector<std::string>{"{}\n", "\"just text\"\n", "no newline at all"}));
}

// A frame nested past what strict reading takes is refused as it stands,
// never read again loosely (copying such a frame recurses once a level), and
// the server answers the next line.
TEST(CliServer, AFrameNestedTooDeepIsRefusedAndTheServerGoesOn) {
  TestServer server(stub_commands());
  for (const std::string kind : {"api", "cmd"}) {
    SCOPED_TRACE(kind);
    // 60,000 brackets stay under the line limit, so the refusal comes from the depth of 30,000 and
    // not from the size.
    const std::string deep = std::string(30'000, '[') + std::string(30'000, ']');  // within a line's 64 KiB
    auto replies = round_trip(server, "{\"kind\":\"" + kind + "\",\"v\":1,\"method\":\"x\",\"params\":{\"a\":" +
                                          deep + "}}\n");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find("nesting deeper than 512 levels"), std::string::npos) << replies[0];
  }
  // The same server object is used again: a crash or a stuck connection caused by the deep frames
  // would show up here.
  auto after = round_trip(server, cmd_line("undo", "x", ""));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0].find("unknownCommand"), std::string::npos) << after[0];
}

// These lines bypass the command line program's own parsing, so the server has to validate
// arguments and flags itself before a handler runs. Neither stub would object to any of them.
TEST(CliServer, RequestsAreCheckedAgainstTheTableAgain) {
  TestServer server(stub_commands());
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {cmd_line("get", "status", ",\"refs\":[\"a\"]"), "get status: wrong number of arguments"},
      {cmd_line("search", "sounds", ",\"flags\":{\"format\":[\"csv\"]}"), "unknown option for search sounds: --format"},
      {cmd_line("search", "sounds", ",\"flags\":{\"limit\":[\"10\",\"20\"]}"), "--limit can be given only once"},
      {cmd_line("search", "sounds", ",\"flags\":{\"all\":[\"false\"]}"), "--all takes no value"},
      {cmd_line("search", "sounds", ",\"flags\":{\"limit\":[\"-3\"]}"), "--limit expects a non-negative integer up to 4294967295, got: -3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto replies = round_trip(server, c.line);
    ASSERT_EQ(replies.size(), 1u);
    // The surrounding quotes in the searched text force a match of the complete message, not just
    // of a part of it.
    EXPECT_NE(replies[0].find("\"message\":\"" + c.message + "\""), std::string::npos) << replies[0];
  }
}

TEST(CliServer, LineSizeLimits) {
  TestServer server(stub_commands());
  // 65,535 bytes of JSON and its newline: accepted (unknown keys are ignored).
  std::string head = "{\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\",\"target\":\"status\",\"pad\":\"";
  // The 2 subtracted stands for the closing quote and brace, which brings the JSON to exactly
  // 65,535 bytes. The line feed sent with it is byte 65,536.
  std::string line = head + std::string(65535 - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(line.size(), 65535u);
  auto ok = round_trip(server, line + "\n");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_NE(ok[0].find("\"ok\":true"), std::string::npos);
  // 65,536 bytes without a newline: refused.
  auto too_long = round_trip(server, line + "x");
  // Both requests send 65,536 bytes; what differs is the last one. Once that many bytes have
  // arrived without a line feed the server answers instead of waiting for more.
  EXPECT_EQ(too_long, std::vector<std::string>{
                          R"j({"api_version":1,"error":{"code":"requestTooLarge","hint":"pass fewer arguments per call","message":"one request line is over 65536 bytes"},"ok":false})j"});
}

TEST(CliServer, ContinuationLinesKeepTheirOrderAndLimits) {
  ServeLimits limits;
  // A short wait keeps the silent case at the end of this test quick.
  limits.line_wait = 300ms;
  limits.request_bytes = 4096;
  TestServer server(stub_commands(), limits);
  auto first = cmd_line("get", "status", ",\"refs\":[\"a\"],\"more\":true");
  // Continuation lines come in two equal forms, an object with refs and more, or an array of the
  // two. The line after the false is not part of the request, so it must not change the answer.
  auto replies = round_trip(server, first + "{\"refs\":[\"b\",\"c\"],\"more\":true}\n[[\"d\"],false]\n{\"refs\":[\"never read\"]}\n");
  // get status takes no references: the joined list reaches the table check.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("get status: wrong number of arguments"), std::string::npos);

  // The same lines for a command that does take references: the list shows that the first line's
  // own reference comes first and the others follow in arrival order.
  auto listed = round_trip(server, cmd_line("search", "sounds", ",\"refs\":[\"a\"],\"more\":true") +
                                     "{\"refs\":[\"b\",\"c\"],\"more\":true}\n[[\"d\"],false]\n");
  EXPECT_EQ(listed, (std::vector<std::string>{R"j({"seq":0,"items":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}]})j",
                                              R"j({"count":4,"end":true,"next_cursor":"x"})j"}));

  struct Case {
    std::string continuation;
    std::vector<std::string> replies;
  };
  // Each continuation follows a valid first line that announces more. The 5,000 character
  // reference fits the line limit but breaks the 4,096 bytes set above for the whole request. A
  // request that ends early is dropped silently, because running it with part of its references
  // would act on the wrong set.
  const Case cases[] = {
      {"{\"refs\":[],\"more\":false,\"extra\":1}\n",
       {R"j({"api_version":1,"error":{"code":"badArgs","hint":null,"message":"bad continuation line: unknown field `extra`"},"ok":false})j"}},
      {"{\"refs\":[\"" + std::string(5000, 'r') + "\"],\"more\":false}\n",
       {R"j({"api_version":1,"error":{"code":"badArgs","hint":"pass fewer references per call","message":"the request is over 4096 bytes in total"},"ok":false})j"}},
      {"", {}},                   // closed before the last line: nothing runs, nothing is said
      {"{\"refs\":[\"a\"]", {}},  // cut off in the middle of a line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.continuation);
    EXPECT_EQ(round_trip(server, cmd_line("search", "sounds", ",\"more\":true") + c.continuation), c.replies);
  }
  // Silence after the first line: dropped after the wait, without a reply.
  EXPECT_EQ(round_trip(server, cmd_line("search", "sounds", ",\"more\":true"), false), std::vector<std::string>{});
}

// The connection's own log lines carry the serving target, including the
// debug line of an empty connection and both continuation outcomes.
TEST(CliServer, ConnectionLinesAreLoggedUnderTheServingTarget) {
  ServeLimits limits;
  limits.line_wait = 300ms;
  TestServer server(stub_commands(), limits);
  orvane::testing::LogCapture log("debug");
  // In order, the expected texts say: closed an empty connection; refused because a continuation
  // line of references cannot be accepted (nothing is run); the connection ended before the
  // continuation lines were read (nothing is run). The part before the text is the log target, so
  // moving or renaming it breaks this comparison.
  const std::pair<std::string, const char*> cases[] = {
      {"", "orvane::scratch_cli::serve: CLI: 空の接続を閉じました"},
      {cmd_line("search", "sounds", ",\"more\":true") + "{\"refs\":[],\"more\":false,\"extra\":1}\n",
       "orvane::scratch_cli::serve: CLI: 参照の続き行を受け付けられないため断りました (何も実行しません)"},
      {cmd_line("search", "sounds", ",\"more\":true"),
       "orvane::scratch_cli::serve: CLI: 参照の続き行を読み終える前に接続が切れました (何も実行しません)"},
  };
  for (const auto& [sent, line] : cases) {
    SCOPED_TRACE(line);
    (void)round_trip(server, sent);
    // The client can see its connection end before the server has written the log line, so the
    // check polls. It asks for exactly one occurrence, which also catches a line logged twice.
    EXPECT_TRUE(orvane::testing::eventually([&] { return log.count(line) == 1; })) << log.text();
  }
}

// A request's size is the bytes it sent; the memory its references take once
// read counts against what the server holds for every connection.
TEST(CliServer, RequestsCountTheirBytesAndTheServerItsMemory) {
  // One continuation line of 20,000 empty references: about 60 KB on the wire,
  // over 600 KB once read.
  std::string many = "[[";
  // The first reference takes 2 bytes and each further one 3 with its comma, 59,999 in all. With
  // the brackets and the closing flag the line comes to 60,010 bytes, which still fits the line
  // limit.
  for (int i = 0; i < 20000; ++i) many += i ? ",\"\"" : "\"\"";
  many += "],false]\n";
  ASSERT_LT(many.size(), 65536u);
  struct Case {
    const char* name;
    std::size_t request_bytes, buffered_bytes;
    std::string reply;
  };
  // The first row passes with a request limit of 200,000 although its references take over 600,000
  // bytes once read, since only the 60,010 bytes and the first line are counted against it. The
  // third row reverses this: a huge request limit, but a server budget of 200,000 that the
  // references overrun in memory, answered as busy and not as a bad request.
  const Case cases[] = {
      {"over the request's budget in memory only", 200000, 268435456, R"j({"count":20000,"end":true,"next_cursor":"x"})j"},
      {"over the request's budget on the wire", 50000, 268435456,
       R"j({"api_version":1,"error":{"code":"badArgs","hint":"pass fewer references per call","message":"the request is over 50000 bytes in total"},"ok":false})j"},
      {"over the server's budget", 67108864, 200000,
       R"j({"api_version":1,"error":{"code":"busy","hint":"wait a moment, then run the command again","message":"the program is holding too many large requests"},"ok":false})j"},
      {"within both", 4000000, 4000000, R"j({"count":20000,"end":true,"next_cursor":"x"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServeLimits limits;
    limits.request_bytes = c.request_bytes;
    limits.buffered_bytes = c.buffered_bytes;
    // A fresh server for each row keeps the memory held for one request out of the next row's
    // budget.
    TestServer server(stub_commands(), limits);
    auto replies = round_trip(server, cmd_line("search", "sounds", ",\"more\":true") + many);
    ASSERT_FALSE(replies.empty());
    // The list may arrive in several frames; the last line is the one that carries the total or
    // the error.
    EXPECT_EQ(replies.back(), c.reply);
  }
}

// At the real limits: a request of exactly 67,108,864 bytes reaches its
// command, one byte more is refused at the line that crosses it.
TEST(CliServer, SixtyFourMebibytesOfRequestAndNotOneByteMore) {
  const std::string first = cmd_line("get", "status", ",\"more\":true");
  // Builds a request of exactly the given number of bytes, first line and line feeds included, so
  // that the limit can be tested to the byte.
  auto request_of = [&](std::size_t total) {
    std::string text = first;
    text.reserve(total);
    // Continuation lines of one long reference each: [["…"],true] and a line feed.
    while (total - text.size() > 60000 + 13) text += "[[\"" + std::string(60000 - 12, 'r') + "\"],true]\n";
    // A line has 13 bytes around its reference when it ends in false, and 12 when it ends in true,
    // so every full line above is exactly 60,000 bytes. The loop goes on only while more than
    // 60,013 bytes remain, which leaves at least 14 for this line. The subtraction therefore
    // cannot wrap around, and the line stays within the limit for a single line.
    text += "[[\"" + std::string(total - text.size() - 13, 'r') + "\"],false]\n";
    EXPECT_EQ(text.size(), total);
    return text;
  };
  // Default limits on purpose: the expected number below, 64 times 1,048,576, has to follow if the
  // default is changed.
  TestServer server(stub_commands(), ServeLimits{});
  auto at_limit = round_trip(server, request_of(67108864));
  ASSERT_EQ(at_limit.size(), 1u);
  // This refusal is the sign of success, because the argument count is checked after the complete
  // request has been read.
  EXPECT_NE(at_limit[0].find("get status: wrong number of arguments"), std::string::npos) << "it reached the table check";
  EXPECT_EQ(round_trip(server, request_of(67108865)),
            std::vector<std::string>{R"j({"api_version":1,"error":{"code":"badArgs","hint":"pass fewer references per call","message":"the request is over 67108864 bytes in total"},"ok":false})j"});
}

TEST(CliServer, IdleConnectionsLockNoCommandOut) {
  TestServer server(stub_commands());
  // The vector keeps the connections open until the test ends; letting them go out of scope would
  // close them and remove the load.
  std::vector<platform::SocketConnection> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(server.connect());
    // Half of the peers send nothing and half stop in mid-line, so both kinds of waiting are
    // present while the command below is served.
    if (i % 2 == 0) {
      ASSERT_TRUE(idle.back().write_all("{"));  // half a line, and silence
    }
  }
  auto c = server.connect();
  ASSERT_TRUE(c.write_all(cmd_line("get", "status")));
  c.shutdown_write();
  // Generous: fails only when the command is held out or hangs.
  auto lines = testing::read_all_lines(c, std::chrono::seconds(20));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("\"ok\":true"), std::string::npos) << lines[0];
}

TEST(CliServer, SilentPeerIsDisconnected) {
  ServeLimits limits;
  limits.line_wait = 200ms;
  TestServer server(stub_commands(), limits);
  // Nothing is written and the sending side stays open, so the read below can end only because the
  // server closes the connection.
  auto c = server.connect();
  EXPECT_EQ(testing::read_all_lines(c), std::vector<std::string>{}) << "closed without a reply";
}

TEST(CliServer, ClosingFramesOfACommand) {
  // Each command ends in a different way: without any reply, with an exception, with an error
  // after list items, and with a second single reply.
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "status", [](const CmdRequest&, CmdReply&) -> Result<void, CmdError> { return {}; });
  // The exception must not escape into the server; its text is passed on after "internal error: ".
  h->add_read_only("get", "playing", [](const CmdRequest&, CmdReply&) -> Result<void, CmdError> {
    throw std::runtime_error("boom");
  });
  // Items still held when the command fails are sent before the error. That error frame has no
  // api_version or ok member, as the list has already begun and the reader is past the point where
  // those are expected.
  h->add_read_only("get", "tags", [](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    (void)reply.push_list_item(1);
    (void)reply.push_list_item(2);
    CmdError e = CmdError::make("badArgs", "bad tag");
    e.details = SortedJson{{"at", 2}};
    return unexpected(e);
  });
  // The first single reply stands. The second attempt must not put another line on the wire, even
  // though its result is what the command returns.
  h->add_read_only("get", "ucs", [](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    (void)reply.send_single_reply(nullptr);
    return reply.send_single_reply(1);
  });
  TestServer server(h);
  struct Case {
    std::string target;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"status", {R"j({"api_version":1,"error":{"code":"internal","hint":null,"message":"the command produced no reply"},"ok":false})j"}},
      {"playing", {R"j({"api_version":1,"error":{"code":"internal","hint":null,"message":"internal error: boom"},"ok":false})j"}},
      {"tags", {R"j({"seq":0,"items":[1,2]})j", R"j({"error":{"code":"badArgs","details":{"at":2},"hint":null,"message":"bad tag"}})j"}},
      {"ucs", {R"j({"api_version":1,"ok":true,"result":null})j"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto line = "{\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\",\"target\":\"" + c.target + "\"}\n";
    EXPECT_EQ(round_trip(server, line), c.replies);
  }
}

TEST(CliServer, LongListsAreSplitIntoFramesWithinTheBudget) {
  // Five equal items arriving in three frames means two, two and one: a third item of 400,000
  // bytes would push a frame over the budget.
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "tags", [](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    std::string big(400000, 'x');
    for (int i = 0; i < 5; ++i)
      if (auto p = reply.push_list_item(big); !p) return p;
    // The text alone is as long as the whole budget, so with its quotes and the frame around it no
    // frame can hold it. It is refused, and the items before it are still delivered.
    return reply.push_list_item(std::string(kFrameBudget, 'y'));
  });
  TestServer server(h);
  auto replies = round_trip(server, "{\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\",\"target\":\"tags\"}\n");
  ASSERT_EQ(replies.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(replies[i].rfind("{\"seq\":" + std::to_string(i) + ",", 0), 0u);
    // The added 1 is the line feed, which was stripped on reading but counts towards the budget.
    EXPECT_LE(replies[i].size() + 1, kFrameBudget);
  }
  EXPECT_NE(replies[3].find("\"code\":\"itemTooLarge\""), std::string::npos);
}

TEST(CliServer, HeartbeatsCarryTheProgressRecord) {
  std::promise<void> seen;
  // The handler captures a copy of this future, and a shared one can be copied where a plain one
  // cannot.
  auto seen_future = seen.get_future().share();
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "status", [seen_future](const CmdRequest&, CmdReply& reply) {
    // The record brings its own "heartbeat" member set to false to show that the server's true
    // overrides it, so a command cannot disguise a heartbeat as something else.
    reply.sink().set_progress({{"stage", "compressing"}, {"bytes", 10}, {"total", 20}, {"item", "a"}, {"heartbeat", false}});
    // The command stays busy until the test has read a heartbeat. The time limit keeps a failing
    // test from hanging when that signal does not come.
    seen_future.wait_for(20s);
    return reply.send_single_reply("done");
  });
  ServeLimits limits;
  limits.heartbeat = 30ms;
  TestServer server(h, limits);
  auto c = server.connect();
  ASSERT_TRUE(c.write_all(cmd_line("get", "status")));
  auto hb = c.read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s);
  ASSERT_EQ(hb.status, platform::LineStatus::Line);
  EXPECT_EQ(hb.text, R"j({"bytes":10,"heartbeat":true,"item":"a","stage":"compressing","total":20})j");
  seen.set_value();
  // More heartbeats may have been written before the command woke up, so only the last line is
  // compared.
  auto rest = testing::read_all_lines(c);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), R"j({"api_version":1,"ok":true,"result":"done"})j");
}

TEST(CliServer, HeartbeatStepsOnAnInjectedClock) {
  using Kind = HeartbeatStep::Kind;
  // Times are built by hand from a fixed start, so the decision is tested without sleeping and
  // without depending on how busy the machine is.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const auto interval = std::chrono::seconds(5);
  auto at = [&](std::chrono::milliseconds after, bool ticked) { return heartbeat_step(t0 + after, t0, interval, ticked); };
  // One millisecond before the 5 second interval is up, the answer is to wait for exactly that
  // remainder.
  EXPECT_EQ(at(4999ms, true).kind, Kind::Wait);
  EXPECT_EQ(at(4999ms, true).wait, 1ms);
  EXPECT_EQ(at(5000ms, false).kind, Kind::Restart) << "silence without a tick writes nothing";
  EXPECT_EQ(at(5000ms, true).kind, Kind::Send);
  // Being late by more than two intervals still asks for a send in a single step.
  EXPECT_EQ(at(12000ms, true).kind, Kind::Send);
  // Without the floor at zero elapsed time the wait would come out as 6 seconds, longer than the
  // interval itself.
  auto backwards = heartbeat_step(t0 - 1s, t0, interval, true);
  EXPECT_EQ(backwards.kind, Kind::Wait) << "a clock read before the last write counts as no time";
  EXPECT_EQ(backwards.wait, interval);
}

TEST(CliServer, NoHeartbeatWithoutATick) {
  std::vector<std::string> written;
  std::mutex mutex;
  // Stands in for the socket. The lock is needed because heartbeats are written while the test's
  // own thread sleeps or polls.
  auto keep = [&](std::string_view bytes) -> Result<void, std::string> {
    std::lock_guard lock(mutex);
    written.emplace_back(bytes);
    return {};
  };
  {
    // The inner scope ends the sink before the list is read without the lock below.
    FrameSink sink(keep, 5ms);
    std::this_thread::sleep_for(100ms);  // twenty silent intervals
  }
  EXPECT_TRUE(written.empty());
  {
    FrameSink sink(keep, 5ms);
    // Declared after the sink, so it is destroyed first and does not outlive the flag it sets.
    HeartbeatTicker ticker(sink.tick_flag());
    // Polls for up to about two seconds and stops at the first heartbeat. The loop itself does not
    // fail; the check after the scope does.
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard lock(mutex);
        if (!written.empty()) break;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  ASSERT_FALSE(written.empty()) << "a running ticker makes the silence speak";
  // With no progress record set, the frame holds nothing but its mark.
  EXPECT_EQ(written[0], "{\"heartbeat\":true}\n");
}

TEST(CliServer, TheTickerLoopTicksUntilStopped) {
  BoundedChannel<HeartbeatStop> early(1);
  std::atomic<bool> tick{false};
  // The stop is queued before the loop starts, which the channel's capacity of 1 allows. The call
  // below runs on this thread and so returns at once instead of after 10 seconds.
  ASSERT_TRUE(early.send({}));
  heartbeat_wait_loop(early, std::chrono::seconds(10), tick);
  EXPECT_FALSE(tick.load()) << "a stop before the first interval never ticks";

  BoundedChannel<HeartbeatStop> stop(1);
  std::thread ticker([&] { heartbeat_wait_loop(stop, std::chrono::milliseconds(1), tick); });
  // Three rounds show that the loop keeps ticking after the flag has been cleared. A tick that
  // falls between the read and the clear is lost, but the next one follows a millisecond later.
  for (int seen = 0; seen < 3; ++seen) {
    while (!tick.load()) std::this_thread::yield();
    tick.store(false);  // the reader clears it; the loop sets it again
  }
  // Closing the channel has to end the loop just as a sent stop does, otherwise the join below
  // would not return.
  stop.close();
  ticker.join();
}

TEST(CliServer, EightStreamingSlots) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> running{0};
  auto h = std::make_shared<RequestHandler>();
  // The handler refers to locals of this test, which are declared before the server and so outlive
  // it. It blocks before its first item, which shows that a slot is held from the start of the
  // command and not from the first frame.
  h->add_read_only("get", "tags", [&](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    ++running;
    std::unique_lock lock(mutex);
    // The wait gives up the mutex while blocked, so all eight handlers can be inside it together.
    // If the release does not come, they go on after 20 seconds and the test fails instead of
    // hanging.
    cv.wait_for(lock, 20s, [&] { return release; });
    return reply.push_list_item(1);
  });
  h->add_read_only("get", "status", [](const CmdRequest&, CmdReply& reply) { return reply.send_single_reply(1); });
  TestServer server(h);
  const auto list = cmd_line("get", "tags");
  std::vector<platform::SocketConnection> holders;
  for (int i = 0; i < 8; ++i) {
    holders.push_back(server.connect());
    ASSERT_TRUE(holders.back().write_all(list));
  }
  // A written request is not yet a running command. The ninth list may be sent only when all eight
  // are known to hold their slots, or it could take one of them.
  for (int i = 0; i < 20000 && running.load() < 8; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(running.load(), 8);
  EXPECT_EQ(round_trip(server, list),
            std::vector<std::string>{R"j({"api_version":1,"error":{"code":"busy","hint":"wait a moment, then run the command again","message":"8 long lists are already being sent"},"ok":false})j"});
  EXPECT_EQ(round_trip(server, cmd_line("get", "status")), std::vector<std::string>{R"j({"api_version":1,"ok":true,"result":1})j"})
      << "a command that is not a list needs no slot";
  {
    // The flag changes under the same mutex the handlers wait with, so none of them can miss the
    // wake-up between its check and its sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  // Two lines each: the frame with the one item and the closing record.
  for (auto& c : holders) EXPECT_EQ(testing::read_all_lines(c).size(), 2u);
  // A reader can see the end of its list slightly before the server gives the slot back, so the
  // count is polled before it is checked.
  for (int i = 0; i < 20000 && server.server->slots_in_use_for_tests() > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(server.server->slots_in_use_for_tests(), 0u);
}

TEST(CliServer, AReaderThatStopsReadingReleasesItsSlot) {
  std::atomic<bool> gave_up{false};
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "tags", [&](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    const std::string big(60000, 'x');
    // Up to 6 GB in total, far more than socket buffers take in, so the writes must block once the
    // peer does not read.
    for (int i = 0; i < 100000; ++i)
      if (auto p = reply.push_list_item(big); !p) {
        // The flag goes up only for the "disconnected" code; a push that fails for another reason
        // leaves it down and the test fails.
        gave_up = p.error().code == "disconnected";
        return p;
      }
    return {};
  });
  ServeLimits limits;
  // How long a blocked write may last before the reader is given up, shortened so that the test
  // ends soon.
  limits.stall = std::chrono::milliseconds(200);
  TestServer server(h, limits);
  auto c = server.connect();
  ASSERT_TRUE(c.write_all(cmd_line("get", "tags")));  // and never read
  // Both effects are awaited together, because the slot is freed only some time after the command
  // has seen the error.
  for (int i = 0; i < 20000 && !(gave_up && server.server->slots_in_use_for_tests() == 0); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(gave_up) << "the command learns that its reader is gone";
  EXPECT_EQ(server.server->slots_in_use_for_tests(), 0u);
}

// Peers that never finish a line hold no command out (their wait is bounded
// by line_wait); past the cap of such waiting connections the next is turned away.
TEST(CliServer, ConnectionsBeyondTheCapAreTurnedAway) {
  ServeLimits limits;
  limits.max_waiting = 2;
  TestServer server(stub_commands(), limits);
  auto a = server.connect();
  auto b = server.connect();
  ASSERT_TRUE(a.write_all("{"));  // both stay open, waiting for a whole line
  ASSERT_TRUE(b.write_all("{"));
  // An attempt that ends without any line proves nothing, so another connection is tried. The
  // first answer decides the test, and it has to be the busy error.
  for (int i = 0; i < 2000; ++i) {
    auto c = server.connect();
    auto lines = testing::read_all_lines(c);
    if (!lines.empty()) {
      EXPECT_NE(lines[0].find("\"code\":\"busy\""), std::string::npos);
      return;
    }
    std::this_thread::sleep_for(1ms);  // the two holders are not counted yet
  }
  FAIL() << "a third connection was served";
}

TEST(CliServer, PeerOfAnotherUserIsRefused) {
  // Switching to another user needs root, so an ordinary run reports this test as skipped and does
  // not cover the peer check.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TestServer server(stub_commands());
  // Open the way to the socket for everyone: only the peer check stands.
  std::filesystem::permissions(server.runtime.dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(server.socket_path().parent_path(), std::filesystem::perms::all);
  ::chmod(server.socket_path().c_str(), 0777);
  // The client runs as a separate process because its user is what the server checks. The request
  // goes through the shell in single quotes, which works because the frame contains none, and its
  // line feed is cut off first.
  auto run_as = [&](bool nobody) {
    std::string cmd = std::string(nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + CLI_RAW_CLIENT +
                      " " + server.socket_path().string() + " '" + cmd_line("get", "status").substr(0, cmd_line("get", "status").size() - 1) + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  };
  // The control case: with the same permissions and the same client, the refusal below can come
  // only from the change of user.
  EXPECT_NE(run_as(false).find("\"ok\":true"), std::string::npos) << "the same user is served";
  EXPECT_EQ(run_as(true), "<closed>\n") << "another user gets nothing";
}

// A long export: each item goes out when it is done, not when a megabyte of
// them is held; a reader that asks it to stop while reading on gets the end.
TEST(CliServer, ALongListSendsEachItemAndStopsWhenTheReaderAsks) {
  auto h = std::make_shared<RequestHandler>();
  // The command does not finish by itself after its one item; it stays alive until the reader asks
  // it to stop, so the test can look at the first frame while the command is still running.
  h->add_read_only("export", "files", [](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    std::uint64_t written = 0;
    const auto give_up = std::chrono::steady_clock::now() + 20s;  // only a broken test waits this long
    while (!reply.sink().reader_gone() && std::chrono::steady_clock::now() < give_up) {
      if (written < 1) {
        if (auto pushed = reply.push_list_item({{"dest", "/out/1.wav"}}); !pushed) return pushed;
        // Without the flush the small item would stay in the unfinished frame and the read in the
        // test would find nothing until the command ended.
        if (auto flushed = reply.flush_list_frame(); !flushed) return flushed;
        ++written;
      }
      std::this_thread::sleep_for(1ms);
    }
    // The same query that ended the loop fills in the record, so running into the time limit would
    // report false and fail the last check. The record can still be sent, since a reader that
    // cancels goes on reading.
    reply.send_end_meta({{"cancelled", reply.sink().reader_gone()}});
    return {};
  });
  TestServer server(h);
  auto c = server.connect();
  ASSERT_TRUE(c.write_all(cmd_line("export", "files")));
  // Reads a single line while the list is still open; waiting for all lines here would block until
  // the command gave up.
  auto first = c.read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s);
  ASSERT_EQ(first.status, platform::LineStatus::Line);
  EXPECT_EQ(first.text, R"({"seq":0,"items":[{"dest":"/out/1.wav"}]})");
  // Anything else the reader sends is no request to stop.
  ASSERT_TRUE(c.write_all("{\"cancel\":false}\nnot json\n"));
  ASSERT_TRUE(c.write_all("{\"cancel\":true}\n"));
  auto rest = testing::read_all_lines(c);
  ASSERT_FALSE(rest.empty());
  // The count covers the item that was already sent, so a cancelled list still tells its reader
  // how much was done.
  EXPECT_EQ(rest.back(), R"({"cancelled":true,"count":1,"end":true})");
}

}  // namespace
}  // namespace orvane::cli

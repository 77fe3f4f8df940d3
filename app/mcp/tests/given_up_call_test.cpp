// A changing call its caller gives up, over a real socket: a cancel the
// client sends while the call runs is seen by the call when it looks, as is
// the client going away; the cancelled call gets no answer, and the client's
// next reply to a tool call, on this connection or a later one of the same
// client, tells how it ended. Another client is never told.
// The body of the test's own changing tool plays the client's part at a known
// point, so nothing waits on time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "base/strict_json.h"
#include "listed_catalog.h"
#include "mcp/connection.h"
#include "mcp/control.h"
#include "mcp/handler.h"
#include "mcp/request_parse.h"
#include "platform/local_socket.h"
#include "test_support/temp_dir.h"

namespace orvane::mcp {
namespace {

using namespace std::chrono_literals;
using Json = json::Json;

constexpr auto kGenerous = 20s;
constexpr std::string_view kTool = "orvane_test_change";

class GivenUpCall : public ::testing::Test {
 protected:
  void SetUp() override {
    deps_ = std::make_shared<McpDeps>();
    deps_->data_folder = data_.path();
    auto catalog = std::make_shared<Catalog>(*listed_catalog());
    // A change that runs the test's step for the client, then says whether
    // it saw its caller give up, and lands.
    // Each landing becomes the undo step, as a journalled change does.
    deps_->undo_step = [this] { return std::optional<std::uint64_t>(undo_step_.load()); };
    CatalogTool tool{std::string(kTool), "test", shared_empty_schema(), ToolClass::Changing,
                     [this](McpHandler& handler, const Json*) {
                       return run_in_frame(handler.deps(), kTool, ToolClass::Changing, [&]() -> BodyOutcome {
                         if (while_running_) while_running_();
                         ++undo_step_;
                         Json reply = {{"changed", 7}, {"saw_stop", handler.stop_requested()}};
                         saw_stop_.set_value(reply["saw_stop"].get<bool>());
                         return BodyReply{reply, "changed=7"};
                       });
                     }};
    catalog->emplace(tool.name, std::move(tool));
    deps_->catalog = std::move(catalog);
    control_ = std::make_unique<McpControl>(deps_, sockets_.path(), SessionTimeouts{2s, 2s, KeepaliveSettings{}});
    ASSERT_TRUE(control_->start());
    endpoint_ = *control_->live_endpoint_for_tests();
  }
  void TearDown() override { control_->stop(); }

  // Sessions of one name are one client reconnecting, as the bridge does;
  // another name is another assistant.
  platform::SocketConnection session(std::string_view client = "test") {
    auto c = platform::connect_socket(endpoint_.pipe);
    EXPECT_TRUE(c) << (c ? "" : c.error());
    Json init = {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                 {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                             {"clientInfo", {{"name", client}, {"version", "1"}}}}}};
    EXPECT_TRUE(c->write_all(endpoint_.token + "\n" + init.dump() + "\n"));
    EXPECT_TRUE(next_reply(*c).contains("result"));
    return std::move(*c);
  }
  static std::string call_line(int id, std::string_view tool) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", Json::object()}}}}
               .dump() +
           "\n";
  }
  static std::string ping_line(int id) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump() + "\n";
  }
  static std::string cancel_line(int id) {
    return Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}}.dump() +
           "\n";
  }
  static Json next_reply(platform::SocketConnection& c) {
    auto r = c.read_line_until(1 << 20, std::chrono::steady_clock::now() + kGenerous);
    EXPECT_EQ(r.status, platform::LineStatus::Line);
    return r.status == platform::LineStatus::Line ? Json::parse(r.text) : Json();
  }
  std::uint32_t live() {
    return deps_->monitor->with([](MonitorState& s) { return s.live_connections; });
  }

  testing::TempDir data_, sockets_;
  std::shared_ptr<McpDeps> deps_;
  std::unique_ptr<McpControl> control_;
  EndpointFile endpoint_;
  std::function<void()> while_running_;
  std::promise<bool> saw_stop_;
  std::atomic<std::uint64_t> undo_step_{1};
};

constexpr std::string_view kApplied = ") was given up (cancelled, or its connection was lost) after it could no longer be "
                                      "stopped, and it WAS APPLIED. Its result: {\"changed\":7,\"saw_stop\":";

// A client that sent its batch and half-closed (it still reads) is not gone:
// the call runs to its end and its answer is written, whether the end of
// input came while the call ran or with the request itself.
TEST_F(GivenUpCall, AClientThatOnlyEndsItsInputStillGetsTheAnswer) {
  for (bool during_the_call : {true, false}) {
    SCOPED_TRACE(during_the_call ? "ended while the call runs" : "ended with the request");
    saw_stop_ = {};
    auto c = session();
    while_running_ = [&] {
      if (during_the_call) c.shutdown_write();
    };
    ASSERT_TRUE(c.write_all(call_line(5, kTool)));
    if (!during_the_call) c.shutdown_write();
    EXPECT_FALSE(saw_stop_.get_future().get()) << "the end of input gave the call up";
    Json answer = next_reply(c);
    EXPECT_EQ(answer["id"], 5);
    EXPECT_EQ(answer["result"]["content"].size(), 1u) << answer.dump();
    EXPECT_EQ(c.read_line_until(1 << 20, std::chrono::steady_clock::now() + kGenerous).status,
              platform::LineStatus::Eof)
        << "then the session ends";
  }
}

TEST_F(GivenUpCall, ACancelWhileItRunsIsSeenAndTheNextReplyTellsItWasApplied) {
  auto c = session();
  while_running_ = [&] { ASSERT_TRUE(c.write_all(cancel_line(5))); };
  ASSERT_TRUE(c.write_all(call_line(5, kTool) + call_line(6, "orvane_ping")));
  EXPECT_TRUE(saw_stop_.get_future().get());
  Json next = next_reply(c);
  EXPECT_EQ(next["id"], 6) << "the cancelled call gets no answer: " << next.dump();
  const Json& content = next["result"]["content"];
  ASSERT_EQ(content.size(), 2u) << next.dump();
  EXPECT_EQ(content[1]["text"], "Notice: your earlier call orvane_test_change (request id 5" + std::string(kApplied) +
                                    "true} (orvane_undo takes it back while it is the last change)");
  ASSERT_TRUE(c.write_all(call_line(7, "orvane_ping")));
  EXPECT_EQ(next_reply(c)["result"]["content"].size(), 1u) << "told once";
}

// The notice rides on the next reply; when that reply's own change took the
// undo step, undo no longer reaches the change it tells of, and it says so.
TEST_F(GivenUpCall, TheNoticeOnALaterChangeSaysUndoNoLongerReachesIt) {
  auto c = session();
  while_running_ = [&] { ASSERT_TRUE(c.write_all(cancel_line(5))); };
  ASSERT_TRUE(c.write_all(call_line(5, kTool)));
  EXPECT_TRUE(saw_stop_.get_future().get());
  saw_stop_ = {};
  while_running_ = nullptr;
  ASSERT_TRUE(c.write_all(call_line(6, kTool)));
  Json next = next_reply(c);
  EXPECT_EQ(next["id"], 6) << next.dump();
  const Json& content = next["result"]["content"];
  ASSERT_EQ(content.size(), 2u) << next.dump();
  EXPECT_EQ(content[1]["text"],
            "Notice: your earlier call orvane_test_change (request id 5" + std::string(kApplied) +
                "true} (orvane_undo no longer takes it back: it was undone, or a later change "
                "took its place)");
}

TEST_F(GivenUpCall, ACancelThatCrossesTheAnswerStillTellsTheAssistant) {
  deps_->cancel_crossing_window = std::chrono::hours(1);
  auto c = session();
  ASSERT_TRUE(c.write_all(call_line(5, kTool)));
  Json answer = next_reply(c);
  EXPECT_EQ(answer["id"], 5);
  EXPECT_FALSE(saw_stop_.get_future().get());
  // The client timed out just as the answer came, and drops it; or it had
  // read the answer already, which the notice cannot tell, so it says so.
  ASSERT_TRUE(c.write_all(cancel_line(5) + call_line(6, "orvane_ping")));
  Json next = next_reply(c);
  ASSERT_EQ(next["result"]["content"].size(), 2u) << next.dump();
  EXPECT_EQ(next["result"]["content"][1]["text"],
            "Notice: your earlier call orvane_test_change (request id 5" + std::string(kApplied) +
                "false} (orvane_undo takes it back while it is the last change). Its answer had already been sent "
                "when the cancel came, so it may already have been delivered: if you already had its answer, ignore "
                "this");
}

// The bridge killed mid-call: the call sees its client gone, and the next
// connection's first tool reply tells of it.
TEST_F(GivenUpCall, AClientGoneWhileItRunsIsToldOnTheNextConnection) {
  auto c = session();
  while_running_ = [&] { c.shutdown_both(); };
  ASSERT_TRUE(c.write_all(call_line(5, kTool)));
  EXPECT_TRUE(saw_stop_.get_future().get());
  // The first session ends once the call's outcome is kept.
  for (int i = 0; i < 2000 && live() > 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(live(), 0u);
  auto other = session("other");
  ASSERT_TRUE(other.write_all(call_line(1, "orvane_ping")));
  EXPECT_EQ(next_reply(other)["result"]["content"].size(), 1u) << "another client is not told";
  auto later = session();
  ASSERT_TRUE(later.write_all(call_line(1, "orvane_ping")));
  Json next = next_reply(later);
  ASSERT_EQ(next["result"]["content"].size(), 2u) << next.dump();
  EXPECT_EQ(next["result"]["content"][1]["text"], "Notice: your earlier call orvane_test_change (request id 5" +
                                                      std::string(kApplied) +
                                                      "true} (orvane_undo takes it back while it is the last change)");
}

// A cancel the client sends while its call runs tells that client, on its
// next tool reply, and no other.
TEST_F(GivenUpCall, ACancelThatCrossesTheRunningCallTellsItsOwnClientOnly) {
  auto a = session("a");
  auto b = session("b");
  while_running_ = [&] { ASSERT_TRUE(a.write_all(cancel_line(5))); };
  // The plain ping is answered once the cancelled call has ended.
  ASSERT_TRUE(a.write_all(call_line(5, kTool) + ping_line(6)));
  EXPECT_TRUE(saw_stop_.get_future().get());
  EXPECT_EQ(next_reply(a)["id"], 6);
  ASSERT_TRUE(b.write_all(call_line(1, "orvane_ping")));
  Json to_b = next_reply(b);
  EXPECT_EQ(to_b["result"]["content"].size(), 1u) << "b made no such call: " << to_b.dump();
  ASSERT_TRUE(a.write_all(call_line(7, "orvane_ping")));
  Json to_a = next_reply(a);
  ASSERT_EQ(to_a["result"]["content"].size(), 2u) << to_a.dump();
  EXPECT_EQ(to_a["result"]["content"][1]["text"], "Notice: your earlier call orvane_test_change (request id 5" +
                                                      std::string(kApplied) +
                                                      "true} (orvane_undo takes it back while it is the last change)");
}

// Clients send a cancel of a request whose answer they already had, long
// after it: a notice then would be false, and invites undoing what the
// assistant meant to do. Neither the caller nor another client hears of it.
TEST_F(GivenUpCall, ACancelOfAnAnswerTheClientHadTellsNobody) {
  struct Case {
    const char* what;
    std::chrono::milliseconds window;
    bool spoke_since;
  };
  for (const Case& c : {Case{"the client sent another request since", std::chrono::hours(1), true},
                        Case{"the cancel came after the crossing window", std::chrono::milliseconds(0), false}}) {
    SCOPED_TRACE(c.what);
    deps_->cancel_crossing_window = c.window;
    saw_stop_ = {};
    auto a = session("a");
    auto b = session("b");
    ASSERT_TRUE(a.write_all(call_line(5, kTool)));
    EXPECT_EQ(next_reply(a)["id"], 5);
    if (c.spoke_since) {
      ASSERT_TRUE(a.write_all(ping_line(6)));
      EXPECT_EQ(next_reply(a)["id"], 6);
    }
    ASSERT_TRUE(a.write_all(cancel_line(5) + call_line(7, "orvane_ping")));
    Json to_a = next_reply(a);
    EXPECT_EQ(to_a["result"]["content"].size(), 1u) << to_a.dump();
    ASSERT_TRUE(b.write_all(call_line(1, "orvane_ping")));
    Json to_b = next_reply(b);
    EXPECT_EQ(to_b["result"]["content"].size(), 1u) << to_b.dump();
  }
}

// Whatever the client sends after the answer shows it read on, a line the
// connection refuses before any request is made of it as much as a request:
// a cancel after it comes from a client that had the answer, and tells nobody.
TEST_F(GivenUpCall, ALineRefusedUnreadAlsoShowsTheClientHadTheAnswer) {
  deps_->cancel_crossing_window = std::chrono::hours(1);
  const std::string ping = R"({"jsonrpc":"2.0","id":6,"method":"ping")";
  struct Case {
    const char* what;
    std::string line;
  };
  const Case cases[] = {
      {"not JSON", ping},
      {"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"p\xFF" "ng\"}"},
      {"nested deeper than read",
       R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(kMaxRequestNesting + 1, '[') +
           std::string(kMaxRequestNesting + 1, ']') + "}"},
      {"a key given twice", R"({"jsonrpc":"2.0","id":6,"id":6,"method":"ping"})"},
      {"longer than a line may be",
       R"({"jsonrpc":"2.0","id":6,"method":"ping","params":{"pad":")" + std::string(kMessageLineMaxBytes, 'a') + "\"}}"},
      {"not an object", "42"},
      {"a batch", "[" + ping + "}]"},
      {"a notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
      {"an answer to no request of the server's", R"({"jsonrpc":"2.0","id":"x","result":{}})"},
      {"a cancel of another request, written wrong", R"({"jsonrpc":"2.0","method":"notifications/cancelled",)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    saw_stop_ = {};
    auto a = session("a");
    ASSERT_TRUE(a.write_all(call_line(5, kTool)));
    EXPECT_EQ(next_reply(a)["id"], 5);
    ASSERT_TRUE(a.write_all(c.line + "\n" + cancel_line(5) + call_line(7, "orvane_ping")));
    // The refused line's own answer, if it gets one, comes first.
    Json to_a = next_reply(a);
    if (to_a.is_object() && to_a.contains("error")) to_a = next_reply(a);
    ASSERT_EQ(to_a["id"], 7) << to_a.dump();
    EXPECT_EQ(to_a["result"]["content"].size(), 1u) << to_a.dump();
  }
}

// The client's answer to the server's own ping is taken before any request
// handling, and still shows the client read on past the answer before it.
TEST_F(GivenUpCall, AnAnswerToTheServersPingAlsoShowsTheClientHadTheAnswer) {
  control_->stop();
  // Pinged whenever it is idle, and never given up while the test runs.
  control_ = std::make_unique<McpControl>(deps_, sockets_.path(),
                                          SessionTimeouts{2s, 2s, KeepaliveSettings{0ms, std::chrono::hours(1), 2}});
  ASSERT_TRUE(control_->start());
  endpoint_ = *control_->live_endpoint_for_tests();
  deps_->cancel_crossing_window = std::chrono::hours(1);
  auto a = session("a");
  // Replies in order, the server's pings set aside (the last one kept).
  Json ping;
  auto reply_to = [&](int id) {
    for (int lines = 0; lines < 10; ++lines) {
      Json line = next_reply(a);
      if (line.value("method", "") == "ping") ping = line;
      else if (line.contains("id") && line["id"] == id) return line;
    }
    return Json();
  };
  ASSERT_TRUE(a.write_all(call_line(5, kTool)));
  EXPECT_EQ(reply_to(5)["id"], 5);
  for (int lines = 0; lines < 3 && ping.is_null(); ++lines) ping = next_reply(a);
  ASSERT_EQ(ping.value("method", ""), "ping") << ping.dump();
  const Json pong = {{"jsonrpc", "2.0"}, {"id", ping["id"]}, {"result", Json::object()}};
  ASSERT_TRUE(a.write_all(pong.dump() + "\n" + cancel_line(5) + call_line(7, "orvane_ping")));
  Json to_a = reply_to(7);
  ASSERT_EQ(to_a["id"], 7) << to_a.dump();
  EXPECT_EQ(to_a["result"]["content"].size(), 1u) << to_a.dump();
}

// A cancel naming an earlier request does not stop the call that runs now.
TEST_F(GivenUpCall, ACancelOfAnotherRequestLeavesTheRunningCallAlone) {
  auto c = session();
  while_running_ = [&] { ASSERT_TRUE(c.write_all(cancel_line(4))); };
  ASSERT_TRUE(c.write_all(call_line(5, kTool)));
  EXPECT_FALSE(saw_stop_.get_future().get());
  Json answer = next_reply(c);
  EXPECT_EQ(answer["id"], 5) << answer.dump();
  EXPECT_EQ(answer["result"]["content"].size(), 1u) << answer.dump();
}

}  // namespace
}  // namespace orvane::mcp

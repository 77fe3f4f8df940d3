// The bridge's relay against a live server, a server that drops the
// connection mid-request, and no server at all.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listed_catalog.h"
#include "mcp/control.h"
#include "mcp/handler.h"
#include "mcp/oversized_request.h"
#include "mcp/request_parse.h"
#include "bridge_loop.h"
#include "client_output.h"
#include "line_splitter.h"
#include "relay.h"
#include "test_support/temp_dir.h"

namespace orvane::bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Short connection attempts, so an unreachable program answers quickly.
const ConnectLimits kQuick{200ms, 200ms, 20ms, 5000ms};

// Collects what the bridge writes, cut into lines; a line that is not JSON
// (a reply cut short) is kept as a discarded value.
class Captured {
 public:
  explicit Captured(bool output_fails = false) : fails_(output_fails) {}
  ClientOutput output{[this](std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (fails_) return false;
    std::size_t start = 0;
    for (std::size_t nl; (nl = bytes.find('\n', start)) != std::string_view::npos; start = nl + 1) {
      partial_.append(bytes.substr(start, nl - start));
      lines_.push_back(json::parse(partial_, nullptr, false));
      raw_.push_back(std::exchange(partial_, {}));
    }
    partial_.append(bytes.substr(start));
    changed_.notify_all();
    return true;
  }};
  // Waits (generously) until `count` lines have arrived.
  std::vector<json> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    return lines_;
  }
  std::vector<std::string> raw() {
    std::lock_guard lock(mutex_);
    return raw_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool fails_;
  std::string partial_;
  std::vector<json> lines_;
  std::vector<std::string> raw_;
};

std::string request(int id, std::string_view method, json params = json::object()) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump();
}

TEST(BridgeRelay, OfflineAnswers) {
  Captured out;
  Relay relay(out.output, [] { return std::vector<Candidate>{}; }, {}, kQuick);
  relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}) + "\r");
  relay.handle_client_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");  // dropped
  relay.handle_client_line(request(2, "ping"));
  relay.handle_client_line(request(3, "tools/list"));
  relay.handle_client_line(request(4, "tools/call", {{"name", "orvane_ping"}}));
  relay.handle_client_line(request(5, "initialize", {{"protocolVersion", "2026-07-28"}}));
  relay.handle_client_line("   ");
  relay.handle_client_line(R"({"jsonrpc":"2.0","id":"six","method":"initialize"})");
  relay.handle_client_line(request(7, "initialize", {{"protocolVersion", 3}}));
  relay.handle_client_line(R"({"jsonrpc":"2.0","id":8,"method":"initialize","params":[1]})");
  relay.handle_client_line(request(9, "Initialize"));
  auto lines = out.wait_for(9);
  ASSERT_EQ(lines.size(), 9u);
  // The client's own version comes back unchanged, "2024-11-05" when it named none.
  EXPECT_EQ(lines[0]["result"], json::parse(R"({"capabilities":{"tools":{"listChanged":true}},)"
                                            R"("protocolVersion":"2025-06-18",)"
                                            R"("serverInfo":{"name":"orvane-mcp","version":"0.7.4"}})"));
  EXPECT_EQ(lines[0]["result"]["capabilities"], mcp::server_capabilities());  // the same as live
  EXPECT_EQ(lines[4]["result"]["protocolVersion"], "2026-07-28");
  EXPECT_EQ(lines[5]["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(lines[6]["result"]["protocolVersion"], 3);
  EXPECT_EQ(lines[7]["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(lines[2]["result"]["tools"], json::array());
  // Everything but initialize and tools/list is an error: ping too, and a method in other letter case.
  for (std::size_t i : {1u, 3u, 8u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]["error"]["code"], kUnreachable);
    EXPECT_EQ(lines[i]["error"]["message"], offline_message(ConnectError::Kind::Unresolved));
  }
}

TEST(BridgeRelay, OfflineLinesAreCompactAndSortedByKey) {
  EXPECT_EQ(offline_reply("tools/list", "x", json::object(), ConnectError::unresolved()),
            R"({"id":"x","jsonrpc":"2.0","result":{"tools":[]}})");
  const std::string message = json(std::string(offline_message(ConnectError::Kind::NotEstablished))).dump();
  EXPECT_EQ(offline_reply("tools/call", 12, json::object(), ConnectError::not_established("gone")),
            R"({"error":{"code":-32001,"message":)" + message + R"(},"id":12,"jsonrpc":"2.0"})");
  EXPECT_EQ(message.find("\\u"), std::string::npos) << "written as UTF-8, not escaped";
}

TEST(BridgeRelay, TheFailureLineNamesTheReason) {
  testing::TempDir dir;
  struct Case {
    const char* what;
    std::function<std::vector<Candidate>()> discover;
    std::string line;
  };
  const Case cases[] = {
      {"no endpoint", [] { return std::vector<Candidate>{}; },
       "[orvane-mcp] 接続失敗 (endpoint 未解決 (接続先の情報が無い)); オフライン応答を返して待機します\n"},
      {"a socket that is gone",
       [&] { return std::vector<Candidate>{Candidate{(dir / "gone.sock").string(), "t", "stale", {}, {}}}; },
       "[orvane-mcp] 接続失敗 (接続先はあるが確立できず ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Captured out;
    Relay relay(out.output, c.discover, {}, kQuick);
    ::testing::internal::CaptureStderr();
    relay.handle_client_line(request(1, "tools/list"));
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.wait_for(1).size(), 1u);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
  }
  EXPECT_EQ(connect_error_text(ConnectError::not_established("No such file or directory (os error 2)")),
            "接続先はあるが確立できず (No such file or directory (os error 2))");
  EXPECT_EQ(connect_error_text(ConnectError::unresolved()), "endpoint 未解決 (接続先の情報が無い)");
}

class BridgeToServer : public ::testing::Test {
 protected:
  void SetUp() override {
    deps_ = std::make_shared<mcp::McpDeps>();
    deps_->data_folder = data_.path();
    deps_->catalog = mcp::listed_catalog();
    control_ = std::make_unique<mcp::McpControl>(deps_, sockets_.path());
    ASSERT_TRUE(control_->start());
  }
  Relay::Discover discover() {
    return [this]() -> std::vector<Candidate> {
      auto e = control_->live_endpoint_for_tests();
      if (!e) return {};
      return {Candidate{e->pipe, e->token, "test", {}, {}}};
    };
  }
  testing::TempDir data_, sockets_;
  std::shared_ptr<mcp::McpDeps> deps_;
  std::unique_ptr<mcp::McpControl> control_;
};

TEST_F(BridgeToServer, RelaysAndReconnectsToARestartedServer) {
  Captured out;
  Relay relay(out.output, discover());
  relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-03-26"}}));
  auto lines = out.wait_for(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["result"]["protocolVersion"], "2025-03-26");
  relay.handle_client_line(request(2, "tools/call", {{"name", "orvane_ping"}}));
  lines = out.wait_for(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["id"], 2);
  EXPECT_EQ(lines[1]["result"]["isError"], false);

  control_->stop();  // the program quits and comes back with a new socket and token
  ASSERT_TRUE(control_->start());
  relay.handle_client_line(request(3, "tools/list"));
  lines = out.wait_for(4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2]["method"], "notifications/tools/list_changed");  // the replayed initialize
  EXPECT_EQ(lines[3]["id"], 3);
  EXPECT_EQ(lines[3]["result"]["tools"].size(), 47u);
}

// A message the program could not take is answered by the bridge under its
// id, with nothing of it sent up, and the same connection goes on serving.
TEST_F(BridgeToServer, AnOversizedRequestIsAnsweredUnderItsIdAndTheSessionGoesOn) {
  Captured out;
  Relay relay(out.output, discover());
  relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}));
  ASSERT_EQ(out.wait_for(1).size(), 1u);
  // The id after the huge arguments, as SDK clients write it.
  std::string huge = R"({"method":"tools/call","params":{"name":"orvane_rules_update","arguments":{"content":")" +
                     std::string(mcp::kMessageLineMaxBytes, 'a') + R"("}},"jsonrpc":"2.0","id":41})";
  relay.handle_client_line(huge);
  relay.handle_client_line(request(42, "tools/call", {{"name", "orvane_ping"}}));
  auto lines = out.wait_for(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], json::parse(mcp::request_too_large_reply(json(41))));
  EXPECT_EQ(lines[1]["error"]["message"], std::string(mcp::kRequestTooLargeText));
  EXPECT_EQ(lines[2]["id"], 42) << "no reconnection, no list-changed notice in between";
  EXPECT_EQ(lines[2]["result"]["isError"], false);
  EXPECT_FALSE(std::filesystem::exists(data_ / "ai-rules.md"));
}

// A line the bridge refuses for its size is still one the client sent after
// the last answer: a cancel after it, of a call already answered, comes from a
// client that had the answer, and the program tells it nothing.
TEST_F(BridgeToServer, ALineTheBridgeRefusesStillShowsTheProgramTheClientReadOn) {
  deps_->cancel_crossing_window = std::chrono::hours(1);
  Captured out;
  Relay relay(out.output, discover());
  relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}));
  ASSERT_EQ(out.wait_for(1).size(), 1u);
  relay.handle_client_line(request(5, "tools/call", {{"name", "orvane_tag_create"}, {"arguments", json::object()}}));
  ASSERT_EQ(out.wait_for(2).size(), 2u);
  relay.handle_client_line(R"({"jsonrpc":"2.0","id":6,"method":"ping","params":{"pad":")" +
                           std::string(mcp::kMessageLineMaxBytes, 'a') + R"("}})");
  relay.handle_client_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
  relay.handle_client_line(request(7, "tools/call", {{"name", "orvane_ping"}}));
  auto lines = out.wait_for(4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2]["id"], 6);
  EXPECT_EQ(lines[3]["id"], 7);
  EXPECT_EQ(lines[3]["result"]["content"].size(), 1u) << lines[3].dump();
}

// Lines as pastes and odd clients write them, through the bridge to the
// program: white space of any kind around a message is no part of it, and a
// line that is no request the bridge knows (a stray character where the
// parser stops, a nesting past the bound) goes up as it is and is refused by
// the program. Neither side ends: the next ping is answered.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

const std::string kPing = R"({"jsonrpc":"2.0","id":11,"method":"ping"})";
const std::string kNbsp = "\xC2\xA0", kIdeographicSpace = "\xE3\x80\x80", kLineSeparator = "\xE2\x80\xA8";

struct LineCase {
  const char* what;
  std::string line;
  std::optional<json> answered_id;  // none: dropped while offline; null: refused unread with -32700
  bool refused = false;               // refused with -32700 under the id it could still read
};

std::vector<LineCase> white_space_cases() {
  return {
      {"a no-break space before", kNbsp + kPing, json(11)},
      {"a no-break space after", kPing + kNbsp, json(11)},
      {"an ideographic space before", kIdeographicSpace + kPing, json(11)},
      {"an ideographic space after", kPing + kIdeographicSpace, json(11)},
      {"a line separator before", kLineSeparator + kPing, json(11)},
      {"a line separator after", kPing + kLineSeparator, json(11)},
      {"all of them around, with ASCII space", " " + kNbsp + kLineSeparator + "\t" + kPing + kIdeographicSpace + " \r",
       json(11)},
  };
}

TEST_F(BridgeToServer, NoLineEndsTheBridgeOrTheProgramAndWhiteSpaceAroundAMessageIsTrimmed) {
  Captured out;
  Relay relay(out.output, discover());
  relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}));
  ASSERT_EQ(out.wait_for(1).size(), 1u);
  std::vector<LineCase> cases = white_space_cases();
  const std::vector<LineCase> refused = {
      {"a letter with an accent before", "\xC3\xA9" + kPing, json(nullptr)},
      {"a no-break space between members", "{\"jsonrpc\":\"2.0\"," + kNbsp + "\"id\":11,\"method\":\"ping\"}",
       json(nullptr)},
      {"a byte that is no UTF-8 inside a key", "{\"jsonrpc\":\"2.0\",\"i\xFF\":11,\"method\":\"ping\"}", json(nullptr)},
      {"a character cut inside the method", "{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"pi\xE3\x80\"}", json(11), true},
      {"an encoded surrogate in an id", "{\"jsonrpc\":\"2.0\",\"id\":\"\xED\xA0\x80\",\"method\":\"ping\"}",
       json(nullptr)},
      {"a deep id", "{\"jsonrpc\":\"2.0\",\"id\":" + nested(80000) + ",\"method\":\"ping\"}", json(nullptr)},
      {"deep params", "{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"ping\",\"params\":" + nested(100000) + "}",
       json(nullptr)},
      {"deep arguments", "{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"tools/call\",\"params\":{\"name\":\"orvane_ping\","
                         "\"arguments\":{\"a\":" + nested(100000) + "}}}",
       json(nullptr)},
  };
  cases.insert(cases.end(), refused.begin(), refused.end());
  std::size_t seen = 1;
  int next_ping = 100;
  for (const LineCase& k : cases) {
    SCOPED_TRACE(k.what);
    relay.handle_client_line(k.line);
    relay.handle_client_line(request(++next_ping, "ping"));
    seen += 2;
    auto lines = out.wait_for(seen);
    ASSERT_EQ(lines.size(), seen) << "an answer is missing";
    const json& answer = lines[seen - 2];
    EXPECT_EQ(answer["id"], *k.answered_id) << answer.dump();
    if (k.answered_id->is_null() || k.refused) EXPECT_EQ(answer["error"]["code"], -32700) << answer.dump();
    else EXPECT_EQ(answer["result"], json::object()) << answer.dump();
    EXPECT_EQ(lines[seen - 1]["id"], next_ping) << "the bridge and the program go on";
    EXPECT_TRUE(lines[seen - 1].contains("result"));
  }
}

// The same while the program is not running: a request with white space
// around it is answered -32001 under its id; a line that is no JSON the
// program reads (nested deeper than it reads, or broken) is answered -32700
// with id null, as the program answers it; and the next one is answered.
TEST(BridgeRelay, OfflineLinesWithWhiteSpaceAroundThemOrTooDeepAreAnswered) {
  Captured out;
  Relay relay(out.output, [] { return std::vector<Candidate>{}; }, {}, kQuick);
  std::vector<LineCase> cases = white_space_cases();
  const std::vector<LineCase> unread = {
      {"a deep id", "{\"jsonrpc\":\"2.0\",\"id\":" + nested(100000) + ",\"method\":\"ping\"}", json(nullptr)},
      {"a deep protocol version", "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"initialize\",\"params\":{"
                                  "\"protocolVersion\":" + nested(100000) + "}}",
       json(nullptr)},
      {"one level past the bound", "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"params\":" +
                                       nested(mcp::kMaxRequestNesting) + "}",
       json(nullptr)},
      {"a stray byte", "\xFF" + kPing, json(nullptr)},
  };
  cases.insert(cases.end(), unread.begin(), unread.end());
  std::size_t seen = 0;
  int next_ping = 100;
  for (const LineCase& k : cases) {
    SCOPED_TRACE(k.what);
    relay.handle_client_line(k.line);
    relay.handle_client_line(request(++next_ping, "ping"));
    seen += k.answered_id ? 2 : 1;
    auto lines = out.wait_for(seen);
    ASSERT_EQ(lines.size(), seen) << "an answer is missing";
    if (k.answered_id) {
      EXPECT_EQ(lines[seen - 2]["id"], *k.answered_id);
      EXPECT_EQ(lines[seen - 2]["error"]["code"], k.answered_id->is_null() ? -32700 : kUnreachable);
    }
    EXPECT_EQ(lines[seen - 1]["id"], next_ping);
    EXPECT_EQ(lines[seen - 1]["error"]["code"], kUnreachable);
  }
  // Deep enough to count, not too deep: the offline answer carries it back.
  const std::string bounded = "{\"jsonrpc\":\"2.0\",\"id\":" + nested(100) + ",\"method\":\"initialize\"}";
  relay.handle_client_line(bounded);
  auto lines = out.wait_for(seen + 1);
  ASSERT_EQ(lines.size(), seen + 1);
  EXPECT_EQ(lines[seen]["id"], json::parse(nested(100)));
}

// A line with a key given twice runs nothing and gets exactly one answer: a
// parse error under the request's id, or under null when the id itself was
// given twice; from the program, or from the bridge while it is away.
struct RepeatedKeyCase {
  const char* what;
  std::string line;
  json answered_id;
};

std::vector<RepeatedKeyCase> repeated_key_cases() {
  return {
      {"the id", R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})", json(nullptr)},
      {"the method", R"({"jsonrpc":"2.0","id":3,"method":"ping","method":"tools/list"})", json(3)},
      {"a key of the params",
       R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"orvane_ping","name":"orvane_ping"}})",
       json(4)},
  };
}

void expect_one_answer_each(const std::vector<json>& lines, std::size_t from, bool offline) {
  const auto cases = repeated_key_cases();
  ASSERT_EQ(lines.size(), from + 2 * cases.size()) << "one answer for each line, no more";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    json refused = lines[from + 2 * i];  // a copy: a missing key reads as null
    EXPECT_EQ(refused["id"], cases[i].answered_id) << refused.dump();
    EXPECT_EQ(refused["error"]["code"], -32700) << refused.dump();
    json ping = lines[from + 2 * i + 1];
    EXPECT_EQ(ping["id"], 100 + static_cast<int>(i));
    if (offline) EXPECT_EQ(ping["error"]["code"], kUnreachable) << ping.dump();
    else EXPECT_EQ(ping["result"], json::object()) << ping.dump();
  }
}

TEST_F(BridgeToServer, ALineWithARepeatedKeyGetsOneAnswer) {
  Captured out;
  {
    Relay relay(out.output, discover());
    relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}));
    ASSERT_EQ(out.wait_for(1).size(), 1u);
    int ping = 100;
    for (const auto& c : repeated_key_cases()) {
      relay.handle_client_line(c.line);
      relay.handle_client_line(request(ping++, "ping"));
    }
    out.wait_for(1 + 2 * repeated_key_cases().size());
    relay.finish();  // nothing is left waiting for an answer that cannot come
  }
  std::vector<json> lines;
  for (const std::string& raw : out.raw()) lines.push_back(json::parse(raw, nullptr, false));
  expect_one_answer_each(lines, 1, false);
}

TEST(BridgeRelay, ALineWithARepeatedKeyGetsOneAnswerWhileTheProgramIsAway) {
  Captured out;
  Relay relay(out.output, [] { return std::vector<Candidate>{}; }, {}, kQuick);
  int ping = 100;
  for (const auto& c : repeated_key_cases()) {
    relay.handle_client_line(c.line);
    relay.handle_client_line(request(ping++, "ping"));
  }
  relay.finish();
  expect_one_answer_each(out.wait_for(2 * repeated_key_cases().size()), 0, true);
}

// Without the program only the first request waits for it: a client that
// sends many at once has them all answered, and a program started after them
// is found by the next request.
TEST_F(BridgeToServer, OnceTheProgramIsFoundAwayTheRequestsAfterAreAnsweredWithoutWaiting) {
  control_->stop();
  Captured out;
  const ConnectLimits patient{2000ms, 200ms, 20ms, 5000ms};
  Relay relay(out.output, discover(), {}, patient);
  constexpr int kRequests = 100;
  std::atomic<bool> give_up{false};
  std::thread client([&] {
    for (int i = 0; i < kRequests && !give_up; ++i) relay.handle_client_line(request(i, "ping"));
  });
  auto lines = out.wait_for(kRequests);
  give_up = true;
  client.join();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRequests)) << "requests still waiting for a program";
  for (const json& line : lines) EXPECT_EQ(line["error"]["code"], kUnreachable) << line.dump();

  ASSERT_TRUE(control_->start());
  relay.handle_client_line(request(500, "ping"));
  lines = out.wait_for(kRequests + 1);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRequests + 1));
  EXPECT_EQ(lines.back()["id"], 500);
  EXPECT_EQ(lines.back()["result"], json::object()) << lines.back().dump();
}

TEST(BridgeRelayDrop, InFlightRequestsAreAnsweredWhenTheConnectionDrops) {
  testing::TempDir dir;
  auto listener = platform::SocketListener::bind(dir / "fake.sock");
  ASSERT_TRUE(listener);
  // A fake program that takes the token and two requests, then goes away unanswered.
  std::thread fake([&] {
    auto conn = listener->accept();
    if (!conn) return;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; i < 3; ++i) (void)conn->read_line_until(1 << 20, deadline);
  });
  Captured out;
  Relay relay(out.output, [&] { return std::vector<Candidate>{Candidate{(dir / "fake.sock").string(), "t", "x", {}, {}}}; });
  relay.handle_client_line(request(7, "initialize"));
  relay.handle_client_line(request(8, "tools/call", {{"name", "orvane_ping"}}));
  fake.join();
  auto lines = out.wait_for(2);
  ASSERT_EQ(lines.size(), 2u);
  std::set<json> ids;
  for (const auto& l : lines) {
    EXPECT_EQ(l["error"]["code"], kUnreachable);
    ids.insert(l["id"]);
  }
  EXPECT_EQ(ids, (std::set<json>{7, 8}));
}

// The bridge loop with a reader of a pipe in place of standard input.
// A fake program on one socket: the first connection negotiates `first`,
// answers the initialize and hangs up; every later one (a replay after a
// restart) answers the replayed initialize with `later` and then serves
// tools/call with a result. What arrives after each replayed initialize is kept.
class RestartingFake {
 public:
  RestartingFake(const std::filesystem::path& socket, std::string first, std::string later)
      : first_(std::move(first)), later_(std::move(later)) {
    auto bound = platform::SocketListener::bind(socket);
    EXPECT_TRUE(bound);
    listener_ = std::make_unique<platform::SocketListener>(std::move(*bound));
    path_ = socket;
    thread_ = std::thread([this] { serve(); });
  }
  ~RestartingFake() {
    stop_ = true;
    (void)platform::connect_socket(path_);  // wakes the accept
    thread_.join();
  }
  std::vector<std::string> after_replay() {
    std::lock_guard lock(mutex_);
    return after_replay_;
  }

 private:
  void serve() {
    for (int n = 0; !stop_; ++n) {
      auto conn = listener_->accept();
      if (!conn || stop_) return;
      auto deadline = std::chrono::steady_clock::now() + 20s;
      if (conn->read_line_until(1 << 20, deadline).status != platform::LineStatus::Line)
        continue;  // token
      while (true) {
        auto line = conn->read_line_until(1 << 20, deadline);
        if (line.status != platform::LineStatus::Line) break;
        json msg = json::parse(line.text);
        if (msg.value("method", "") == "initialize") {
          json result = {{"protocolVersion", n == 0 ? first_ : later_},
                         {"capabilities", json::object()},
                         {"serverInfo", {{"name", "fake"}, {"version", "1"}}}};
          (void)conn->write_all(
              json{{"jsonrpc", "2.0"}, {"id", msg["id"]}, {"result", result}}.dump() + "\n");
          if (n == 0) break;  // the program "quits" after the first exchange
          continue;
        }
        {
          std::lock_guard lock(mutex_);
          after_replay_.push_back(msg.value("method", ""));
        }
        if (msg.contains("id"))
          (void)conn->write_all(
              json{{"jsonrpc", "2.0"}, {"id", msg["id"]}, {"result", {{"served", true}}}}.dump() +
              "\n");
      }
    }
  }

  std::string first_, later_;
  std::filesystem::path path_;
  std::unique_ptr<platform::SocketListener> listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> after_replay_;
};

TEST(BridgeRelayReplay, ARestartedProgramMustNegotiateTheSameVersion) {
  struct Case {
    const char* name;
    const char* later;
    bool served;
  };
  const Case cases[] = {
      {"same version: the request is relayed", "2025-03-26", true},
      {"another version: the candidate fails", "2025-06-18", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    RestartingFake fake(dir / "fake.sock", "2025-03-26", c.later);
    Captured out;
    std::mutex lost_mutex;
    std::condition_variable lost_cv;
    bool lost = false;
    Relay relay(
        out.output,
        [&] {
          return std::vector<Candidate>{Candidate{(dir / "fake.sock").string(), "t", "x", {}, {}}};
        },
        [&] {
          std::lock_guard lock(lost_mutex);
          lost = true;
          lost_cv.notify_all();
        },
        kQuick);
    relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-03-26"}}));
    {
      std::unique_lock lock(lost_mutex);
      ASSERT_TRUE(lost_cv.wait_for(lock, 20s, [&] { return lost; }));
    }
    auto lines = out.wait_for(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"]["protocolVersion"], "2025-03-26");

    relay.handle_client_line(request(2, "tools/call", {{"name", "orvane_ping"}}));
    if (c.served) {
      lines = out.wait_for(3);
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[1]["method"], "notifications/tools/list_changed");
      EXPECT_EQ(lines[2]["id"], 2);
      EXPECT_EQ(lines[2]["result"]["served"], true);
      EXPECT_EQ(fake.after_replay(),
                (std::vector<std::string>{"notifications/initialized", "tools/call"}));
    } else {
      lines = out.wait_for(2);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1]["id"], 2);
      EXPECT_EQ(lines[1]["error"]["code"], kUnreachable);
      EXPECT_EQ(lines[1]["error"]["message"], offline_message(ConnectError::Kind::NotEstablished));
      EXPECT_TRUE(fake.after_replay().empty())
          << "nothing is relayed to a program that changed version";
    }
  }
}

class BridgeLoopToServer : public BridgeToServer {
 protected:
  void TearDown() override {
    if (input_[1] >= 0) ::close(input_[1]);
    if (loop_.joinable()) loop_.join();
    if (reader_.joinable()) reader_.join();
    if (input_[0] >= 0) ::close(input_[0]);
  }
  void run(Relay::Discover discover) {
    ASSERT_EQ(::pipe(input_), 0);
    relay_ = std::make_unique<Relay>(out_.output, std::move(discover), [this] { events_.connection_lost(); },
                                     ConnectLimits{3000ms, 500ms, 20ms, 10000ms});
    reader_ = std::thread([this] { read_client_lines(input_[0], events_); });
    loop_ = std::thread([this] { run_bridge_loop(*relay_, events_, 100ms); });
  }
  void send(const std::string& lines) { ASSERT_EQ(::write(input_[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size())); }

  Captured out_;
  BridgeEvents events_;
  std::unique_ptr<Relay> relay_;
  int input_[2] = {-1, -1};
  std::thread reader_, loop_;
};

TEST_F(BridgeLoopToServer, ReconnectsInTheBackgroundAndTellsTheClient) {
  run(discover());
  send(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}) + "\n");
  ASSERT_EQ(out_.wait_for(1).size(), 1u);
  control_->stop();  // the program quits ...
  ASSERT_TRUE(control_->start());  // ... and comes back with a new socket and token
  // Without a request from the client, the tick reconnects and says the tools may have changed.
  auto lines = out_.wait_for(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], json::parse(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})"));
  send(request(2, "ping") + "\n");
  lines = out_.wait_for(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["id"], 2);
  EXPECT_EQ(lines[2]["result"], json::object());
}

TEST_F(BridgeLoopToServer, NoLineIsLostWhileAConnectionIsSlow) {
  // The endpoint shows up only after the client has written far more than the queue holds.
  std::atomic<bool> published{false};
  run([this, &published]() -> std::vector<Candidate> {
    if (!published.load()) return {};
    auto e = control_->live_endpoint_for_tests();
    return {Candidate{e->pipe, e->token, "test", {}, {}}};
  });
  std::string lines = request(0, "initialize", {{"protocolVersion", "2025-06-18"}}) + "\n";
  for (int id = 1; id <= 40; ++id) lines += request(id, "ping") + "\r\n";
  std::thread writer([&] { send(lines); });  // blocks once the pipe and the queue are full
  std::this_thread::sleep_for(100ms);
  published = true;
  writer.join();
  auto got = out_.wait_for(41);
  ASSERT_EQ(got.size(), 41u);
  for (int id = 0; id <= 40; ++id) {
    EXPECT_EQ(got[static_cast<std::size_t>(id)]["id"], id);
    EXPECT_TRUE(got[static_cast<std::size_t>(id)].contains("result")) << id;
  }
}

// A program that answers initialize at once and a ping only once the bridge
// has ended its sending side, as a long call would, after `patience` in which
// it notes whether the bridge closed the socket whole (then it answers not).
class AnswersAfterTheEndOfInput {
 public:
  AnswersAfterTheEndOfInput(const std::filesystem::path& socket, std::chrono::milliseconds patience)
      : patience_(patience) {
    auto bound = platform::SocketListener::bind(socket);
    EXPECT_TRUE(bound);
    listener_ = std::make_unique<platform::SocketListener>(std::move(*bound));
    thread_ = std::thread([this] { serve(); });
  }
  ~AnswersAfterTheEndOfInput() { thread_.join(); }
  Relay::Discover discover() const {
    return [path = listener_->path()] { return std::vector<Candidate>{Candidate{path.string(), "t", "x", {}, {}}}; };
  }
  // True once the bridge's input ended and the ping waits; blocks till then.
  void wait_for_the_end_of_input() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return input_ended_; });
  }
  // Whether the bridge closed the socket whole rather than read the answer;
  // waits until the program has decided.
  bool saw_the_socket_closed_whole() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return decided_; });
    return closed_whole_;
  }

 private:
  void serve() {
    auto accepted = listener_->accept();
    if (!accepted) return;
    auto& conn = *accepted;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<json> ping;
    while (true) {
      auto line = conn.read_line_until(1 << 20, deadline);
      if (line.status != platform::LineStatus::Line) break;
      json msg = json::parse(line.text, nullptr, false);
      if (!msg.is_object() || !msg.contains("id")) continue;  // the token, notifications
      if (msg["method"] == "initialize")
        (void)conn.write_all(json{{"jsonrpc", "2.0"}, {"id", msg["id"]}, {"result", json::object()}}.dump() + "\n");
      else
        ping = msg["id"];
    }
    {
      std::lock_guard lock(mutex_);
      input_ended_ = true;
      changed_.notify_all();
    }
    // A call running on: it ends when the client is gone, or answers.
    for (auto until = std::chrono::steady_clock::now() + patience_;
         std::chrono::steady_clock::now() < until && !conn.peer_closed();)
      std::this_thread::sleep_for(10ms);
    const bool closed = conn.peer_closed();
    if (!closed && ping)
      (void)conn.write_all(json{{"jsonrpc", "2.0"}, {"id", *ping}, {"result", json::object()}}.dump() + "\n");
    {
      std::lock_guard lock(mutex_);
      closed_whole_ = closed;
      decided_ = true;
      changed_.notify_all();
    }
    conn.drain_for(20s);
  }

  std::chrono::milliseconds patience_;
  std::unique_ptr<platform::SocketListener> listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool input_ended_ = false;
  bool decided_ = false;
  bool closed_whole_ = false;
  std::thread thread_;
};

// A client that writes its requests and closes its standard input gets the
// answers to them: the bridge waits for them and writes them, then ends. One
// whose output is gone as well gets nothing waited for, and the program sees
// it gone. Either way the bridge says nothing of a lost connection: it closed
// the connection itself and will not reconnect.
TEST(BridgeEndOfInput, TheAnswersToRequestsAlreadySentAreWrittenBeforeTheBridgeEnds) {
  for (bool output_gone : {false, true}) {
    SCOPED_TRACE(output_gone ? "its output gone too" : "its output still read");
    testing::TempDir dir;
    // Long enough for the bridge to have closed the socket had it not waited;
    // for one whose output is gone, long enough to see it close it.
    AnswersAfterTheEndOfInput program(dir / "p.sock", output_gone ? 10s : 200ms);
    std::atomic<bool> hung_up{false};
    Captured captured;
    ClientOutput out([&](std::string_view bytes) { return captured.output.relay(bytes); },
                     [&] { return hung_up.load(); });
    BridgeEvents events;
    Relay relay(out, program.discover(), [&] { events.connection_lost(); }, kQuick);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    ::testing::internal::CaptureStderr();
    std::thread reader([&] { read_client_lines(input[0], events); });
    std::thread loop([&] { run_bridge_loop(relay, events, 100ms); });
    const std::string lines = request(1, "initialize") + "\n" +
                              R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + request(2, "ping") +
                              "\n";
    ASSERT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(input[1]);
    program.wait_for_the_end_of_input();
    if (output_gone) hung_up = true;
    loop.join();
    reader.join();
    ::close(input[0]);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("接続が切断されました"), std::string::npos) << err;
    EXPECT_EQ(program.saw_the_socket_closed_whole(), output_gone);
    auto got = captured.wait_for(2);
    if (output_gone) continue;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["id"], 2);
    EXPECT_EQ(got[1]["result"], json::object()) << got[1].dump();
  }
}

TEST(BridgeEventQueue, HoldsSixteenLinesAndKeepsTheirOrder) {
  BridgeEvents events;
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 40; ++i) {
      events.push_line(std::to_string(i));
      ++pushed;
    }
    events.close_input();
  });
  // The producer stops at the queue's capacity until lines are taken.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (pushed.load() < 16 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pushed.load(), 16);
  for (int i = 0; i < 40; ++i) {
    auto next = events.wait(std::nullopt);
    ASSERT_EQ(next.kind, BridgeEvents::Next::Kind::Line);
    EXPECT_EQ(next.line, std::to_string(i));
  }
  EXPECT_EQ(events.wait(std::nullopt).kind, BridgeEvents::Next::Kind::End);
  producer.join();
}


// A fake program on one connection: after the token, each message from the
// bridge gets the raw bytes `answer` returns for it; `hang_up` set by the
// answer ends the connection once they are written.
class ScriptedProgram {
 public:
  struct Answer {
    std::string bytes;
    bool hang_up = false;
  };
  ScriptedProgram(const std::filesystem::path& socket, std::function<Answer(const json&)> answer)
      : answer_(std::move(answer)) {
    auto bound = platform::SocketListener::bind(socket);
    EXPECT_TRUE(bound);
    listener_ = std::make_unique<platform::SocketListener>(std::move(*bound));
    thread_ = std::thread([this] { serve(); });
  }
  // The relay goes first and hangs up; a connection never made is woken here.
  ~ScriptedProgram() {
    stop_ = true;
    (void)platform::connect_socket(listener_->path());
    thread_.join();
  }
  Relay::Discover discover() const {
    return [path = listener_->path()] { return std::vector<Candidate>{Candidate{path.string(), "t", "x", {}, {}}}; };
  }

 private:
  void serve() {
    auto accepted = listener_->accept();
    if (!accepted || stop_) return;
    conn_ = std::make_shared<platform::SocketConnection>(std::move(*accepted));
    auto deadline = std::chrono::steady_clock::now() + 60s;
    if (conn_->read_line_until(1 << 20, deadline).status != platform::LineStatus::Line) return;  // token
    while (true) {
      auto line = conn_->read_line_until(1 << 20, deadline);
      if (line.status != platform::LineStatus::Line) {
        conn_->shutdown_both();  // as the program ends a session whose input ended
        return;
      }
      Answer a = answer_(json::parse(line.text));
      if (!a.bytes.empty() && !conn_->write_all(a.bytes)) return;
      if (a.hang_up) {
        conn_->shutdown_both();
        return;
      }
    }
  }

  std::function<Answer(const json&)> answer_;
  std::unique_ptr<platform::SocketListener> listener_;
  std::shared_ptr<platform::SocketConnection> conn_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string answer_line(const json& msg, json result) {
  return json{{"jsonrpc", "2.0"}, {"id", msg["id"]}, {"result", std::move(result)}}.dump() + "\n";
}

// Larger than any line a session reads whole: the bridge passes it on unread.
TEST(BridgeRelayPump, AReplyLargerThanALineLimitIsRelayedIntactOnTheSameConnection) {
  testing::TempDir dir;
  const std::string blob(mcp::kMessageLineMaxBytes + 4096, 'b');
  const std::string big_reply = answer_line(json{{"id", 2}}, {{"blob", blob}});
  ScriptedProgram program(dir / "p.sock", [&](const json& msg) -> ScriptedProgram::Answer {
    if (msg["id"] == 2) return {big_reply};
    return {answer_line(msg, json::object())};
  });
  Captured out;
  Relay relay(out.output, program.discover(), {}, kQuick);
  relay.handle_client_line(request(1, "initialize"));
  relay.handle_client_line(request(2, "tools/call"));
  relay.handle_client_line(request(3, "ping"));
  auto lines = out.wait_for(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1]["id"], 2);
  EXPECT_EQ(out.raw()[1] + "\n", big_reply) << "byte for byte";
  EXPECT_EQ(lines[2]["id"], 3) << "no drop, no reconnection in between";
  EXPECT_TRUE(lines[2].contains("result"));
}

// The program hangs up in the middle of a reply: what came of it is passed on,
// and the bridge's answer for the request starts a line of its own.
TEST(BridgeRelayPump, AReplyCutShortIsFollowedByTheAnswerOnAFreshLine) {
  testing::TempDir dir;
  ScriptedProgram program(dir / "p.sock", [](const json& msg) -> ScriptedProgram::Answer {
    if (msg["id"] == 2) return {R"({"jsonrpc":"2.0","id":2,"result":{"cut)", true};
    return {answer_line(msg, json::object())};
  });
  Captured out;
  Relay relay(out.output, program.discover(), {}, kQuick);
  relay.handle_client_line(request(1, "initialize"));
  relay.handle_client_line(request(2, "tools/call"));
  auto lines = out.wait_for(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(out.raw()[1], R"({"jsonrpc":"2.0","id":2,"result":{"cut)");
  EXPECT_EQ(lines[2]["id"], 2);
  EXPECT_EQ(lines[2]["error"]["code"], kUnreachable);
}

// Standard output that fails (the client has gone) ends the pump: the
// connection counts as lost and is reconnected later, not read on forever.
TEST(BridgeRelayPump, AFailedWriteToStandardOutputEndsTheConnection) {
  testing::TempDir dir;
  ScriptedProgram program(dir / "p.sock",
                          [](const json& msg) -> ScriptedProgram::Answer { return {answer_line(msg, json::object())}; });
  Captured out(/*output_fails=*/true);
  std::mutex mutex;
  std::condition_variable cv;
  bool lost = false;
  Relay relay(out.output, program.discover(),
              [&] {
                std::lock_guard lock(mutex);
                lost = true;
                cv.notify_all();
              },
              kQuick);
  ::testing::internal::CaptureStderr();
  relay.handle_client_line(request(1, "initialize"));
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 20s, [&] { return lost; }));
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[orvane-mcp] 接続が切断されました (次のリクエストで再接続を試みます)\n"), std::string::npos) << err;
  relay.connection_lost();
  EXPECT_TRUE(relay.wants_reconnect());
}

TEST(BridgeClientOutput, TheBridgesOwnMessagesNeverSplitALineOfTheProgram) {
  enum Kind { Piece, Own, Close };
  struct Step {
    Kind kind;
    std::string text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string want;
  };
  const Case cases[] = {
      {"own lines", {{Own, "A"}, {Own, "B"}}, "A\nB\n"},
      {"pieces pass as they come", {{Piece, "{\"a\""}, {Piece, ":1}\n{"}, {Piece, "}\n"}}, "{\"a\":1}\n{}\n"},
      {"a message waits for the open line to end",
       {{Piece, "{\"id\":1,"}, {Own, "X"}, {Piece, "\"r\":2}\n{\"id\":2"}, {Close, ""}},
       "{\"id\":1,\"r\":2}\nX\n{\"id\":2\n"},
      {"held messages keep their order", {{Piece, "ab"}, {Own, "1"}, {Own, "2"}, {Piece, "c\n"}}, "abc\n1\n2\n"},
      {"a line left open is closed when the connection ends",
       {{Piece, "{\"cut"}, {Close, ""}, {Own, "Y"}, {Piece, "{}\n"}}, "{\"cut\nY\n{}\n"},
      {"a closed line gets no empty line", {{Piece, "{}\n"}, {Close, ""}, {Own, "Z"}}, "{}\nZ\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    ClientOutput output([&](std::string_view bytes) {
      written += bytes;
      return true;
    });
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Piece: EXPECT_TRUE(output.relay(step.text)); break;
        case Own: output.line(step.text); break;
        case Close: output.close_line(); break;
      }
    }
    EXPECT_EQ(written, c.want);
  }
}

// A long line arriving in many reads is searched once, not once per read.
TEST(BridgeLineSplitter, ALineSplitAcrossManyReadsIsFoundOnceAndWhole) {
  const std::string big = std::string(1 << 20, 'x') + "\n";
  const std::string stream = "a\n" + big + "b\r\n" + "tail";
  LineSplitter splitter;
  std::vector<std::string> got;
  for (std::size_t at = 0; at < stream.size(); at += 8192)
    ASSERT_TRUE(splitter.feed(std::string_view(stream).substr(at, 8192), [&](std::string line) {
      got.push_back(std::move(line));
      return true;
    }));
  EXPECT_EQ(got, (std::vector<std::string>{"a\n", big, "b\r\n"}));
  EXPECT_EQ(splitter.take_rest(), "tail");
  EXPECT_EQ(splitter.scanned_bytes_for_tests(), stream.size());
}

}  // namespace
}  // namespace orvane::bridge

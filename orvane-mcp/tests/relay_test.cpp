// The bridge's relay against a live server, a server that drops the
// connection mid-request, and no server at all.
#include <chrono>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/control.h"
#include "mcp/handler.h"
#include "relay.h"
#include "test_support/temp_dir.h"

namespace orvane::bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Collects the bridge's output lines.
class Captured {
 public:
  LineOutput output{[this](std::string_view text) {
    std::lock_guard lock(mutex_);
    lines_.push_back(json::parse(text));
    changed_.notify_all();
  }};
  // Waits (generously) until `count` lines have arrived.
  std::vector<json> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> lines_;
};

std::string request(int id, std::string_view method, json params = json::object()) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump();
}

TEST(BridgeRelay, OfflineAnswers) {
  Captured out;
  Relay relay(out.output, [] { return std::optional<Candidate>(); });
  relay.handle_client_line(request(1, "initialize", {{"protocolVersion", "2025-06-18"}}) + "\r");
  relay.handle_client_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");  // dropped
  relay.handle_client_line(request(2, "ping"));
  relay.handle_client_line(request(3, "tools/list"));
  relay.handle_client_line(request(4, "tools/call", {{"name", "orvane_ping"}}));
  relay.handle_client_line(request(5, "initialize", {{"protocolVersion", "2026-07-28"}}));
  relay.handle_client_line("   ");
  auto lines = out.wait_for(5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(lines[0]["result"]["capabilities"], mcp::server_capabilities());  // the same as live
  EXPECT_EQ(lines[1]["result"], json::object());
  EXPECT_EQ(lines[2]["result"]["tools"], json::array());
  EXPECT_EQ(lines[3]["error"]["code"], kUnreachable);
  EXPECT_EQ(lines[3]["error"]["message"], offline_message(ConnectError::Unresolved));
  EXPECT_EQ(lines[4]["result"]["protocolVersion"], "2025-11-25");  // only versions the server speaks
}

class BridgeToServer : public ::testing::Test {
 protected:
  void SetUp() override {
    deps_ = std::make_shared<mcp::McpDeps>();
    deps_->data_folder = data_.path();
    control_ = std::make_unique<mcp::McpControl>(deps_, sockets_.path());
    ASSERT_TRUE(control_->start());
  }
  std::function<std::optional<Candidate>()> discover() {
    return [this]() -> std::optional<Candidate> {
      auto e = control_->live_endpoint();
      if (!e) return std::nullopt;
      return Candidate{e->pipe, e->token, "test"};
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
  Relay relay(out.output, [&] { return std::optional<Candidate>(Candidate{(dir / "fake.sock").string(), "t", "x"}); });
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

}  // namespace
}  // namespace orvane::bridge

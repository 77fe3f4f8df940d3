// The accept loop: failed accepts are retried after a pause, never end serving.
#include "mcp/accept_loop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"

namespace orvane::mcp {
namespace {

using namespace std::chrono_literals;

// One end of a fresh socket pair, as an accepted connection.
platform::SocketConnection connected_end() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  ::close(fds[1]);
  return platform::SocketConnection(fds[0]);
}

struct ScriptedAccepts {
  // Each step: an error text, or "" for a connection.
  std::deque<std::string> steps;
  std::vector<std::chrono::milliseconds> pauses;
  int handed = 0;
  bool stop = false;

  AcceptLoopHooks hooks(bool hand_over_accepts = true) {
    AcceptLoopHooks h;
    h.accept = [this]() -> Result<platform::SocketConnection, std::string> {
      if (steps.empty()) {
        stop = true;  // the script is over: as a stop during the wait
        return unexpected(std::string("stopped"));
      }
      std::string step = steps.front();
      steps.pop_front();
      if (!step.empty()) return unexpected(step);
      return connected_end();
    };
    h.stopped = [this] { return stop; };
    h.pause = [this](std::chrono::milliseconds p) { pauses.push_back(p); };
    h.hand_over = [this, hand_over_accepts](platform::SocketConnection conn) {
      EXPECT_TRUE(conn.valid());
      ++handed;
      return hand_over_accepts;
    };
    return h;
  }
};

class AcceptLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::reset_for_tests();
    logging::install_for_tests(*logging::LogFilter::parse("info"), console_, {});
  }
  void TearDown() override { logging::reset_for_tests(); }

  std::size_t count(const std::string& needle) const {
    std::size_t n = 0;
    for (auto at = console_->find(needle); at != std::string::npos;
         at = console_->find(needle, at + 1))
      ++n;
    return n;
  }

  std::shared_ptr<std::string> console_ = std::make_shared<std::string>();
};

TEST_F(AcceptLoop, FailedAcceptsAreWarnedAndRetriedAfterAPause) {
  ScriptedAccepts s;
  s.steps = {"Too many open files", "", "Software caused connection abort", ""};
  run_accept_loop(s.hooks());

  EXPECT_EQ(s.handed, 2) << "serving goes on after each failure";
  EXPECT_EQ(s.pauses, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
  EXPECT_EQ(count("MCP: クライアント接続待ちに失敗 (リトライ)"), 2u) << *console_;
  EXPECT_NE(console_->find("WARN orvane::mcp::transport"), std::string::npos) << *console_;
  EXPECT_NE(console_->find("Too many open files"), std::string::npos) << *console_;
  EXPECT_NE(console_->find("Software caused connection abort"), std::string::npos) << *console_;
  EXPECT_EQ(count("MCP サーバ開始"), 1u) << *console_;
}

TEST_F(AcceptLoop, AFailureSeenAfterStopEndsWithoutWarning) {
  ScriptedAccepts s;  // no steps: the first accept returns because serving stopped
  run_accept_loop(s.hooks());
  EXPECT_EQ(s.handed, 0);
  EXPECT_TRUE(s.pauses.empty());
  EXPECT_EQ(count("リトライ"), 0u) << *console_;
}

TEST_F(AcceptLoop, AClosedRegistryEndsTheLoop) {
  ScriptedAccepts s;
  s.steps = {"", "", ""};
  run_accept_loop(s.hooks(/*hand_over_accepts=*/false));
  EXPECT_EQ(s.handed, 1);
  EXPECT_EQ(s.steps.size(), 2u) << "no further accept after the hand-over refused";
}

// A real listener whose descriptor is gone: accept fails at once, every time,
// and the loop keeps retrying instead of ending.
TEST_F(AcceptLoop, ABrokenListenerIsRetriedUntilStopped) {
  AcceptLoopHooks h;
  int attempts = 0;
  h.accept = [&]() -> Result<platform::SocketConnection, std::string> {
    ++attempts;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::close(fd);
    if (::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) < 0)
      return unexpected(std::string(std::strerror(errno)));
    return platform::SocketConnection{};
  };
  h.stopped = [&] { return attempts >= 3; };
  h.pause = [](std::chrono::milliseconds) {};
  h.hand_over = [](platform::SocketConnection) { return true; };
  run_accept_loop(h);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(count("MCP: クライアント接続待ちに失敗 (リトライ)"), 2u) << *console_;
}

}  // namespace
}  // namespace orvane::mcp

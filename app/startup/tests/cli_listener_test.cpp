/*
 * Runs the CLI listener on a real socket below a temporary runtime folder, with only the waiting
 * step replaced so that its first call fails. A client then sends a command, and the reply proves
 * that the listener survived the failure. The log is checked afterwards for the record of that
 * failure.
 */
#include "startup/cli_listener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "base/logging.h"
#include "recording_host.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
using orvane::testing::TempDir;

TEST(CliListener, AFailedWaitForAPeerIsLoggedAndTheNextPeerIsServed) {
  TempDir tmp;
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  auto console = std::make_shared<std::string>();
  // The filter lets through warnings and above, so the failed wait must be logged at least as a
  // warning to be found below.
  logging::install_for_tests(*logging::LogFilter::parse("warn"), console, {});
  shell::AppHandle app(std::make_shared<shell::StateRegistry>(), std::make_shared<testing::RecordingHost>());

  // The first wait fails as it does when the process is out of file descriptors.
  auto waits = std::make_shared<std::atomic<int>>(0);
  // fetch_add returns the count before the increment, so only the first call sees 0 and fails;
  // later calls wait on the real socket. The counter is shared and atomic because the listener may
  // call this on another thread while the test reads it.
  AcceptConnection accept = [waits](platform::SocketListener& listener) -> Result<platform::SocketConnection, std::string> {
    if (waits->fetch_add(1) == 0) return unexpected(std::string("Too many open files"));
    return listener.accept();
  };
  auto listener = start_cli_listener(app, tmp / "data", make_unavailable_cli_handler(), accept);
  ASSERT_TRUE(listener) << listener.error();

  auto path = platform::cli_pipe_path(tmp / "data");
  ASSERT_TRUE(path);
  // Connecting proves little by itself, since the system can queue a peer that has not been
  // accepted; only the reply shows that it was served.
  auto conn = platform::connect_socket(*path);
  ASSERT_TRUE(conn) << conn.error();
  // Keeps a listener that gave up after the failure from hanging the test.
  conn->set_receive_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(conn->write_all("{\"kind\":\"cmd\"}\n"));
  auto reply = conn->read_line();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("\"ok\":false"), std::string::npos) << *reply;
  // At least two: the failed wait and the one that took this peer. The listener may already be in
  // a third.
  EXPECT_GE(waits->load(), 2);

  const std::string log = *console;
  EXPECT_NE(log.find("orvane::scratch_cli::serve"), std::string::npos) << log;
  EXPECT_NE(log.find("CLI スクラッチ追加: 接続待ちに失敗 (継続)"), std::string::npos) << log;
  EXPECT_NE(log.find("Too many open files"), std::string::npos) << log;

  // Stopped before logging and the environment are put back, as the listener could otherwise still
  // be using them.
  auto stopped = stop_cli_listener(*listener);
  EXPECT_TRUE(stopped) << stopped.error();
  logging::reset_for_tests();
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace orvane::startup

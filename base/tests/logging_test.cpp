/*
 * Checks the path of a log event from formatting to the console and the file. The line format is
 * tested directly, while the other tests install a process-wide sink, log through the free
 * functions and read back what arrived. The console text is collected in a shared string and the
 * file is read from a temporary folder. Setup itself is covered too, including a second call and a
 * folder that cannot be made.
 */
#include "base/logging.h"

#include <gtest/gtest.h>

#include <regex>

#include "test_support/temp_dir.h"

namespace orvane::logging {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The sink outlives a test, and a second setup is refused while one is installed, so it is cleared
// on both sides of each test. Clearing before as well guards against leftovers from tests outside
// this fixture.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_for_tests(); }
  void TearDown() override { reset_for_tests(); }
};

TEST(LogLine, HasTimeLevelSpansTargetMessageAndFields) {
  // The time is in microseconds since the epoch: 1,700,000,000 seconds and 42 microseconds give
  // 22:13:20.000042. Levels are padded to five characters, hence two spaces before INFO and one
  // before ERROR.
  std::string line = format_line(Level::Info, "orvane::infra::database", "opened",
                                 {{"path", "/x/core.db"}, {"ms", "3"}}, "scan{library=7}: ",
                                 1'700'000'000'000'042);
  EXPECT_EQ(line,
            "2023-11-14T22:13:20.000042Z  INFO scan{library=7}: orvane::infra::database: opened "
            "path=/x/core.db ms=3");
  EXPECT_EQ(format_line(Level::Error, "t", "m", {}, "", 0), "1970-01-01T00:00:00.000000Z ERROR t: m");
}

TEST_F(LoggingTest, FileAndConsoleFilterApart) {
  TempDir dir;
  auto console = std::make_shared<std::string>();
  // The filter passed in is the console's; the file keeps its own. That is why the renderer's info
  // line reaches the console and not the file.
  install_for_tests(*LogFilter::parse("info"), console, dir / "current.log");

  info("orvane::renderer", "front-end says {}", "hello");
  info("orvane::locate", "locate line");
  warn("orvane::infra::database", "slow");
  debug("orvane::infra::database", "hidden");

  std::string file = testing::read_text(dir / "current.log");
  EXPECT_EQ(file.find("front-end says hello"), std::string::npos) << "file passes renderer from WARN";
  EXPECT_NE(file.find(" INFO orvane::locate: locate line\n"), std::string::npos);
  EXPECT_NE(file.find(" WARN orvane::infra::database: slow\n"), std::string::npos);
  EXPECT_NE(console->find("orvane::renderer: front-end says hello"), std::string::npos);
  EXPECT_EQ(console->find("hidden"), std::string::npos);
  EXPECT_FALSE(enabled(Level::Debug, "orvane::infra::database"));
  EXPECT_TRUE(enabled(Level::Info, "orvane::locate"));
}

TEST_F(LoggingTest, SpansPrefixEventsOnTheirThread) {
  auto console = std::make_shared<std::string>();
  install_for_tests(*LogFilter::parse("info"), console, {});
  {
    // The prefix lists the spans from outermost to innermost. Both end with this block, so the
    // later event must show its target straight after the level.
    Span outer("scan", {{"library", "7"}});
    Span inner("batch");
    info("orvane::infra::scan", "done");
  }
  info("orvane::infra::scan", "after");
  EXPECT_NE(console->find("scan{library=7}: batch: orvane::infra::scan: done"), std::string::npos);
  EXPECT_NE(console->find(" INFO orvane::infra::scan: after"), std::string::npos);
}

TEST_F(LoggingTest, SetupWritesCurrentLogInTheDataRoot) {
  TempDir root;
  setup_logging(root.path(), LogEnvironment{"", "", "1"});
  error("orvane::infra::database", "データベースを開けません");
  std::string file = testing::read_text(root / "logs" / "current.log");
  EXPECT_TRUE(std::regex_search(
      file, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR orvane::infra::database: )")));
  EXPECT_NE(file.find("データベースを開けません"), std::string::npos);
  EXPECT_EQ(file.find('\x1b'), std::string::npos) << "file lines never carry colour codes";
}

TEST_F(LoggingTest, SecondSetupKeepsTheFirstSink) {
  TempDir first;
  TempDir second;
  setup_logging(first.path(), LogEnvironment{});
  ::testing::internal::CaptureStderr();
  setup_logging(second.path(), LogEnvironment{});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[logging] event sink 初期化失敗: an event sink is already installed\n"), std::string::npos)
      << err;
  // The refused setup must leave the first sink working, not just report the clash.
  warn("orvane::x", "goes to the first");
  EXPECT_NE(testing::read_text(first / "logs" / "current.log").find("goes to the first"),
            std::string::npos);
}


// A file where the logs folder belongs: one line with the reason alone.
TEST_F(LoggingTest, AFolderThatCannotBeMadeIsOneLineWithTheReason) {
  TempDir root;
  testing::write_text(root / "logs", "not a folder");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(setup_logging(root.path(), LogEnvironment{}));
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string prefix = "[logging] ログディレクトリ作成失敗: ";
  auto at = err.find(prefix);
  ASSERT_NE(at, std::string::npos) << err;
  // Cuts out the whole line up to its newline, so that anything added after the reason would fail
  // the comparison.
  std::string line = err.substr(at, err.find('\n', at) - at);
  std::error_code ec;
  // Repeats the failing call to get the system's own wording, which keeps the expected text
  // independent of platform and locale.
  fs::create_directories(root / "logs", ec);
  EXPECT_EQ(line, prefix + ec.message());
}

}  // namespace
}  // namespace orvane::logging

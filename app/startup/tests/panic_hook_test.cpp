#include "startup/panic_hook.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>
#include <thread>

#include "base/logging.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
namespace fs = std::filesystem;

void crash_with(const fs::path& log, int how) {
  logging::reset_for_tests();
  logging::install_for_tests(*logging::LogFilter::parse("off"), std::make_shared<std::string>(), log);
  install_panic_hook();
  // Thrown on a thread of its own: nothing catches it there.
  if (how == 0) std::thread([] { throw std::runtime_error("boom"); }).join();
  ::raise(SIGSEGV);
}

TEST(PanicHookDeathTest, RecordsTheCrashThenChainsToTheEarlierHandler) {
  // "fast" forks without re-running the test, so the child writes the log named here.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    int how;
    const char* line;
  };
  const Case cases[] = {
      {"uncaught exception", 0, "ERROR orvane::logging: PANIC: boom location=不明"},
      {"fatal signal", 1, "ERROR orvane::logging: PANIC: fatal signal Segmentation fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir tmp;
    fs::path log = tmp / "current.log";
    // The earlier handling still runs: the process dies of its signal, not an exit.
    EXPECT_DEATH(crash_with(log, c.how), "");
    std::string text = orvane::testing::read_text(log);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(text.find("PANIC", text.find("PANIC") + 1), std::string::npos) << "recorded once";
  }
}

}  // namespace
}  // namespace orvane::startup

// What a send's cancellation and its progress events leave in the log.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/logging.h"
#include "daw/send.h"

namespace orvane::daw {
namespace {

// Captures log output from info level up in a string that the test shares with the logger.
// TearDown detaches it so later tests do not log into this buffer.
class SendLog : public ::testing::Test {
 protected:
  void SetUp() override { logging::install_for_tests(*logging::LogFilter::parse("info"), buffer, {}); }
  void TearDown() override { logging::reset_for_tests(); }
  std::shared_ptr<std::string> buffer = std::make_shared<std::string>();
};

TEST_F(SendLog, ACancelOfARunningSendIsLoggedWithItsJob) {
  DawSendJobs jobs;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  jobs.add("job-7", flag);
  // An unregistered job gives false and leaves the registered one alone.
  EXPECT_FALSE(jobs.cancel("job-8"));
  EXPECT_EQ(buffer->find("送りの取り消しを受けました"), std::string::npos);  // nothing to cancel, nothing logged
  EXPECT_TRUE(jobs.cancel("job-7"));
  // Cancelling only raises the shared flag; the running send has to notice it itself.
  EXPECT_TRUE(flag->load());
  EXPECT_NE(buffer->find("DAW 連携: 送りの取り消しを受けました"), std::string::npos) << *buffer;
  EXPECT_NE(buffer->find("job-7"), std::string::npos) << *buffer;
}

// The first sender succeeds and must leave no message; the second fails, and its error text must
// appear in the log.
TEST_F(SendLog, AProgressEventThatCannotBeSentIsLogged) {
  int calls = 0;
  emit_send_progress([&](const json::Json&) -> Result<void, std::string> { ++calls; return {}; },
                     json::Json::object());
  EXPECT_EQ(buffer->find("進み具合"), std::string::npos);
  emit_send_progress([&](const json::Json&) -> Result<void, std::string> {
    ++calls;
    return unexpected(std::string("no window"));
  }, json::Json::object());
  // Both senders really ran, so the silent first call was not simply skipped.
  EXPECT_EQ(calls, 2);
  EXPECT_NE(buffer->find("DAW 連携: 進み具合のイベントを送れませんでした"), std::string::npos) << *buffer;
  EXPECT_NE(buffer->find("no window"), std::string::npos) << *buffer;
}

}  // namespace
}  // namespace orvane::daw

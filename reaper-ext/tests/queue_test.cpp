// The main-thread queue: order, nested posts, failures, the 10-second rule
// and unload, through the real extension where the host is involved.
#include <gtest/gtest.h>

#include <thread>

#include "main_queue.h"
#include "reaper_ext_testing/hosted.h"

namespace orvane::reaper_testing {
namespace {

using namespace orvane::reaper;

TEST(MainThreadQueue, JobsRunInOrderAndNestedPostsRunInTheSamePass) {
  std::vector<std::string> ran;
  post_job([&] { ran.push_back("a"); post_job([&] { ran.push_back("nested"); }); });
  post_job([&] { ran.push_back("b"); });
  post_job([&] { throw std::runtime_error("boom"); });
  post_job([&] { ran.push_back("c"); });
  testing::internal::CaptureStderr();
  run_main_thread_jobs();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "nested"}));
  EXPECT_NE(log.find("メインスレッドの仕事で panic を止めた: boom"), std::string::npos);
}

TEST(MainThreadQueue, JobsFromThreadsRunInTheOrderTheyWerePosted) {
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) {
    std::thread([&ran, i] { post_job([&ran, i] { ran.push_back(i); }); }).join();
  }
  run_main_thread_jobs();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(MainThreadQueue, AJobDroppedUnrunClosesItsWaiter) {
  std::thread dropper([] {
    // Give the waiter's job time to be queued, then empty the queue.
    for (int i = 0; i < 1000; ++i) {
      if (drop_queued_jobs() > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto [outcome, slot] = run_on_main_thread<int>([](JobSlot<int>& s) { s.answer(1); });
  dropper.join();
  EXPECT_EQ(outcome, JobSlot<int>::Outcome::Dropped);
}

TEST(MainThreadQueue, AHostBusyForMoreThanTenSecondsGetsBusyAndNothingIsPlaced) {
  Hosted hosted;
  const std::string sound = hosted.dir.write_sound("a.wav", 1);
  const std::string line = nlohmann::json{{"v", 1}, {"op", "send"}, {"payload", {{"items", {{{"path", sound}}}}}}}.dump() + "\n";
  // The host's main thread does not turn (a modal dialog) until the reply is in.
  const std::string reply = raw_exchange(hosted.socket(), line);
  EXPECT_EQ(reply, R"({"code":"busy","message":"REAPER was busy for more than 10 seconds (a dialog may be open); nothing was done","ok":false})" "\n");
  hosted.host->tick();
  EXPECT_TRUE(hosted.host->all_items().empty());
  EXPECT_TRUE(hosted.host->undo_blocks().empty());
}

TEST(MainThreadQueue, UnloadAnswersWaitingRequestsWithShuttingDown) {
  Hosted hosted;
  const std::string line = nlohmann::json{{"v", 1}, {"op", "send"}, {"payload", {{"items", nlohmann::json::array()}}}}.dump() + "\n";
  auto reply = std::async(std::launch::async, [&] { return raw_exchange(hosted.socket(), line); });
  // Wait until the request's job is queued, then unload without a tick.
  for (int i = 0; i < 5000 && reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i) {
    if (i == 200) hosted.host->unload();
  }
  EXPECT_EQ(reply.get(), R"({"code":"busy","message":"REAPER is shutting down","ok":false})" "\n");
  // After unload nothing that needs the host is taken; hello still answers.
  EXPECT_EQ(nlohmann::json::parse(raw_exchange(hosted.socket(), line))["message"], "REAPER is shutting down");
  EXPECT_EQ(nlohmann::json::parse(raw_exchange(hosted.socket(), "{\"v\":1,\"op\":\"hello\"}\n"))["ok"], true);
}

}  // namespace
}  // namespace orvane::reaper_testing

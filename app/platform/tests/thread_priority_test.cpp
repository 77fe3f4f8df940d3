// Background threads go below normal priority one step at a time, on the
// calling thread only (the nice value is per thread on Linux).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/process.h"

namespace orvane::platform {
namespace {

int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(ThreadPriority, LowersOnlyTheCallingThread) {
  const int before_main = own_nice();
  int before = 0, after = 0;
  std::optional<std::string> refused;
  std::thread worker([&] {
    before = own_nice();
    refused = lower_thread_priority();
    after = own_nice();
  });
  worker.join();
  if (before >= 19) GTEST_SKIP() << "already at the lowest priority";
  EXPECT_FALSE(refused) << *refused;
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(own_nice(), before_main) << "the calling thread alone";
}

}  // namespace
}  // namespace orvane::platform

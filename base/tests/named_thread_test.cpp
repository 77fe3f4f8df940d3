/*
 * Checks how thread names are shortened for the kernel, and that a spawned thread carries both its
 * full and its shortened name and is joined when its handle is destroyed.
 */
#include "base/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

namespace orvane {
namespace {

TEST(KernelThreadName, CutsToFifteenBytesOnCharacterBoundaries) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // The kana row keeps five characters of three bytes each, which fill the fifteen bytes exactly.
  const Case cases[] = {
      {"short stays", "root-presence", "root-presence"},
      {"exactly fifteen", "orvane-cli-dirc", "orvane-cli-dirc"},
      {"long is cut", "scratch-loop-backfill", "scratch-loop-ba"},
      // "スキャン" is 12 bytes; the next 3-byte character would cross byte 15.
      {"no split character", "スキャンスレッド", "スキャンス"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kernel_thread_name(c.in), c.want);
    EXPECT_LE(kernel_thread_name(c.in).size(), 15u);
  }
}

TEST(NamedThread, RunsWithItsNameAndJoinsOnDestruction) {
  std::string seen_full;
  char seen_kernel[32] = {};
  std::atomic<bool> ran{false};
  {
    auto thread = NamedThread::spawn("clip-stale-cleanup", [&] {
      seen_full = current_thread_name_for_tests();
      pthread_getname_np(pthread_self(), seen_kernel, sizeof seen_kernel);
      ran = true;
    });
    // Leaving this scope joins the thread. Only then may the plain strings it wrote by reference
    // be read without a lock.
    ASSERT_TRUE(thread);
  }
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(seen_full, "clip-stale-cleanup");
  EXPECT_STREQ(seen_kernel, "clip-stale-clea");
}

}  // namespace
}  // namespace orvane

// A test program ends as the program does: a thread still running when its
// last case has passed never meets state torn down under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <string>
#include <thread>

namespace {

// Stands for what a program keeps in static storage (a log sink, a pool's
// bookkeeping). Its destructor runs only in an exit-time teardown: it lets the
// thread below look at it there, as a busy machine may, at the moment the
// state is gone.
struct KeptState {
  ~KeptState() {
    text.clear();
    if (!watched.load()) return;  // listing the cases starts no thread
    torn.release();
    (void)looked.try_acquire_for(std::chrono::seconds(30));
  }
  std::string text = "kept";
  std::atomic<bool> watched{false};
  std::binary_semaphore torn{0};
  std::binary_semaphore looked{0};
};
KeptState kept;

TEST(TestProgramEnd, AThreadStillRunningAtTheEndMeetsNoTornDownState) {
  kept.watched.store(true);
  std::thread([] {
    kept.torn.acquire();
    if (kept.text != "kept") {
      std::fputs("a thread still running met the program's state torn down at its end\n", stderr);
      std::_Exit(1);
    }
    kept.looked.release();
  }).detach();
  SUCCEED() << "the thread waits on beyond the last case";
}

}  // namespace

// The entry of every test program. It runs the cases, then ends the process
// as the program itself ends (std::_Exit), without the exit-time teardown:
// threads that outlive the cases (the parallel pool's workers, which the
// teardown releases without waiting for them, a detached check, a library's
// own helper) would otherwise run on while static objects are destroyed
// under them, and a test that passed would end with a crash. Each case's own
// fixtures are torn down before its result is written, so every harness
// still meets its own end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef ORVANE_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int outcome = RUN_ALL_TESTS();
#ifdef ORVANE_TEST_LEAK_CHECK
  // The leak check the sanitizer would make at exit, made here: it ends the
  // process itself when it finds one.
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  std::_Exit(outcome);
}

#pragma once
// A case that cannot run here for want of a capability of the machine (the
// right to mount, a file system that keeps access lists): skipped with the
// reason, except under CI (CI=true), where every capability is given and its
// absence fails the case instead of hiding it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace orvane::testing {

inline bool capabilities_required() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace orvane::testing

// Use as a statement: `if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs");`
// One statement, so that it may stand after an if without an else of its own.
#define ORVANE_SKIP_WITHOUT_CAPABILITY(why)                           \
  do {                                                                \
    if (::orvane::testing::capabilities_required()) {                 \
      FAIL() << (why) << " (a missing capability fails under CI)";    \
    } else {                                                          \
      GTEST_SKIP() << (why);                                          \
    }                                                                 \
  } while (false)

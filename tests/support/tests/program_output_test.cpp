// A program the tests run writes to its pipes while the test talks to it in
// other ways: what it writes is read from the start, so one that logs more
// than a pipe holds goes on working, and all it wrote is in the end's answer.
#include <gtest/gtest.h>

#include "test_support/eventually.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"

namespace orvane::testing {
namespace {

TEST(ProgramOutput, AProgramThatWritesMoreThanAPipeHoldsGoesOnBeforeTheTestWaits) {
  TempDir tmp;
  const auto marker = tmp.path() / "went-on";
  // 300 KiB to each stream, several times a pipe's 64 KiB, then a sign of life.
  Program p("/bin/sh", {"-c", "yes e | head -c 307200 >&2; yes o | head -c 307200; : > " + marker.string() + "; exec sleep 30"},
            {{"PATH", "/usr/bin:/bin"}});
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }))
      << "the program stalled on a full pipe while the test was not waiting for it";
  p.signal(SIGTERM);
  const Finished f = p.wait();
  EXPECT_EQ(f.err.size(), 307200u);
  EXPECT_EQ(f.out.size(), 307200u);
  EXPECT_EQ(f.err.find_first_not_of("e\n"), std::string::npos);
}

}  // namespace
}  // namespace orvane::testing

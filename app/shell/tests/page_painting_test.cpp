#include "page_painting.h"

#include <gtest/gtest.h>

namespace orvane::shell {
namespace {

TEST(PagePainting, PaintsOnTheProcessorOnlyWithoutAGpuAndWithoutTheUsersOwnChoice) {
  struct Case {
    const char* name;
    PaintingFacts facts;
    bool want;
  };
  const Case cases[] = {
      {"a GPU", {true, nullptr, nullptr}, false},
      {"no GPU", {false, nullptr, nullptr}, true},
      {"a GPU the user turned to software", {true, nullptr, "1"}, true},
      {"a GPU with software turned off", {true, nullptr, "0"}, false},
      {"a GPU with an empty software switch", {true, nullptr, ""}, false},
      // WebKit reads the user's value itself: the program leaves it alone.
      {"no GPU, the user asked for GPU painting", {false, "0", nullptr}, false},
      {"no GPU, the user asked for the processor", {false, "1", nullptr}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paints_on_processor(c.facts), c.want);
  }
}

}  // namespace
}  // namespace orvane::shell

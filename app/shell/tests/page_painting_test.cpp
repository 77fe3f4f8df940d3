#include "page_painting.h"

#include <gtest/gtest.h>

namespace orvane::shell {
namespace {

// Painting on the processor is the program's choice only where the user made
// none; compositing in software (and so reduced motion) follows OpenGL alone.
TEST(PagePainting, PaintsOnTheProcessorOnlyWithoutAGpuAndWithoutTheUsersOwnChoice) {
  struct Case {
    const char* name;
    PaintingFacts facts;
    bool on_processor;
    bool software_compositing;
  };
  const Case cases[] = {
      {"a GPU", {true, nullptr, nullptr}, false, false},
      {"no GPU", {false, nullptr, nullptr}, true, true},
      {"a GPU the user turned to software", {true, nullptr, "1"}, true, true},
      {"a GPU with software turned off", {true, nullptr, "0"}, false, false},
      {"a GPU with an empty software switch", {true, nullptr, ""}, false, false},
      // WebKit reads the user's value itself: the program leaves it alone.
      {"no GPU, the user asked for GPU painting", {false, "0", nullptr}, false, true},
      {"no GPU, the user asked for the processor", {false, "1", nullptr}, false, true},
      {"a GPU, the user asked for the processor", {true, "1", nullptr}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paints_on_processor(c.facts), c.on_processor);
    EXPECT_EQ(composites_in_software(c.facts), c.software_compositing);
  }
}

}  // namespace
}  // namespace orvane::shell

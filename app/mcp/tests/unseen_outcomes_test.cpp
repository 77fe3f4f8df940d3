// Who is told of a given-up call: the client that made it, or, once its
// process has ended, the next client of the same name (an assistant that
// started a new bridge), or any next client when it gave no name. A live
// client is never robbed of its notices by another instance of the same
// assistant, and a client of another name is never told.
#include <gtest/gtest.h>

#include "mcp/unseen_outcomes.h"

namespace orvane::mcp {
namespace {

TEST(UnseenOutcomes, ANoticeGoesToItsClientOrOnceItEndedToTheNextOfItsName) {
  auto ended = [] { return true; };
  auto alive = [] { return false; };
  struct Case {
    const char* what;
    UnseenClient waiting;
    UnseenClient asking;
    bool told;
  };
  const Case cases[] = {
      {"its own client", {"p1 name=a", "a", alive}, {"p1 name=a", "a", alive}, true},
      {"another live instance of the same assistant", {"p1 name=a", "a", alive}, {"p2 name=a", "a", alive}, false},
      {"the same name after its process ended", {"p1 name=a", "a", ended}, {"p2 name=a", "a", alive}, true},
      {"another name after its process ended", {"p1 name=a", "a", ended}, {"p2 name=b", "b", alive}, false},
      {"a client without a name asks for a named one", {"p1 name=a", "a", ended}, {"p2", "", alive}, false},
      {"a client that gave no name, ended", {"p1", "", ended}, {"p2 name=b", "b", alive}, true},
      {"a client that gave no name, alive", {"p1", "", alive}, {"p2 name=b", "b", alive}, false},
      {"a client whose end is never known", {"p1 name=a", "a", {}}, {"p2 name=a", "a", alive}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnseenOutcomes unseen;
    unseen.add(c.waiting, UnseenOutcome{"applied", std::nullopt});
    auto told = unseen.take(c.asking);
    ASSERT_EQ(told.size(), c.told ? 1u : 0u);
    // Told once: nobody hears of it again; untold: it still waits for its own client.
    EXPECT_EQ(unseen.take(c.waiting).size(), c.told ? 0u : 1u);
  }
}

}  // namespace
}  // namespace orvane::mcp

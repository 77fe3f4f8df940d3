// The real program while another program holds one library's catalogue: a
// change of that library waits for it with the write gate and every other
// lock let go, so the other library's changes and every read answer while it
// waits; it goes through once the other program lets go, and past the wait
// answers busy naming the file, with nothing changed.
#include <gtest/gtest.h>

#include <future>

#include "held_file.h"
#include "test_support/eventually.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::OtherWriter;

std::size_t waits_logged(const testing::TwoLibraryProfile& p) {
  return testing::lines_logged(p, "カタログが他のプログラムに保持中");
}

TEST(HeldCatalogueProgram, AWaitForOneLibraryHoldsNoOtherCommandAndEndsWholeOrBusy) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const fs::path meta = p.data / "db_v5" / "libs" / testing::kAmbience / "meta.db";
  // What must answer while a held write waits (each in turn, every one
  // before the held write answers).
  struct Free {
    const char* name;
    std::vector<std::string> args;
  };
  const Free free_commands[] = {
      {"a rating of the other library", {"update", "sounds", "--in", "library:Foley", "--rating", "2"}},
      {"get tags", {"get", "tags"}},
      {"search sounds", {"search", "sounds", "--in", "library:Ambience"}},
      {"search sounds in the other library", {"search", "sounds", "--in", "library:Foley"}},
  };
  // The held writes, let go during the wait: each then goes through whole.
  struct Held {
    const char* name;
    std::vector<std::string> args;
    int ambience_after, foley_after;
  };
  const Held held_writes[] = {
      {"a rating of the held library", {"update", "sounds", "--in", "library:Ambience", "--rating", "3"}, 3, 2},
      {"a rating of both libraries",
       {"update", "sounds", "--in", "library:Foley", "--in", "library:Ambience", "--rating", "4"},
       4,
       4},
  };
  for (const Held& h : held_writes) {
    SCOPED_TRACE(h.name);
    {
      OtherWriter other(meta);
      const std::size_t waits = waits_logged(p);
      auto pending = std::async(std::launch::async, [&] { return p.orvane(h.args); });
      ASSERT_TRUE(orvane::testing::eventually([&] { return waits_logged(p) > waits; })) << "the write never waited";
      for (const Free& c : free_commands) {
        SCOPED_TRACE(c.name);
        auto got = p.orvane(c.args);
        EXPECT_EQ(got.code, 0) << got.out << got.err;
        EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the held write answered first, so the command may have waited for it";
      }
      other.let_go();
      auto done = pending.get();
      EXPECT_EQ(done.code, 0) << done.out << done.err;
    }
    auto ratings = p.ratings();
    EXPECT_EQ(ratings["rain forest.wav"], h.ambience_after) << "the held library was changed once it was let go";
    EXPECT_EQ(ratings["door.wav"], h.foley_after);
  }

  // Kept past the wait: busy naming the file, nothing changed.
  {
    OtherWriter other(meta);
    auto refused = p.orvane({"update", "sounds", "--in", "library:Ambience", "--rating", "5"});
    EXPECT_EQ(refused.code, 5) << refused.err;
    EXPECT_NE(refused.err.find("(busy)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("libs/" + std::string(testing::kAmbience) + "/meta.db"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(p.ratings()["rain forest.wav"], 4) << "nothing was changed past the wait";
}

}  // namespace
}  // namespace orvane::cli

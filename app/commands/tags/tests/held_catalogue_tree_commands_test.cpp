// The window's changes of the tag tree while another program holds library
// 2's catalogue (the one written last): each waits for it with the write gate
// and the index's rebuild lock let go, so the window's other commands (a rating of library 1,
// a new tag, the tree) answer meanwhile; it goes through whole once the other
// program lets go, and past the wait it is refused naming the held file,
// with nothing changed in either library or in core.db.
#include <future>

#include "catalogue_holder.h"
#include "commands_tags_testing/command_harness.h"
#include "database/db.h"
#include "test_support/eventually.h"

namespace orvane::commands::tags::testing {
namespace {

using infra::database::testing::CatalogueHolder;
using domain::search::testing::lib_uuid;

class HeldCatalogueTreeCommands : public TagCommandsTest {
 protected:
  HeldCatalogueTreeCommands() {
    add_library(1);
    add_library(2);
    add_file(1, 10, "a.wav");
    add_file(2, 20, "b.wav");
    add_tag(1, "Doors");
    add_tag(2, "Wood", "1");
    add_tag(4, "Rain");
    link(1, 10, 1);
    link(2, 20, 1);
    link(1, 10, 4);
    link(2, 20, 4);
    index_catalogue();
  }
  std::int64_t rating_of_a() {
    std::int64_t r = -1;
    (void)infra::database::db::with_library(*db, lib_uuid(1), [&](infra::database::Connection& c) {
      r = c.query_i64("SELECT rating FROM lib.files WHERE id = 10").value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return r;
  }
  // The tags and links as they were made.
  bool untouched() {
    return core_int("SELECT COUNT(*) FROM tags WHERE id IN (1, 2, 4)") == 3 &&
           tags_of(1, 10) == std::vector<std::int64_t>{1, 4} && tags_of(2, 20) == std::vector<std::int64_t>{1, 4};
  }
};

TEST_F(HeldCatalogueTreeCommands, AChangeWaitingForAHeldCatalogueHoldsNoOtherCommandAndEndsWholeOrBusy) {
  struct Change {
    const char* name;
    const char* command;
    Json args;
    std::function<bool()> done;  // the change as a whole, in both libraries and core.db
  };
  const Change changes[] = {
      {"deleting a tag", "delete_tag", {{"id", 1}},
       [&] {
         return core_int("SELECT COUNT(*) FROM tags WHERE id = 1") == 0 && tags_of(1, 10) == std::vector<std::int64_t>{4} &&
                tags_of(2, 20) == std::vector<std::int64_t>{4};
       }},
      {"deleting tags together", "delete_tags", {{"ids", {1, 4}}},
       [&] {
         return core_int("SELECT COUNT(*) FROM tags WHERE id IN (1, 4)") == 0 && tags_of(1, 10).empty() &&
                tags_of(2, 20).empty();
       }},
      {"clearing every tag", "clear_all_tags", Json::object(),
       [&] { return core_int("SELECT COUNT(*) FROM tags") == 0 && tags_of(1, 10).empty() && tags_of(2, 20).empty(); }},
  };
  auto gate = registry->try_get<infra::database::WriteGate>();
  ASSERT_TRUE(gate);
  int rating = 0;
  const auto reset = [&] {
    core("DELETE FROM tags");
    lib(1, "DELETE FROM file_tags");
    lib(2, "DELETE FROM file_tags");
    add_tag(1, "Doors");
    add_tag(2, "Wood", "1");
    add_tag(4, "Rain");
    link(1, 10, 1);
    link(2, 20, 1);
    link(1, 10, 4);
    link(2, 20, 4);
    index_catalogue();
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    for (const bool lets_go : {false, true}) {
      SCOPED_TRACE(lets_go ? "let go during the wait" : "kept past the wait");
      reset();
      ASSERT_TRUE(untouched());
      {
        CatalogueHolder held(*db, lib_uuid(2), CatalogueHolder::Then::Waits);
        auto pending = std::async(std::launch::async, [&] { return call(c.command, c.args); });
        ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
        // Meanwhile: a change that takes the gate alone, the window's other
        // commands (the gate shared, the rebuild lock) answer.
        EXPECT_TRUE(gate->fair_gate().try_lock()) << "the waiting change holds the gate";
        if (!HasFailure()) gate->fair_gate().unlock();
        rating = rating % 5 + 1;
        auto rated = std::async(std::launch::async, [&] {
          return call("set_file_ratings", {{"items", {{1, 10, 0}}}, {"rating", rating}, {"indexGeneration", 0}});
        });
        auto made = std::async(std::launch::async, [&] { return call("create_tag", {{"name", "Made meanwhile"}}); });
        auto tree = std::async(std::launch::async, [&] { return call("get_tag_tree", Json::object()); });
        const bool answered = orvane::testing::eventually([&] {
          for (auto* f : {&rated, &made, &tree})
            if (f->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
          return true;
        });
        EXPECT_TRUE(answered) << "a command waited for the change";
        EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the held change answered first, so the others may have waited for it";
        EXPECT_TRUE(untouched()) << "nothing is changed while the catalogue is held";
        if (lets_go) held.let_go();
        else held.end_wait();
        auto answer = pending.get();
        for (auto* f : {&rated, &made, &tree}) {
          auto got = f->get();
          EXPECT_TRUE(got.ok) << got.value.dump();
        }
        EXPECT_EQ(rating_of_a(), rating) << "library 1 was rated meanwhile";
        core("DELETE FROM tags WHERE name = 'Made meanwhile'");
        if (lets_go) {
          EXPECT_TRUE(answer.ok) << answer.value.dump();
        } else {
          ASSERT_FALSE(answer.ok) << answer.value.dump();
          EXPECT_NE(answer.value.dump().find("libs/" + lib_uuid(2) + "/meta.db"), std::string::npos)
              << answer.value.dump();
        }
      }
      if (lets_go) EXPECT_TRUE(c.done()) << "the change went through whole once the catalogue was let go";
      else EXPECT_TRUE(untouched()) << "nothing was changed past the wait";
    }
  }
}

}  // namespace
}  // namespace orvane::commands::tags::testing

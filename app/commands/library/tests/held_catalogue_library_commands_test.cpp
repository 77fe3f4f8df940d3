// The window's changes of a library while another program holds its
// catalogue: each waits for it with the write gate and the library's
// connection let go, so the library's folders are read and the other
// library is changed meanwhile; once let go the change goes through, and past
// the wait it is refused naming the held file, with nothing changed.
#include <future>

#include "catalogue_holder.h"
#include "database/libraries.h"
#include "domain_search_testing/db_index_feeder.h"
#include "library_harness.h"
#include "search_index/state.h"
#include "test_support/eventually.h"

namespace orvane::commands::library::testing {
namespace {

using infra::database::testing::CatalogueHolder;

// Runs two changes of a library, colouring a subfolder and choosing its root again, while a
// CatalogueHolder keeps that library's catalogue. Each change waits on a thread of its own while
// the test checks that the write gate is free and that two other commands get their answers. Each
// is tried twice: first the wait runs out and the change must be refused without effect, then the
// catalogue is let go and the same change must succeed. That order matters, because the second run
// starts from the state the refusal left untouched.
class HeldCatalogueLibraryCommands : public LibraryCommandsTest {
 protected:
  json::Json library(std::uint32_t id) {
    for (const auto& l : call("list_libraries", json::Json::object()).value)
      if (l["id"] == id) return l;
    return nullptr;
  }
  // The colour the library's folder tree gives "a", or null.
  json::Json folder_colour(std::uint32_t id) {
    // The whole tree is searched as text instead of walking to "a". This works because no other
    // folder in the test is given #123456.
    Outcome tree = call("get_folder_tree", {{"libraryId", id}});
    const std::string text = tree.value.dump();
    return text.find("#123456") != std::string::npos ? json::Json("#123456") : json::Json(nullptr);
  }
};

TEST_F(HeldCatalogueLibraryCommands, AChangeWaitingForAHeldCatalogueHoldsNoOtherCommandAndEndsWholeOrBusy) {
  // The worker has to run before the scans below are queued, since scanned_library waits for each
  // scan's final record.
  start_worker();
  const std::uint32_t id = scanned_library("held", 4, 1);
  const std::uint32_t other = scanned_library("free", 2, 2);
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  // Built after both scans, so the index holds the files of both libraries.
  registry->manage(std::shared_ptr<search_index::SearchIndexState>(domain::search::testing::DbIndexFeeder(*db).build()));
  const auto first_root = tmp.path() / "trees" / "held";
  const auto moved = tmp.path() / "moved" / "held";
  auto root_of = [&] { return library(id)["rootPath"].get<std::string>(); };
  // Taken as the list reports it, before the folder is moved; the undo step and the check after a
  // refusal compare against this exact text.
  const std::string first_root_text = root_of();

  struct Change {
    const char* name;
    const char* command;
    json::Json args;
    std::function<bool()> done;
    // Puts the library back once its change has gone through. The root is restored straight in the
    // table, because by then the folder has left its first path.
    std::function<void()> undo;
    // Runs once for a change, ahead of both of its runs. The folder therefore moves a single time
    // and is still at its new place for the second run.
    std::function<void()> before = [] {};
  };
  const Change changes[] = {
      {"a folder's colour", "set_subfolder_color", {{"libraryId", id}, {"path", "a"}, {"color", "#123456"}},
       [&] { return folder_colour(id) == "#123456"; },
       [&] { ASSERT_TRUE(call("set_subfolder_color", {{"libraryId", id}, {"path", "a"}, {"color", nullptr}}).ok); }},
      {"choosing the library's folder again", "rebind_library_root", {{"libraryId", id}, {"newRoot", moved.string()}},
       [&] { return root_of() == std::filesystem::canonical(moved).string(); },
       [&] { core("UPDATE libraries SET root_path = '" + first_root_text + "' WHERE id = " + std::to_string(id)); },
       [&] {
         // The rename needs its target's parent directory to exist.
         std::filesystem::create_directories(moved.parent_path());
         std::filesystem::rename(first_root, moved);
       }},
  };
  auto gate = registry->get<infra::database::WriteGate>();
  int colour = 0;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.before();
    for (const bool lets_go : {false, true}) {
      SCOPED_TRACE(lets_go ? "let go during the wait" : "kept past the wait");
      ASSERT_FALSE(c.done());
      {
        // This block ends the hold before the state is checked and before the undo step, which
        // itself changes the held library.
        CatalogueHolder held(*db, *uuid, CatalogueHolder::Then::Waits);
        // call() blocks until the reply comes, so the waiting change needs its own thread.
        auto pending = std::async(std::launch::async, [&] { return call(c.command, c.args); });
        // Proves that the change has reached the held catalogue; without this the checks below
        // could run before it had begun to wait.
        ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
        // try_lock returns at once either way, so a gate still held shows up as a failure instead
        // of a hang.
        EXPECT_TRUE(gate->fair_gate().try_lock()) << "the waiting change holds the gate";
        if (!HasFailure()) gate->fair_gate().unlock();
        // Meanwhile: the held library's folders are read, the other library changes.
        const std::string other_colour = ++colour % 2 ? "#abcdef" : "#fedcba";
        auto tree = std::async(std::launch::async, [&] { return call("get_folder_tree", {{"libraryId", id}}); });
        auto coloured = std::async(std::launch::async, [&] {
          return call("set_subfolder_color", {{"libraryId", other}, {"path", "a"}, {"color", other_colour}});
        });
        // Waiting zero seconds just asks whether an answer is there, so both commands are polled
        // without blocking on either.
        const bool answered = orvane::testing::eventually([&] {
          return tree.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                 coloured.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        EXPECT_TRUE(answered) << "a command waited for the change";
        EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the held change answered first, so the others may have waited for it";
        // Both calls end the wait, but only let_go frees the catalogue; after end_wait the change
        // has to give up.
        if (lets_go) held.let_go();
        else held.end_wait();
        auto answer = pending.get();
        auto read = tree.get();
        EXPECT_TRUE(read.ok) << read.value.dump();
        auto other_done = coloured.get();
        EXPECT_TRUE(other_done.ok) << other_done.value.dump();
        if (lets_go) {
          EXPECT_TRUE(answer.ok) << answer.value.dump();
        } else {
          ASSERT_FALSE(answer.ok) << answer.value.dump();
          // The tail of the path is enough to show which library's file is held, whatever folder
          // stands before it.
          EXPECT_NE(answer.value.dump().find("libs/" + *uuid + "/meta.db"), std::string::npos) << answer.value.dump();
        }
      }
      if (lets_go) {
        EXPECT_TRUE(c.done()) << "the change went through once the catalogue was let go";
        c.undo();
      } else {
        EXPECT_FALSE(c.done()) << "nothing was changed past the wait";
        EXPECT_EQ(root_of(), first_root_text);
      }
    }
  }
}

}  // namespace
}  // namespace orvane::commands::library::testing

// Tagging, clearing and rating many sounds across libraries.
#include <fstream>

#include "commands_tags_testing/command_harness.h"
#include "catalogue_holder.h"
#include "database/db.h"
#include "test_support/eventually.h"

namespace orvane::commands::tags::testing {
namespace {

// File 10 starts with tags 1, 3 and 4 and files 11 and 20 with none. Tags 1, 2 and 3 form one line
// from parent to grandchild, and tag 4 stands outside it.
class FileTagCommands : public TagCommandsTest {
 protected:
  FileTagCommands() {
    add_library(1);
    add_library(2);
    add_file(1, 10, "a.wav");
    add_file(1, 11, "b.wav");
    add_file(2, 20, "c.wav");
    add_tag(1, "Parent");
    add_tag(2, "Child", "1");
    add_tag(3, "Grandchild", "2");
    add_tag(4, "Other");
    link(1, 10, 1);  // the parent and the grandchild conflict with the child
    link(1, 10, 3);
    link(1, 10, 4);
    // Comes last because the index is a picture of the catalogue at this moment; links added later
    // with SQL would be missing from it.
    index_catalogue();
  }
};

TEST_F(FileTagCommands, AttachingAcrossLibrariesTakesOffTheLineage) {
  // Key (1, 10) twice, a file without a row, a library that does not exist.
  auto r = call("set_file_tag", {{"items", {{1, 10, 0}, {{"libraryId", 2}, {"fileId", 20}, {"ordinal", 1}},
                                            {1, 10, 2}, {1, 999, 3}, {7, 1, 4}}},
                                 {"tagId", 2}, {"attach", true}, {"indexGeneration", 12345}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Of the five items, (1, 10) counts once although it is given twice, and (2, 20) makes the
  // second. The key (1, 999) has no row and is passed over without being a failure, while library
  // 7 does not exist and is listed as failed.
  EXPECT_EQ(r.value, (Json{{"updatedCount", 2}, {"failedLibraryIds", {7}}, {"inMemoryApplied", true},
                           {"inMemoryAppliedCount", 2}, {"conflictDetachFailed", false}}));
  // File 10 goes from {1, 3, 4} to {2, 4}: the ancestor 1 and the descendant 3 give way to the new
  // tag 2, and the unrelated 4 stays.
  EXPECT_EQ(tags_of(1, 10), (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(tags_of(2, 20), (std::vector<std::int64_t>{2}));
  // The test does not build the index again, so the command itself must have brought it in line
  // with the database.
  EXPECT_EQ(index_tags_of(1, 10), (std::vector<std::uint32_t>{2, 4}));
  // One event covers the whole call, although two libraries were written.
  EXPECT_EQ(host->payloads("data-changed"), (std::vector<Json>{{{"domains", {"tags"}}}}));

  auto detached = call("set_file_tag", {{"items", {{1, 10, 0}}}, {"tagId", 2}, {"attach", false}, {"indexGeneration", 0}});
  ASSERT_TRUE(detached.ok);
  // Detaching removes only the named tag; the lineage taken off by the earlier attach does not
  // come back.
  EXPECT_EQ(tags_of(1, 10), (std::vector<std::int64_t>{4}));
  EXPECT_EQ(index_tags_of(1, 10), (std::vector<std::uint32_t>{4}));
}

// Each refusal must come before the first write. The scratch case puts a valid item ahead of the
// refused one, so a command that wrote item by item would leave tag 2 on file 10.
TEST_F(FileTagCommands, RefusalsChangeNothingAndSendNothing) {
  // error_start is compared as a prefix only, so a case can leave out the tail of a long message.
  struct Case { const char* name; const char* command; Json args; std::string error_start; };
  const Case cases[] = {
      {"scratch item", "set_file_tag", {{"items", {{1, 10, 0}, {0, 5, 1}}}, {"tagId", 2}, {"attach", true}, {"indexGeneration", 0}},
       "スクラッチはこの操作の対象外です"},
      {"unknown tag", "set_file_tag", {{"items", {{1, 10, 0}}}, {"tagId", 99}, {"attach", true}, {"indexGeneration", 0}},
       "no tag has the id 99: it no longer exists, or never did"},
      {"short item", "set_file_tag", {{"items", {{1, 10}}}, {"tagId", 2}, {"attach", true}, {"indexGeneration", 0}},
       "invalid args `items` for command `set_file_tag`: invalid length 2, expected struct FileTagItemDto"},
      {"negative library", "clear_file_tags", {{"items", {{-1, 10, 0}}}, {"indexGeneration", 0}},
       "invalid args `items`"},
      {"scratch clear", "clear_file_tags", {{"items", {{0, 10, 0}}}, {"indexGeneration", 0}}, "スクラッチは"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(c.command, c.args);
    ASSERT_FALSE(r.ok);
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(r.value.get<std::string>().rfind(c.error_start, 0), 0u) << r.value;
  }
  // These are the tags the fixture linked, unchanged after all the refusals.
  EXPECT_EQ(tags_of(1, 10), (std::vector<std::int64_t>{1, 3, 4}));
  EXPECT_TRUE(host->payloads("data-changed").empty());
  // An empty list is answered at once, even for a tag that does not exist.
  auto empty = call("set_file_tag", {{"items", Json::array()}, {"tagId", 99}, {"attach", true}, {"indexGeneration", 0}});
  // Tag 99 was refused above when an item was given, so success here shows that the empty list is
  // answered before the tag is looked up.
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value["updatedCount"], 0);
  EXPECT_TRUE(host->payloads("data-changed").empty());
}

TEST_F(FileTagCommands, ClearingTakesEveryTagOffInBothPlaces) {
  auto r = call("clear_file_tags", {{"items", {{1, 10, 0}, {1, 11, 1}}}, {"indexGeneration", 0}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["updatedCount"], 2);  // a sound without tags counts too
  EXPECT_TRUE(tags_of(1, 10).empty());
  EXPECT_TRUE(index_tags_of(1, 10).empty());
  // Two sounds in one call still make a single event.
  EXPECT_EQ(host->payloads("data-changed").size(), 1u);
}

TEST_F(FileTagCommands, RatingsAreWrittenPatchedAndAnnounced) {
  // The item list is empty here too, so the refusal shows that the range is checked before the
  // empty list is answered.
  auto bad = call("set_file_ratings", {{"items", Json::array()}, {"rating", 6}, {"indexGeneration", 0}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "rating は 0-5 の範囲です: 6");
  auto none = call("set_file_ratings", {{"items", Json::array()}, {"rating", 5}, {"indexGeneration", 0}});
  ASSERT_TRUE(none.ok);
  // With nothing to write the call succeeds, and inMemoryApplied is false because the index was
  // not touched.
  EXPECT_EQ(none.value, (Json{{"updatedCount", 0}, {"failedLibraryIds", Json::array()}, {"inMemoryApplied", false}}));

  auto r = call("set_file_ratings", {{"items", {{1, 10, 0}, {1, 10, 0}, {2, 20, 1}, {1, 999, 2}, {9, 1, 3}}},
                                     {"rating", 4}, {"indexGeneration", 0}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Five items give two updates: the repeated (1, 10) counts once, (2, 20) is the other, (1, 999)
  // has no row and is skipped, and library 9 does not exist.
  EXPECT_EQ(r.value, (Json{{"updatedCount", 2}, {"failedLibraryIds", {9}}, {"inMemoryApplied", true}}));
  auto events = host->payloads("rating-changed");
  ASSERT_EQ(events.size(), 1u);
  // Only sounds that were really written are announced, each key once, so neither file 999 nor
  // library 9 appears.
  EXPECT_EQ(events[0]["keys"], (Json{{{"libraryId", 1}, {"fileId", 10}}, {{"libraryId", 2}, {"fileId", 20}}}));
  EXPECT_EQ(events[0]["indexGeneration"], index->generation());
  // Ratings have their own event; "data-changed" is not sent for them as well.
  EXPECT_TRUE(host->payloads("data-changed").empty());
  auto access = index->read();
  auto store = access->parts().column_store.lock();
  auto formats = access->parts().format_index.lock();
  auto rows = search_index::rows_for_keys(**store, {{1, 10}});
  const auto row = rows.rows.minimum();
  // The rating lives in two places in the index, the column and one row set per value. Both must
  // move together: a row left in the set for 0 would still be found under its old rating.
  EXPECT_EQ((*store)->rating[row], 4);
  EXPECT_TRUE((*formats)->by_rating[4].contains(row));
  EXPECT_FALSE((*formats)->by_rating[0].contains(row));
}

// A library that exists but whose meta.db takes no write is reported like a
// missing one, and only the other library's sound is announced.
enum class Unwritable { RowsRefuseChanges, NotADatabase };

// Serves both the failure messages and the generated test names, so it must stay within letters,
// digits and underscores, which is what GoogleTest accepts in a name.
const char* name_of(Unwritable u) { return u == Unwritable::RowsRefuseChanges ? "RowsRefuseChanges" : "NotADatabase"; }
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a bare
// value.
void PrintTo(Unwritable u, std::ostream* os) { *os << name_of(u); }

class UnwritableLibrary : public FileTagCommands, public ::testing::WithParamInterface<Unwritable> {
 protected:
  // Must run after the fixture has filled library 2, since both ways of breaking it would get in
  // the way of that set-up.
  void break_library_two() {
    const std::string uuid = domain::search::testing::lib_uuid(2);
    if (GetParam() == Unwritable::RowsRefuseChanges) {
      // The library still opens and can be read; only an UPDATE on its files table aborts. The
      // failure therefore appears at the write itself, not when the library is opened.
      lib(2, "CREATE TRIGGER lib.refuse BEFORE UPDATE ON files BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
      return;
    }
    // The cached connection is dropped before the file is overwritten, so the next use has to open
    // the file anew and meets the damage. The new content lacks the SQLite header, so it is
    // refused as not being a database.
    infra::database::evict_library_connection(*db, uuid);
    std::ofstream(tmp.path() / "db_v5" / "libs" / uuid / "meta.db", std::ios::binary | std::ios::trunc)
        << std::string(8192, 'x');
  }
};

TEST_P(UnwritableLibrary, IsReportedInFailedLibraryIds) {
  break_library_two();
  auto r = call("set_file_ratings", {{"items", {{1, 10, 0}, {2, 20, 1}}}, {"rating", 3}, {"indexGeneration", 0}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The failure in library 2 does not undo or block library 1: one update is counted and the call
  // as a whole succeeds.
  EXPECT_EQ(r.value, (Json{{"updatedCount", 1}, {"failedLibraryIds", {2}}, {"inMemoryApplied", true}}));
  auto events = host->payloads("rating-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["keys"], (Json{{{"libraryId", 1}, {"fileId", 10}}}));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, UnwritableLibrary,
                         ::testing::Values(Unwritable::RowsRefuseChanges, Unwritable::NotADatabase),
                         [](const auto& info) { return std::string(name_of(info.param)); });

// A call succeeds even when no library could be written; the caller learns of it from
// failedLibraryIds. With no key written there is nothing to announce, so no event is sent.
TEST_F(FileTagCommands, EveryLibraryFailingStillSucceedsWithoutAnEvent) {
  auto r = call("set_file_ratings", {{"items", {{8, 1, 0}, {9, 1, 1}}}, {"rating", 3}, {"indexGeneration", 0}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["failedLibraryIds"], (Json{8, 9}));
  EXPECT_TRUE(host->payloads("rating-changed").empty());
  EXPECT_EQ(registry->get<domain::change_events::DataEpoch>()->value(), 1u);
}

// A failed holder leaves the connections poisoned; the tag or rating task
// after it answers with its job's words, not with the command's name.
struct PoisonedTask {
  const char* command;
  Json args;
  const char* reply_start;
};

// Prints the command's name in test output instead of the raw bytes of the struct.
void PrintTo(const PoisonedTask& task, std::ostream* out) { *out << task.command; }

class TaskAfterAFailedHolder : public FileTagCommands, public ::testing::WithParamInterface<PoisonedTask> {};

TEST_P(TaskAfterAFailedHolder, AnswersInItsJobsWords) {
  namespace dbs = infra::database;
  // An exception thrown while the callback holds the connection poisons its lock, and later users
  // get an error instead of the connection.
  EXPECT_ANY_THROW(dbs::db::with_core(*db, [](dbs::Connection&) { throw std::runtime_error("holder failed"); }));
  // The libraries have connections of their own, so each is poisoned too; a task then fails
  // whether it turns to the core database or to a library first.
  for (int library : {1, 2}) {
    EXPECT_ANY_THROW((void)dbs::db::with_library_mut(
        *db, domain::search::testing::lib_uuid(library),
        [](dbs::Connection&) -> Result<void, dbs::DbError> { throw std::runtime_error("holder failed"); }));
  }
  auto r = call(GetParam().command, GetParam().args);
  ASSERT_FALSE(r.ok);
  const std::string text = r.value.get<std::string>();
  // The reply needs both halves: the job's own words in front and the cause behind them. Checking
  // only one would miss a reply that lost the other.
  EXPECT_EQ(text.rfind(GetParam().reply_start, 0), 0u) << text;
  EXPECT_NE(text.find("mutex poisoned"), std::string::npos) << text;
  EXPECT_TRUE(host->payloads("data-changed").empty());
}

// The arguments are valid for the fixture's tags and files, so the poisoned connections are what
// makes a task fail. The command is also the test's name, so a second entry for the same command
// would clash with the first.
INSTANTIATE_TEST_SUITE_P(
    Commands, TaskAfterAFailedHolder,
    ::testing::Values(
        PoisonedTask{"set_file_tag", {{"items", {{1, 10, 0}}}, {"tagId", 4}, {"attach", true}, {"indexGeneration", 0}},
                     "タグ更新タスクの実行に失敗: "},
        PoisonedTask{"clear_file_tags", {{"items", {{1, 10, 0}}}, {"indexGeneration", 0}}, "タグ解除タスクの実行に失敗: "},
        PoisonedTask{"set_file_ratings", {{"items", {{1, 10, 0}}}, {"rating", 3}, {"indexGeneration", 0}},
                     "rating 更新タスクの実行に失敗: "},
        PoisonedTask{"set_tag_color", {{"id", 4}, {"color", nullptr}}, "タグ色設定タスクの実行に失敗: "},
        PoisonedTask{"sort_tag_children", {{"parentId", 1}}, "タグソートタスクの実行に失敗: "},
        PoisonedTask{"move_tag", {{"id", 4}, {"newParentId", 1}, {"newIndex", 0}}, "タグ移動タスクの実行に失敗: "},
        PoisonedTask{"clear_all_tags", Json::object(), "全タグクリアタスクの実行に失敗: "},
        PoisonedTask{"delete_tag", {{"id", 4}}, "タグ削除タスクの実行に失敗: "},
        PoisonedTask{"delete_tags", {{"ids", {3, 4}}}, "複数タグ削除タスクの実行に失敗: "}),
    [](const auto& info) { return std::string(info.param.command); });

}  // namespace
}  // namespace orvane::commands::tags::testing

namespace orvane::commands::tags::testing {
namespace {

// Another program holding library 1's catalogue while a window command writes
// to it: the command waits for it with the write gate let go, so a change
// that takes the gate alone (the command line's, the assistant's) is not kept
// waiting; the write goes through once the other program lets go, and past
// the wait library 1 is refused with nothing written in it.
TEST_F(FileTagCommands, AWriteWaitingForAHeldCatalogueLeavesTheGateFree) {
  using infra::database::testing::CatalogueHolder;
  // written is asked before, during and after the hold, so it must look at the catalogue itself
  // and not at the command's reply.
  struct Write {
    const char* name;
    const char* command;
    Json args;
    std::function<bool()> written;  // library 1 holds the change
  };
  // Reads file 11 directly from library 1. A read that fails leaves -1, which counts as not
  // written.
  auto rating = [&] {
    std::int64_t r = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(1), [&](infra::database::Connection& c) {
      r = c.query_i64("SELECT rating FROM lib.files WHERE id = 11").value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return r == 3;
  };
  const Write writes[] = {
      {"a rating", "set_file_ratings", {{"items", {{1, 11, 1}}}, {"rating", 3}, {"indexGeneration", 0}}, rating},
      {"a tag", "set_file_tag", {{"items", {{1, 11, 1}}}, {"tagId", 4}, {"attach", true}, {"indexGeneration", 0}},
       [&] { return tags_of(1, 11) == std::vector<std::int64_t>{4}; }},
      {"clearing the tags", "clear_file_tags", {{"items", {{1, 10, 0}}}, {"indexGeneration", 0}},
       [&] { return tags_of(1, 10).empty(); }},
  };
  auto gate = registry->try_get<infra::database::WriteGate>();
  ASSERT_TRUE(gate);
  // The rating and the tag go to file 11 and the clearing to file 10, so no write makes the next
  // one's check true in advance.
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    {
      CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
      // call() blocks until the reply arrives, so it needs a thread of its own while this one
      // examines the gate.
      auto answer = std::async(std::launch::async, [&] { return call(w.command, w.args); });
      // Waits until the command has really met the held catalogue. Without this step the gate
      // could be found free merely because the command had not started.
      ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
      // A change that takes the gate alone gets it now.
      ASSERT_TRUE(gate->fair_gate().try_lock()) << "the waiting write holds the gate";
      gate->fair_gate().unlock();
      // A wait of zero only polls. The command must still be unanswered here, otherwise the gate
      // might have been free because the write was already over.
      EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
      EXPECT_FALSE(w.written()) << "nothing is written while it is held";
      // Ends the wait with the catalogue still held, which is the refusal case. The command itself
      // succeeds and names library 1 as failed.
      held.end_wait();
      auto refused = answer.get();
      ASSERT_TRUE(refused.ok) << refused.value.dump();
      EXPECT_EQ(refused.value["failedLibraryIds"], Json::array({1})) << refused.value.dump();
    }
    // Checked after the block, when the holder is gone, to show that the refused write was not
    // carried out late.
    EXPECT_FALSE(w.written()) << "nothing was written past the wait";
    {
      // The same write is sent a second time. This works because the refused attempt left nothing
      // behind, so written() can only turn true through this call.
      CatalogueHolder held(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::Waits);
      auto answer = std::async(std::launch::async, [&] { return call(w.command, w.args); });
      ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "it did not wait";
      // This time the catalogue is released during the wait, and the command that was already
      // waiting must finish the write without being sent again.
      held.let_go();
      auto done = answer.get();
      ASSERT_TRUE(done.ok) << done.value.dump();
      EXPECT_EQ(done.value["failedLibraryIds"], Json::array()) << done.value.dump();
    }
    EXPECT_TRUE(w.written()) << "written once the other program let go";
  }
}

}  // namespace
}  // namespace orvane::commands::tags::testing

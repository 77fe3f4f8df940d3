// orvane_rating_set over a real catalogue: the journalled change, its undo,
// a call that changes nothing, targets (tree numbers too) and selections.
#include "catalogue_holder.h"
#include "domain_mutation/undo_redo.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// Adds rating helpers to the shared catalogue. The expected counts rest on its starting ratings:
// kick i in library 1 has (i - 1) % 5, so 0 to 4 twice over, and the ten rain files in library 2
// all have 5.
class RatingToolTest : public SearchToolsTest {
 protected:
  std::string handle(const char* args) { return search(args)["result_handle"]; }
  // Reads the stored rating from the library's database, not from the index. The result stays -1
  // if the library or the row cannot be read, which keeps a failed read apart from 0, an unrated
  // file.
  int rating_of(int library, int file) {
    int r = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT rating FROM lib.files WHERE id = " + std::to_string(file));
      if (stmt && stmt->step().value_or(false)) r = static_cast<int>(stmt->get_i64(0).value_or(-1));
      return Result<void, infra::database::DbError>{};
    });
    return r;
  }
};

TEST_F(RatingToolTest, RatesTheTargetAsOneUndoStepAndTheIndexFollows) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Answer a = call("orvane_rating_set", Json{{"rating", 5}, {"result_handle", kicks}});
  ASSERT_TRUE(a.ok) << a.message;
  // No kick starts at 5, so all ten targets count as updated.
  EXPECT_EQ(a.reply, Json::parse(R"({"target_files":10,"updated":10,"libraries_failed":0})"));
  EXPECT_EQ(rating_of(1, 1), 5);
  EXPECT_EQ(search(R"({"queries":["kick"],"ratings":[5]})")["total_count"], 10);  // the live index was patched

  domain::mutation::UndoRedoContext ctx{*db, *index, *history};
  ASSERT_TRUE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo));
  EXPECT_EQ(rating_of(1, 1), 0);
  // Kick 2 began at (2 - 1) % 5 = 1. Checking it beside kick 1 shows that undo restores each
  // file's own earlier rating instead of clearing them all to 0.
  EXPECT_EQ(rating_of(1, 2), 1);
}

// Another program holding one library's catalogue past the busy timeout:
// the other library is rated, and the reply says why the first was not and
// that the call may be sent again.
TEST_F(RatingToolTest, ALibraryKeptWaitingByAnotherProgramIsLeftOutWithTheReason) {
  std::string both = handle(R"({"queries":["kick","rain"]})");
  namespace dbs = infra::database;
  // kNoCreate makes a wrong path fail at the open; otherwise a new, empty database could be locked
  // and the tool would never be kept waiting.
  auto other = dbs::Connection::open(tmp.path() / "db_v5" / "libs" / domain::search::testing::lib_uuid(1) / "meta.db",
                                     dbs::OpenFlags::kNoCreate);
  ASSERT_TRUE(other);
  // Takes SQLite's write lock at once without writing anything, so the tool's write to library 1
  // has to wait until its timeout runs out.
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  Answer a = call("orvane_rating_set", Json{{"rating", 3}, {"result_handle", both}});
  // Released before the answer is checked, so a failed assertion does not leave the lock held.
  // Nothing was written under it, so the rollback itself changes no rating.
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["updated"], 10) << a.reply.dump();
  EXPECT_EQ(a.reply["libraries_failed"], 1);
  EXPECT_EQ(a.reply["libraries_failed_reason"], domain::mutation::kCatalogueBusy) << "the assistant is told no path";
  EXPECT_EQ(rating_of(2, 1), 3);
  EXPECT_EQ(rating_of(1, 1), 0) << "the held library is as it was";
}

// A rating no library could store (another program held the only one past
// the wait) is the busy error naming the file, and makes no undo step: the
// change before it is still the one undo takes back.
TEST_F(RatingToolTest, ARatingNothingStoredIsBusyAndLeavesTheLastUndoStep) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  // Makes a known undo step first, so the test can tell whether the failed rating put a step of
  // its own on top.
  Answer made = call("orvane_tag_create", R"({"path":"Held X"})");
  ASSERT_TRUE(made.ok) << made.message;
  const auto step = history->current();
  // Declared outside the block so that the answer outlives the holder, which is in scope only
  // during the rating call.
  Answer a;
  {
    using infra::database::testing::CatalogueHolder;
    CatalogueHolder kept(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::KeepsIt);
    a = call("orvane_rating_set", Json{{"rating", 4}, {"result_handle", kicks}});
  }
  ASSERT_FALSE(a.ok) << a.reply.dump();
  EXPECT_EQ(a.code, domain::mutation::kMcpBusy);
  EXPECT_EQ(a.message, domain::mutation::kCatalogueBusy);
  EXPECT_TRUE(a.data.is_null()) << "the assistant is told no path: " << a.data.dump();
  EXPECT_EQ(rating_of(1, 2), 1) << "nothing was stored";
  EXPECT_EQ(history->current().generation, step.generation);
  Answer undone = call("orvane_undo", Json::object());
  ASSERT_TRUE(undone.ok) << undone.message;
  // Starts at -1 so that a query that fails is not taken for the expected count of 0.
  std::int64_t left = -1;
  (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
    left = c.query_i64("SELECT COUNT(*) FROM tags WHERE name = 'Held X'").value_or(-1);
  });
  EXPECT_EQ(left, 0) << "undo took back the tag made before the rating";
}

TEST_F(RatingToolTest, ACallThatChangesNothingKeepsTheUndoStep) {
  std::string rain = handle(R"({"queries":["rain"]})");
  std::string kicks = handle(R"({"queries":["kick"]})");
  // Creates the step that the next call must leave in place.
  ASSERT_TRUE(call("orvane_rating_set", Json{{"rating", 2}, {"result_handle", kicks}}).ok);
  auto step = history->current();
  Answer a = call("orvane_rating_set", Json{{"rating", 5}, {"result_handle", rain}});  // all rain is 5 already
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["updated"], 0);
  // target_files counts the files chosen and updated only those whose rating changed, hence 10
  // against 0.
  EXPECT_EQ(a.reply["target_files"], 10);
  EXPECT_EQ(history->current().generation, step.generation);
}

TEST_F(RatingToolTest, TakeTopChoosesTheLongestAndOrderingAloneIsRefused) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  // Kick i lasts i * 999 ms, so the two longest are kick 10 (9990) and kick 9 (8991). Kick 8
  // (7992) just misses and keeps its (8 - 1) % 5 = 2.
  Answer a = call("orvane_rating_set", Json{{"rating", 5}, {"result_handle", kicks}, {"take_top", 2},
                                            {"order_by", "duration"}, {"order", "desc"}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["target_files"], 2);
  EXPECT_EQ(rating_of(1, 10), 5);
  EXPECT_EQ(rating_of(1, 9), 5);
  EXPECT_EQ(rating_of(1, 8), 2);
  struct Case {
    Json args;
    std::string message;
  } cases[] = {
      {Json{{"rating", 6}, {"result_handle", kicks}}, "rating must be 0-5 (0 = unrated, 1-5 = stars)"},
      {Json{{"rating", 1}}, "pass exactly one of result_handle, collection_id, or scope_index as the target"},
      {Json{{"rating", 1}, {"result_handle", kicks}, {"collection_id", 3}},
       "pass exactly one of result_handle, collection_id, or scope_index as the target"},
      {Json{{"rating", 1}, {"result_handle", kicks}, {"order_by", "size"}},
       "order_by/order require take_top here (ordering only affects which top-N files are selected)"},
      {Json{{"rating", 1}, {"collection_id", 77}},
       "no collection has the id 77 now: it was deleted (orvane_collection_list_own lists the collections you created with their ids now)"},
      {Json{{"result_handle", kicks}}, "failed to deserialize parameters: missing field `rating`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer refused = call("orvane_rating_set", c.args);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, c.message);
  }
  // An empty scope list counts as absent.
  EXPECT_TRUE(call("orvane_rating_set", Json{{"rating", 1}, {"result_handle", kicks}, {"scope_index", Json::array()}}).ok);
}

TEST_F(RatingToolTest, AnOwnCollectionIsATarget) {
  std::string rain = handle(R"({"queries":["rain"]})");
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{{"name", "Rain"}, {"from_handle", rain}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  // 0 is a valid rating that clears the stars, so all ten files go from 5 to 0 and count as
  // updated.
  Answer a = call("orvane_rating_set", Json{{"rating", 0}, {"collection_id", made.reply["created"][0]["collection_id"]}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["updated"], 10);
  EXPECT_EQ(rating_of(2, 4), 0);
}

TEST_F(RatingToolTest, TreeNumbersAreATarget) {
  // Has to come before the table: library_ref and weather_ref look the numbers up while the cases
  // are being built and give "?" for a node without one.
  number_trees();
  struct Case {
    Json scope;
    int rating;
    int target_files;
    // The cases run in order with no undo between them, so each count depends on the ratings left
    // by the case before. The first takes all rain from 5 to 1; the second then changes only the
    // eight kicks not yet at 1, as kicks 2 and 7 are; the third names the same ten rain files
    // twice and takes them from 1 to 3. Reordering the rows changes the expected numbers.
    int updated;
  } cases[] = {
      {Json::array({library_ref(2)}), 1, 10, 10},                  // every rain file was 5
      {Json::array({library_ref(1), weather_ref()}), 1, 20, 8},    // union; two kicks and all rain are 1 already
      {Json::array({weather_ref(), library_ref(2)}), 3, 10, 10},   // each file once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope.dump());
    Answer a = call("orvane_rating_set", Json{{"rating", c.rating}, {"scope_index", c.scope}});
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.reply["target_files"], c.target_files);
    EXPECT_EQ(a.reply["updated"], c.updated);
  }
  EXPECT_EQ(rating_of(2, 7), 3);
  EXPECT_EQ(rating_of(1, 5), 1);
  EXPECT_EQ(search(R"({"queries":["rain"],"ratings":[3]})")["total_count"], 10);  // the live index was patched

  // take_top picks from the nodes' files: the two longest kicks.
  Answer top = call("orvane_rating_set", Json{{"rating", 4}, {"scope_index", Json::array({library_ref(1)})},
                                              {"take_top", 2}, {"order_by", "duration"}, {"order", "desc"}});
  ASSERT_TRUE(top.ok) << top.message;
  EXPECT_EQ(top.reply["target_files"], 2);
  EXPECT_EQ(rating_of(1, 10), 4);
  EXPECT_EQ(rating_of(1, 9), 4);
  // Kick 8 was set to 1 by the second case, and take_top leaves it out.
  EXPECT_EQ(rating_of(1, 8), 1);
}

TEST_F(RatingToolTest, ACollectionNumberRatesItsMembersNow) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Answer made = call("orvane_collect", Json{{"collections", Json::array({Json{
                                                {"name", "Two"}, {"from_handle", kicks}, {"take_top", 2}}})}});
  ASSERT_TRUE(made.ok) << made.message;
  const auto id = made.reply["created"][0]["collection_id"].get<std::uint32_t>();
  // Added in the app after the collect: the number stands for the collection as it is.
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (" + std::to_string(id) +
       ", 2, 4, 99, 0)");
  // The member was added by SQL behind the index's back, so the index is built again before the
  // trees are numbered and the collection is used as a target.
  rebuild_index();
  number_trees();
  Json ref = tree_ref(domain::change_events::OpIndexTree::Collection, "list#" + list_uuid(id));
  Answer a = call("orvane_rating_set", Json{{"rating", 2}, {"scope_index", Json::array({ref})}});
  ASSERT_TRUE(a.ok) << a.message;
  // Two kicks from the collect plus the rain file added afterwards: the number covers the present
  // members, not those of the original handle.
  EXPECT_EQ(a.reply["target_files"], 3);
  EXPECT_EQ(rating_of(2, 4), 2);
}

TEST_F(RatingToolTest, BadTreeNumbersChangeNothing) {
  // Written out by hand because the trees are not numbered yet, so library_ref would have no
  // number to give.
  Json one = Json::array({Json{{"tree", "library"}, {"index", "1"}}});
  Answer off = call("orvane_rating_set", Json{{"rating", 3}, {"scope_index", one}});
  ASSERT_FALSE(off.ok);
  EXPECT_EQ(off.message.rfind("op-index-disabled", 0), 0u) << off.message;
  number_trees();
  std::string kicks = handle(R"({"queries":["kick"]})");
  // Built after the numbering because some cases mix in a valid library 2. "02" is refused, not
  // read as 2, and nullptr as the last field means that the error must carry no data.
  std::vector<Refusal> cases = {
      {Json{{"rating", 3}, {"scope_index", Json::array({Json{{"tree", "library"}, {"index", "02"}}})}},
       "op-index-not-found", "02"},
      {Json{{"rating", 3}, {"scope_index", Json::array({library_ref(2), Json{{"tree", "library"}, {"index", "9"}}})}},
       "op-index-not-found", "9"},  // one bad entry fails the whole call
      {Json{{"rating", 3}, {"scope_index", Json::array({Json{{"tree", "Shelf"}, {"index", "1"}}})}},
       "op-index-invalid-tree", "Shelf"},
      {Json{{"rating", 3}, {"result_handle", kicks}, {"scope_index", Json::array({library_ref(2)})}},
       "pass exactly one of result_handle, collection_id, or scope_index as the target", nullptr},
  };
  expect_refusals("orvane_rating_set", cases);
  // Library 2 was a valid entry in two of the refused calls, so a call that rated the good part
  // before failing would have left 3 here.
  EXPECT_EQ(rating_of(2, 1), 5);
  EXPECT_EQ(rating_of(1, 1), 0);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

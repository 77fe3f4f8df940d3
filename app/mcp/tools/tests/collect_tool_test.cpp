// orvane_collect over a real catalogue: one journalled change per call, names
// checked before anything is written, folders reused only when our own, an
// existing folder named by its tree number, and handles that keep naming the
// same files across a rebuild.
#include "domain_mutation/undo_redo.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// Fixture for the collect tests: each test searches for a handle, hands it to `orvane_collect` and
// then reads the tables and the undo history directly, so a reply that claims more than was
// written is caught.
class CollectToolTest : public SearchToolsTest {
 protected:
  // Runs a search and keeps only its handle, which stands for the whole match; the conversion to a
  // string throws when the reply carries no handle.
  std::string handle(const char* args) { return search(args)["result_handle"]; }
  Answer collect(const Json& args) { return call("orvane_collect", args); }
  Json spec(std::string name, std::string from) { return Json{{"name", name}, {"from_handle", from}}; }
  // The explicit array matters: `collections` must be a list even for a single record. The result
  // is a plain object, so tests add the parent folder keys to it afterwards.
  Json one(std::string name, std::string from) { return Json{{"collections", Json::array({spec(name, from)})}}; }
  // Folders live in `list_folders`, so they never count here and are checked by queries of their
  // own.
  std::int64_t collections() { return count("SELECT COUNT(*) FROM lists WHERE kind = 'collection'"); }
};

// Two collections and a new folder go into one call, so a tool that journalled them separately
// would leave rows behind after the single undo below.
TEST_F(CollectToolTest, CreatesTheCollectionWithItsSoundsAsOneUndoStep) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  std::string rain = handle(R"({"queries":["rain"]})");
  Json args = {{"collections", Json::array({spec("Kicks", kicks), spec("Rain", rain)})},
               {"parent_folder_name", "Drums"}};
  Answer a = collect(args);
  ASSERT_TRUE(a.ok) << a.message;
  ASSERT_EQ(a.reply["created"].size(), 2u);
  EXPECT_EQ(a.reply["created"][0]["name"], "Kicks");
  EXPECT_EQ(a.reply["created"][0]["item_count"], 10);
  EXPECT_TRUE(a.reply.contains("folder_id"));
  auto kick_items = members(a.reply["created"][0]["collection_id"].get<std::uint32_t>());
  ASSERT_EQ(kick_items.size(), 10u);
  // By name in natural order: Kick 1, Kick 2, ... Kick 10.
  EXPECT_EQ(kick_items.front(), (std::pair<int, int>{1, 1}));
  // This position tells natural order from plain text order, which would put "Kick 10" straight
  // after "Kick 1".
  EXPECT_EQ(kick_items[1], (std::pair<int, int>{1, 2}));
  EXPECT_EQ(kick_items.back(), (std::pair<int, int>{1, 10}));

  // One undo takes the folder, both collections and their sounds.
  domain::mutation::UndoRedoContext ctx{*db, *index, *history};
  auto undone = domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo);
  ASSERT_TRUE(undone) << undone.error().debug();
  // All three tables are checked, because a folder or item rows could outlive the collections they
  // belonged to.
  EXPECT_EQ(collections(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_items"), 0);
}

// The first two calls share one folder that the tool made itself; the third meets a folder of the
// same name written straight to the table, which the tool has no record of making.
TEST_F(CollectToolTest, AFolderOfOurOwnIsReusedAndTheUsersGetsANumberedSibling) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Json first = one("A", kicks);
  first["parent_folder_name"] = "Drums";
  Answer a = collect(first);
  ASSERT_TRUE(a.ok) << a.message;
  Json second = one("B", kicks);
  // The padding is trimmed before the lookup, so "  Drums " finds the "Drums" of the first call
  // instead of making a second folder.
  second["parent_folder_name"] = "  Drums ";
  Answer b = collect(second);
  ASSERT_TRUE(b.ok) << b.message;
  EXPECT_EQ(a.reply["folder_id"], b.reply["folder_id"]);
  // A root folder the user made is never taken over.
  core("INSERT INTO list_folders (uuid, name, parent_folder_id, sort_order, created_at) VALUES ('u-1', 'Perc', NULL, 9, 0)");
  Json third = one("C", kicks);
  third["parent_folder_name"] = "Perc";
  Answer c = collect(third);
  ASSERT_TRUE(c.ok) << c.message;
  // The new folder takes the next free name, "Perc (1)", and the existing "Perc" stays as it is.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE name = 'Perc (1)'"), 1);
}

// The two names differ only in case and still clash. The first is valid by itself, so creating
// records one at a time would leave "Kicks" and the folder behind.
TEST_F(CollectToolTest, NamesAreCheckedBeforeAnythingIsCreated) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Json clash = {{"collections", Json::array({spec("Kicks", kicks), spec("kicks", kicks)})},
                {"parent_folder_name", "Drums"}};
  Answer a = collect(clash);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.code, mcp::kInvalidParams);
  EXPECT_EQ(a.message, "collection creation failed (name may already exist)");
  // The echoed input is the second spelling, the one that collided, so the caller knows which
  // record to rename.
  EXPECT_EQ(a.data["input"], "kicks");
  EXPECT_EQ(collections(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 0);
  // No undo step exists at all, since searching journals nothing and the refused call must not
  // either.
  EXPECT_FALSE(history->current().exists);

}

// Each case breaks one rule, and the state is checked once after all of them, so a single leftover
// from any case fails the test. The 257-character name is one past the limit, and the "nope"
// handle sits in the second record to show that a valid first record is not created ahead of it.
TEST_F(CollectToolTest, RefusalsLeaveTheTreeAsItWas) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  struct Case {
    Json args;
    std::string message;
  } cases[] = {
      {{{"collections", Json::array({spec("  ", kicks)})}}, "collection name must not be empty"},
      {{{"collections", Json::array({spec(std::string(257, 'x'), kicks)})}}, "name is too long (max 256 characters)"},
      {{{"collections", Json::array({spec("A", kicks), spec("B", "nope")})}}, "invalid handle format"},
      {{{"collections", Json::array({spec("A", kicks)})}, {"parent_folder_name", "F"}, {"parent_folder_index", "3"}},
       "give either parent_folder_name or parent_folder_index, not both: parent_folder_index puts the new "
       "collections inside an EXISTING folder the user points at by number, parent_folder_name groups them under "
       "a folder you create. Nothing was created."},
      {{{"collections", Json::array({Json{{"name", "A"}, {"from_handle", kicks}, {"take_top", 0}}})}},
       "take_top must be >= 1"},
      {{{"collections", Json::array({Json{{"name", "A"}, {"from_handle", kicks}, {"order_by", "  "}}})}},
       "invalid by (use \"name\", \"duration\", \"size\", \"sample_rate\", \"channels\", or \"bit_depth\")"},
      {{{"collections", Json::array({Json{{"name", "A"}, {"from_handle", kicks}, {"order", "descending"}}})}},
       "invalid order (use \"asc\" or \"desc\")"},
  };
  for (const auto& c : cases) {
    // Prints the arguments with a failure, as the cases share the same assertions.
    SCOPED_TRACE(c.args.dump());
    Answer a = collect(c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.message, c.message);
  }
  // The operation index is not switched on in this test, so a folder number is refused for that
  // reason before it could be looked up. Only the start of the message is compared.
  Answer off = collect({{"collections", Json::array({spec("A", kicks)})}, {"parent_folder_index", "3"}});
  EXPECT_TRUE(off.message.starts_with("op-index-disabled: the operation index")) << off.message;
  EXPECT_EQ(collections(), 0);
  EXPECT_FALSE(history->current().exists);
}

// An empty list succeeds rather than being refused, but the named folder is not made for it.
TEST_F(CollectToolTest, AnEmptyListCreatesNothingAndKeepsTheUndoStep) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  ASSERT_TRUE(collect(one("Kicks", kicks)).ok);
  // Taken after a real change, so the comparison at the end shows that the earlier step is still
  // the one an undo would take back.
  auto step = history->current();
  Answer a = collect(Json{{"collections", Json::array()}, {"parent_folder_name", "Empty"}});
  ASSERT_TRUE(a.ok);
  // The whole reply is compared, which also rules out a `folder_id`.
  EXPECT_EQ(a.reply, Json::parse(R"({"created":[]})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 0);
  EXPECT_EQ(history->current().generation, step.generation);
}

TEST_F(CollectToolTest, TakeTopChoosesFromTheWholeMatchInTheAskedOrder) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  // Padding and upper case are accepted in both sort fields.
  Answer a = collect({{"collections", Json::array({Json{{"name", "Longest"}, {"from_handle", kicks}, {"take_top", 3},
                                                         {"order_by", " DURATION "}, {"order", "DESC"}}})}});
  ASSERT_TRUE(a.ok) << a.message;
  // Sorting comes before the cut: the three longest are 10, 9 and 8, whereas cutting the name
  // order first would leave 1, 2 and 3.
  EXPECT_EQ(members(a.reply["created"][0]["collection_id"].get<std::uint32_t>()),
            (std::vector<std::pair<int, int>>{{1, 10}, {1, 9}, {1, 8}}));
}

// The handle is taken before the files change and used after, so it has to resolve to the file
// itself and not to a position in the old index.
TEST_F(CollectToolTest, AHandleNamesTheSameFilesAfterTheIndexIsRebuilt) {
  std::string three = handle(R"({"queries":["kick 3"]})");
  // A rebuild that shifts every row: new files sort first in the catalogue.
  lib(1, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
         "VALUES (0, 'A/aaa.wav', 'aaa.wav', 'wav', 1, 1, 1)");
  lib(1, "DELETE FROM lib.files WHERE id = 2");
  // The rows were changed behind the index, which knows of them only once it is rebuilt.
  rebuild_index();
  Answer a = collect(one("Three", three));
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(members(a.reply["created"][0]["collection_id"].get<std::uint32_t>()),
            (std::vector<std::pair<int, int>>{{1, 3}}));
}

// Tests both sides of the limit with one handle: 20001 is refused whole, not trimmed to fit, and
// 20000 goes through.
TEST_F(CollectToolTest, TwentyThousandSoundsFitAndOneMoreIsRefused) {
  // One transaction around all the inserts, as SQLite would otherwise commit each of the 20001
  // rows by itself.
  std::string sql = "BEGIN;";
  // Ids run from 100 to 20100, which keeps them clear of the kicks at 1 to 10.
  for (int i = 100; i < 100 + 20001; ++i) {
    sql += "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "VALUES (" + std::to_string(i) + ", 'Big/tone " + std::to_string(i) + ".wav', 'tone " + std::to_string(i) +
           ".wav', 'wav', 1, 1, 1);";
  }
  lib(1, sql + "COMMIT;");
  rebuild_index();
  Json found = search(R"({"queries":["tone"]})");
  // Confirms that the search really was cut short; otherwise the counts below would not show that
  // the handle reaches past the kept results.
  ASSERT_EQ(found["capped"], true);
  std::string tones = found["result_handle"];
  // take_top chooses from every match, not only the 5000 kept.
  Answer over = collect({{"collections", Json::array({Json{{"name", "Tones"}, {"from_handle", tones}, {"take_top", 20001}}})}});
  ASSERT_FALSE(over.ok);
  EXPECT_EQ(over.message, "collection item limit is 20000; reduce take_top or split into multiple collections");
  EXPECT_EQ(over.data["input"], "Tones (20001 unique items)");
  EXPECT_EQ(collections(), 0);
  Answer fits = collect({{"collections", Json::array({Json{{"name", "Tones"}, {"from_handle", tones}, {"take_top", 20000}}})}});
  ASSERT_TRUE(fits.ok) << fits.message;
  EXPECT_EQ(fits.reply["created"][0]["item_count"], 20000);
  // The stored rows are counted as well, so the reply's `item_count` is not taken on trust.
  EXPECT_EQ(members(fits.reply["created"][0]["collection_id"].get<std::uint32_t>()).size(), 20000u);
}

TEST_F(CollectToolTest, AFolderNamedByItsNumberTakesTheCollections) {
  core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
       "(50, 'u-perc', 'Perc', NULL, 0, 0), (51, 'u-gone', 'Gone', NULL, 1, 0)");
  core("INSERT INTO lists (id, uuid, name, kind, sort_order, created_at, updated_at) VALUES (60, 'u-list', 'Mine', 'collection', 2, 0, 0)");
  // Must follow the inserts, since only nodes present now get a number, and come before the delete
  // below, which needs "Gone" to have one.
  number_trees();
  op_index = true;  // as the app reports it to the tools
  // Looks a node up by kind and uuid, `lfolder#` for a folder and `list#` for a collection, so the
  // test does not depend on which numbers are handed out.
  auto number = [&](const std::string& identity) {
    return tree_ref(domain::change_events::OpIndexTree::Collection, identity)["index"].get<std::string>();
  };
  const std::string perc = number("lfolder#u-perc");
  const std::string gone = number("lfolder#u-gone");
  const std::string mine = number("list#u-list");
  core("DELETE FROM list_folders WHERE id = 51");  // deleted since the tree was numbered
  std::string kicks = handle(R"({"queries":["kick"]})");

  Json args = one("Kicks", kicks);
  // The padded number is trimmed and still finds folder 50.
  args["parent_folder_index"] = " " + perc + " ";
  args["parent_folder_name"] = "  ";  // blank: not given
  Answer a = collect(args);
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_FALSE(a.reply.contains("folder_id"));  // the user's folder, not one the assistant made
  EXPECT_EQ(count("SELECT parent_folder_id FROM lists WHERE name = 'Kicks'"), 50);
  // Only "Perc" is left, as "Gone" was deleted above; a second row would mean the blank name had
  // made a folder.
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 1);

  auto with = [&](const std::string& index) {
    Json refused = one("Other", kicks);
    refused["parent_folder_index"] = index;
    return refused;
  };
  // Each entry gives the arguments, the expected refusal and the input it echoes. A leading zero
  // makes a different number, and a collection's number is valid but names the wrong kind of node.
  expect_refusals("orvane_collect",
                  {
                      {with("0" + perc), "op-index-not-found", "0" + perc},
                      {with(" 99 "), "op-index-not-found", "99"},  // echoed trimmed
                      {with(mine), "wrong_kind: parent_folder_index must be the number of a FOLDER", nullptr},
                      {with(gone), "op-index-not-found", gone},  // the numbering looks the node up too
                  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE name = 'Other'"), 0);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

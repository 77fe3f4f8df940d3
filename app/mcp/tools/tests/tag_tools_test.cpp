// orvane_tag_apply and orvane_tag_remove over a real catalogue: usable tags,
// tags named by their tree numbers, related tags detached, one undo step, and
// calls that change nothing.
#include "catalogue_holder.h"
#include "domain_mutation/undo_redo.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

class TagToolsTest : public SearchToolsTest {
 protected:
  TagToolsTest() {
    core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (1, 'UCS', NULL, 0), (2, 'RAIN', 1, 0), "
         "(3, 'GENERAL', 2, 0), (5, 'Favourites', NULL, 0)");
    lib(1, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 2)");  // the category on Kick 1
    rebuild_index();
  }
  std::string handle(const char* args) { return search(args)["result_handle"]; }
  std::int64_t tagged(int library, int tag) {
    std::int64_t n = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT COUNT(*) FROM lib.file_tags WHERE tag_id = " + std::to_string(tag));
      if (stmt && stmt->step().value_or(false)) n = stmt->get_i64(0).value_or(-1);
      return Result<void, infra::database::DbError>{};
    });
    return n;
  }
};

TEST_F(TagToolsTest, ApplyingDetachesRelatedTagsAndUndoPutsThemBack) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Answer a = call("orvane_tag_apply", Json{{"tag_ids", {3, 3}}, {"result_handle", kicks}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply, Json::parse(R"({"target_files":10,"added":10,"auto_detached":1,"libraries_failed":0})"));
  EXPECT_EQ(tagged(1, 3), 10);
  EXPECT_EQ(tagged(1, 2), 0);
  EXPECT_EQ(search(R"({"queries":[],"tag_ids":[3]})")["total_count"], 10);  // the live tag index follows

  domain::mutation::UndoRedoContext ctx{*db, *index, *history};
  ASSERT_TRUE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo));
  EXPECT_EQ(tagged(1, 3), 0);
  EXPECT_EQ(tagged(1, 2), 1);
}

TEST_F(TagToolsTest, RemovingWhatIsNotThereChangesNothingAndKeepsTheUndoStep) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  ASSERT_TRUE(call("orvane_tag_apply", Json{{"tag_ids", {3}}, {"result_handle", kicks}, {"take_top", 4}}).ok);
  auto step = history->current();
  std::string rain = handle(R"({"queries":["rain"]})");
  Answer a = call("orvane_tag_remove", Json{{"tag_ids", {3}}, {"result_handle", rain}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply, Json::parse(R"({"target_files":10,"removed":0,"libraries_failed":0})"));
  EXPECT_EQ(history->current().generation, step.generation);
  Answer removed = call("orvane_tag_remove", Json{{"tag_ids", {3}}, {"result_handle", kicks}});
  ASSERT_TRUE(removed.ok) << removed.message;
  EXPECT_EQ(removed.reply["removed"], 4);
}

// Another program writing a library's catalogue: the change waits for it and
// goes on once it lets go; past the wait, a library among others is left out
// with the reason naming its file, and a change none of whose libraries could
// be written is the busy error (the call may be sent again) naming it too.
TEST_F(TagToolsTest, AHeldCatalogueIsWaitedForAndPastTheWaitNamed) {
  const std::string uuid = domain::search::testing::lib_uuid(1);
  const std::string file = "libs/" + uuid + "/meta.db";
  std::string kicks = handle(R"({"queries":["kick"]})");
  std::string both = handle(R"({"queries":["kick","rain"]})");

  using infra::database::testing::CatalogueHolder;
  Answer a;
  {
    CatalogueHolder waited(*db, uuid, CatalogueHolder::Then::LetsGo);
    a = call("orvane_tag_apply", Json{{"tag_ids", {3}}, {"result_handle", kicks}});
    EXPECT_GE(waited.asked(), 1) << "it did not wait for the other writer";
  }
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["added"], 10);
  EXPECT_EQ(a.reply["libraries_failed"], 0);

  Answer some, other;
  {
    CatalogueHolder kept(*db, uuid, CatalogueHolder::Then::KeepsIt);
    some = call("orvane_tag_remove", Json{{"tag_ids", {3}}, {"result_handle", kicks}});
    other = call("orvane_tag_apply", Json{{"tag_ids", {3}}, {"result_handle", both}});
  }
  ASSERT_FALSE(some.ok);
  EXPECT_EQ(some.code, domain::mutation::kMcpBusy);
  EXPECT_EQ(some.message, domain::mutation::kCatalogueBusy);
  EXPECT_TRUE(some.data.is_null()) << "the assistant is told no path: " << some.data.dump();
  EXPECT_EQ(tagged(1, 3), 10) << "the held library is as it was";
  ASSERT_TRUE(other.ok) << other.message;
  EXPECT_EQ(other.reply["added"], 10) << "the rain of the other library";
  EXPECT_EQ(other.reply["libraries_failed"], 1);
  const std::string reason = other.reply.value("libraries_failed_reason", "");
  EXPECT_EQ(reason, domain::mutation::kCatalogueBusy) << "the assistant is told no path";
  EXPECT_EQ(tagged(2, 3), 10);
}

TEST_F(TagToolsTest, RefusalsInTheirOrder) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  const std::string unusable =
      "one or more tag_ids cannot be used via MCP; only tags created with orvane_tag_create in this app session "
      "and UCS tags (under the UCS root) are accepted. Note: tags created in a previous app session are no longer "
      "usable after a restart";
  struct Case {
    Json args;
    std::string message;
  } cases[] = {
      {Json{{"result_handle", kicks}}, "pass tag_ids and/or tag_index (at least one tag)"},
      {Json{{"tag_ids", {3}}}, "pass exactly one of result_handle or collection_id as the target"},
      {Json{{"tag_ids", {5}}, {"result_handle", kicks}}, unusable},  // a user tag by id
      {Json{{"tag_ids", {5}}, {"collection_id", 9}}, unusable},     // the tag is reported before the target
      {Json{{"tag_ids", {2, 3}}, {"result_handle", kicks}},
       "tag_ids must not contain both a tag and its ancestor/descendant (applying one auto-detaches the other)"},
      {Json{{"tag_ids", {3}}, {"collection_id", 9}},
       "no collection has the id 9 now: it was deleted (orvane_collection_list_own lists the collections you created with their ids now)"},
      {Json{{"tag_ids", {3}}, {"result_handle", kicks}, {"order_by", "duration"}},
       "order_by/order require take_top here (ordering only affects which top-N files are selected)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Answer refused = call("orvane_tag_apply", c.args);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, c.message);
  }
  EXPECT_EQ(tagged(1, 3), 0);
  EXPECT_FALSE(history->current().exists);
}

class TagNumbersTest : public TagToolsTest {
 protected:
  TagNumbersTest() { core("UPDATE tags SET uuid = 'tag-' || id"); }  // the tag tree is numbered by identity
  std::string tag_number(int id) {
    return tree_ref(domain::change_events::OpIndexTree::Tag, "tag#tag-" + std::to_string(id))["index"];
  }
};

TEST_F(TagNumbersTest, ANumberNamesAnyTagAndJoinsTheIds) {
  number_trees();
  std::string kicks = handle(R"({"queries":["kick"]})");
  const std::string favourites = tag_number(5);
  // A user tag by its number, twice, beside a UCS tag by id: each tag once.
  Answer a = call("orvane_tag_apply",
                  Json{{"tag_ids", {3}}, {"tag_index", {favourites, favourites}}, {"result_handle", kicks}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["added"], 20);
  EXPECT_EQ(tagged(1, 5), 10);
  EXPECT_EQ(tagged(1, 3), 10);
  Answer removed = call("orvane_tag_remove", Json{{"tag_index", {favourites}}, {"result_handle", kicks}});
  ASSERT_TRUE(removed.ok) << removed.message;
  EXPECT_EQ(removed.reply["removed"], 10);
  EXPECT_EQ(tagged(1, 5), 0);
}

TEST_F(TagNumbersTest, BadNumbersChangeNothing) {
  std::string kicks = handle(R"({"queries":["kick"]})");
  Answer off = call("orvane_tag_apply", Json{{"tag_index", {"1"}}, {"result_handle", kicks}});
  ASSERT_FALSE(off.ok);
  EXPECT_EQ(off.message.rfind("op-index-disabled", 0), 0u) << off.message;
  number_trees();
  const std::string ucs_root = tag_number(1);
  const std::string favourites = tag_number(5);
  core("DELETE FROM tags WHERE id = 5");  // gone since the tree was numbered
  std::vector<Refusal> cases = {
      {Json{{"tag_index", {"0" + ucs_root}}, {"result_handle", kicks}}, "op-index-not-found", "0" + ucs_root},
      {Json{{"tag_index", {ucs_root, "99"}}, {"result_handle", kicks}}, "op-index-not-found", "99"},
      {Json{{"tag_index", {favourites}}, {"result_handle", kicks}}, "op-index-not-found", favourites},
      // A tag reached by number still meets its relatives given by id.
      {Json{{"tag_ids", {3}}, {"tag_index", {ucs_root}}, {"result_handle", kicks}},
       "tag_ids must not contain both a tag and its ancestor/descendant", nullptr},
  };
  expect_refusals("orvane_tag_apply", cases);
  EXPECT_EQ(tagged(1, 1), 0);
  EXPECT_EQ(tagged(1, 3), 0);
  EXPECT_FALSE(history->current().exists);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

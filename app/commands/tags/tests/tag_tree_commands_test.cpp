// Creating, renaming, deleting and reading tags through the dispatcher.
#include "commands_tags_testing/command_harness.h"
#include "test_support/name_spellings.h"

namespace orvane::commands::tags::testing {
namespace {

class TagTreeCommands : public TagCommandsTest {
 protected:
  TagTreeCommands() {
    add_library(1);
    add_library(2);
    add_file(1, 10, "a.wav");
    add_file(1, 11, "b.wav");
    add_file(2, 20, "c.wav");
    add_tag(1, "Rain");
    add_tag(2, "Heavy", "1", 0);
    add_tag(3, "Light", "1", 1);
    add_tag(4, "heavy");  // top level: clashes with Heavy once Rain is gone
    link(1, 10, 1);
    link(1, 10, 2);  // counted once in Rain's deep count
    link(1, 11, 3);
    link(2, 20, 2);
    index_catalogue();
  }
  Json tree() {
    auto r = call("get_tag_tree", Json::object());
    EXPECT_TRUE(r.ok) << r.value.dump();
    return r.value;
  }
};

TEST_F(TagTreeCommands, TheTreeCountsDirectAndDeepLinksLeavingOutLibrariesBeingDeleted) {
  auto t = tree();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0]["name"], "Rain");
  EXPECT_EQ(t[0]["fileCount"], 1);
  EXPECT_EQ(t[0]["deepFileCount"], 3);  // 10 twice over counts once, 11, 20
  EXPECT_EQ(t[0]["children"][0]["fileCount"], 2);
  EXPECT_EQ(t[0].begin().key(), "id");
  pending->insert(2);
  EXPECT_EQ(tree()[0]["deepFileCount"], 2);
}

TEST_F(TagTreeCommands, CreatingTrimsRefusesAndAppendsAfterTheSiblings) {
  struct Case { const char* name; Json args; std::string error; };
  const Case refusals[] = {
      {"blank, ideographic space too", {{"name", " \u3000 "}}, "タグ名が空です"},
      {"slash", {{"name", "a/b"}}, "タグ名にスラッシュ (/) は使えません"},
      {"same name", {{"name", "Rain"}}, "同名のタグが既にあります: Rain"},
      // Names clash ignoring case, as in every other tree of the program.
      {"other case", {{"name", " RAIN "}}, "同名のタグが既にあります: RAIN"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = call("create_tag", c.args);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
  auto bad_parent = call("create_tag", {{"name", "x"}, {"parentId", 99}});
  EXPECT_FALSE(bad_parent.ok);
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), 4);
  EXPECT_TRUE(host->payloads("data-changed").empty());

  auto made = call("create_tag", {{"name", "  Drizzle "}, {"parentId", 1}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  EXPECT_EQ(made.value["name"], "Drizzle");
  EXPECT_EQ(made.value["parentId"], 1);
  EXPECT_TRUE(made.value["color"].is_null());
  EXPECT_EQ(core_int("SELECT sort_order FROM tags WHERE name = 'Drizzle'"), 2);
  auto children = tree()[0]["children"];
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[2], (Json{{"id", made.value["id"]}, {"name", "Drizzle"}, {"color", nullptr},
                               {"fileCount", 0}, {"deepFileCount", 0}, {"children", Json::array()}}));
  EXPECT_EQ(host->payloads("data-changed").size(), 1u);
}

// One name rule for every face: a tag name that differs from a sibling's only
// in the case of any letter, or in how an accent is written, is taken, for a
// new tag as for a renamed one.
TEST_F(TagTreeCommands, NamesOneUnderTheRuleAreTakenAmongSiblings) {
  int id = 20;
  for (const auto& p : orvane::testing::kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    add_tag(id, p.taken, "1", id);
    index_catalogue();
    auto made = call("create_tag", {{"name", p.other}, {"parentId", 1}});
    ASSERT_FALSE(made.ok);
    EXPECT_EQ(made.value, std::string("同名のタグが既にあります: ") + p.other);
    auto renamed = call("rename_tag", {{"id", 2}, {"name", p.other}});
    ASSERT_FALSE(renamed.ok);
    EXPECT_EQ(renamed.value, std::string("同名のタグが既にあります: ") + p.other);
    ++id;
  }
  EXPECT_EQ(core_text("SELECT name FROM tags WHERE id = 2"), "Heavy");
}

TEST_F(TagTreeCommands, RenamingFollowsTheSameNameRule) {
  struct Case { const char* name; Json args; bool ok; std::string error; };
  const Case cases[] = {
      {"sibling", {{"id", 2}, {"name", "Light"}}, false, "同名のタグが既にあります: Light"},
      {"sibling in other case", {{"id", 2}, {"name", "LIGHT"}}, false, "同名のタグが既にあります: LIGHT"},
      {"missing", {{"id", 77}, {"name", "x"}}, false, "no tag has the id 77: it no longer exists, or never did"},
      {"slash", {{"id", 2}, {"name", "a/b"}}, false, "タグ名にスラッシュ (/) は使えません"},
      {"own name, other case", {{"id", 2}, {"name", "HEAVY"}}, true, ""},
      {"a name used under another parent", {{"id", 2}, {"name", "\theavy "}}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("rename_tag", c.args);
    ASSERT_EQ(r.ok, c.ok) << r.value.dump();
    if (!c.ok) {
      EXPECT_EQ(r.value, c.error);
    }
  }
  const Json rain = tree()[0];
  std::vector<std::string> names;
  for (const auto& n : rain["children"]) names.push_back(n["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"heavy", "Light"}));
  EXPECT_EQ(host->payloads("data-changed").size(), 2u);
}

// The top-level UCS is the UCS tree itself: a child named so that comes to
// the top level because its parent was deleted takes a number, as a name
// clash does; below the top level it keeps its name.
TEST_F(TagTreeCommands, AChildNamedUcsMovedUpToTheTopLevelByADeletionTakesANumber) {
  add_tag(10, "Par");
  add_tag(11, "UCS", "10", 0);
  add_tag(12, "AIR", "11", 0);
  add_tag(13, "Par2");
  add_tag(14, "ucs", "13", 0);
  add_tag(15, "Top");
  add_tag(16, "Mid", "15", 0);
  add_tag(17, "UCS", "16", 0);
  index_catalogue();
  struct Case {
    const char* what;
    const char* command;
    Json args;
    std::string name_after;  // of the child, by id
    std::int64_t child;
  };
  const Case cases[] = {
      {"one deletion", "delete_tag", {{"id", 10}}, "UCS (1)", 11},
      {"several at once", "delete_tags", {{"ids", {13}}}, "ucs (2)", 14},
      {"below the top level", "delete_tag", {{"id", 16}}, "UCS", 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(core_text("SELECT name FROM tags WHERE id = " + std::to_string(c.child)), c.name_after);
  }
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags WHERE parent_id IS NULL AND lower(name) = 'ucs'"), 0);
  EXPECT_EQ(core_int("SELECT parent_id FROM tags WHERE id = 12"), 11) << "its own children stay with it";
}

TEST_F(TagTreeCommands, DeletingMovesChildrenUpRenamedWhereTheyClash) {
  auto missing = call("delete_tag", {{"id", 77}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "no tag has the id 77: it no longer exists, or never did");

  core("INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES "
       "(1, 'L1', 'smart', 'S', '{\"version\":2,\"query\":\"\",\"tagIds\":[1,4]}', 0, 0)");
  auto r = call("delete_tag", {{"id", 1}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, (Json{"Heavy (1)"}));
  // The rule stays as stored: naming a tag that is gone, it selects nothing
  // and says so, where without the tag an AND rule would widen.
  EXPECT_EQ(core_int("SELECT query = '{\"version\":2,\"query\":\"\",\"tagIds\":[1,4]}' FROM lists WHERE id = 1"), 1);
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags WHERE parent_id IS NULL"), 3);
  EXPECT_EQ(core_int("SELECT MAX(sort_order) FROM tags WHERE parent_id IS NULL"), 2);
  EXPECT_EQ(tags_of(1, 10), (std::vector<std::int64_t>{2}));  // the link to Rain is gone
  std::vector<std::string> names;
  for (const auto& n : tree()) names.push_back(n["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"heavy", "Heavy (1)", "Light"}));
  EXPECT_EQ(host->payloads("data-changed").size(), 1u);
  // The id is never given again.
  auto made = call("create_tag", {{"name", "New"}});
  ASSERT_TRUE(made.ok);
  EXPECT_EQ(made.value["id"], 5);
}

TEST_F(TagTreeCommands, DeletingABatchWithAParentAndItsChildReportsNoDeletedChild) {
  add_tag(5, "Drop", "2");
  index_catalogue();
  auto r = call("delete_tags", {{"ids", {2, 1, 2}}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value, Json::array());  // Heavy was renamed on its way up, then deleted itself
  EXPECT_EQ(core_int("SELECT parent_id IS NULL FROM tags WHERE id = 5"), 1);
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags"), 3);
  auto empty = call("delete_tags", {{"ids", Json::array()}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, Json::array());
  EXPECT_EQ(host->payloads("data-changed").size(), 2u);
}

// The batch is one transaction: a tag that cannot be deleted leaves the ones
// before it in place too, in the catalogue and in the tree the window reads.
TEST_F(TagTreeCommands, ABatchThatFailsPartWayLeavesEveryTag) {
  core("CREATE TRIGGER refuse_light BEFORE DELETE ON tags WHEN OLD.id = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = call("delete_tags", {{"ids", {2, 3}}});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("refused"), std::string::npos) << r.value.dump();
  EXPECT_EQ(core_int("SELECT COUNT(*) FROM tags WHERE id IN (2, 3) AND parent_id = 1"), 2);
  EXPECT_EQ(tags_of(1, 10), (std::vector<std::int64_t>{1, 2}));
  std::vector<std::string> children;
  for (const auto& root : tree())
    if (root["name"] == "Rain")
      for (const auto& n : root["children"]) children.push_back(n["name"]);
  EXPECT_EQ(children, (std::vector<std::string>{"Heavy", "Light"}));
  EXPECT_TRUE(host->payloads("data-changed").empty());
}

// The index refuses to follow a batch: every tag comes back under the parent
// it had, with its children, its name and its sounds, whichever of a parent
// and its child is the older, and whatever lies above or below them.
struct PutBackCase {
  const char* name;
  const char* setup;  // on Rain > {Heavy > Drop, Light}, Top > heavy
  std::vector<std::string> uuids;
};

void PrintTo(const PutBackCase& c, std::ostream* os) { *os << c.name; }

class BatchPutBack : public TagTreeCommands, public ::testing::WithParamInterface<PutBackCase> {
 protected:
  std::string tree() {
    std::string out;
    (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
      auto st = c.prepare("SELECT t.uuid || ' ' || t.name || ' under ' || COALESCE(p.uuid, '-') || ' at ' || t.sort_order "
                          "FROM tags t LEFT JOIN tags p ON p.id = t.parent_id ORDER BY t.uuid");
      while (st && st->step().value_or(false)) out += st->get_text(0).value_or("?") + "\n";
      return {};
    });
    return out;
  }
  // The tags of each sound, by uuid (one put back has a new id).
  std::string links() {
    std::string out;
    for (const auto& [library, file] : {std::pair{1, 10}, std::pair{1, 11}, std::pair{2, 20}})
      (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library),
                                              [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
        auto st = c.prepare("SELECT t.uuid FROM lib.file_tags f JOIN main.tags t ON t.id = f.tag_id WHERE f.file_id = " +
                            std::to_string(file) + " ORDER BY t.uuid");
        while (st && st->step().value_or(false)) out += st->get_text(0).value_or("?") + " ";
        out += "| ";
        return {};
      });
    return out;
  }
};

TEST_P(BatchPutBack, ABatchTheIndexCannotFollowPutsEveryTagBackUnderItsParent) {
  add_tag(5, "Drop", "2");
  add_tag(6, "Top", "NULL", 1);
  core("UPDATE tags SET parent_id = 6 WHERE id = 4");
  link(1, 11, 5);
  link(1, 11, 4);
  if (*GetParam().setup) core(GetParam().setup);
  ASSERT_TRUE(search_index::replace_with(*index, std::move(*domain::search::testing::DbIndexFeeder(*db).build())));
  const std::string before = tree(), linked = links();
  {
    auto access = index->read();
    auto tags = access->parts().tag_index.lock();
    ASSERT_TRUE(tags);
    tags->poison_for_tests();
  }
  Json ids = Json::array();
  for (const auto& uuid : GetParam().uuids) ids.push_back(core_int("SELECT id FROM tags WHERE uuid = '" + uuid + "'"));
  auto r = call("delete_tags", {{"ids", ids}});
  ASSERT_FALSE(r.ok) << r.value.dump();
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(links(), linked);
}

INSTANTIATE_TEST_SUITE_P(
    TagTreeCommands, BatchPutBack,
    ::testing::Values(PutBackCase{"TopLevelParentAndYoungerChildWhoseChildStays", "", {"u1", "u2"}},
                      PutBackCase{"NestedParentAndYoungerChild", "", {"u2", "u5"}},
                      PutBackCase{"ParentAndOlderChild", "", {"u4", "u6"}},
                      PutBackCase{"NestedParentAndOlderChild", "UPDATE tags SET parent_id = 1, sort_order = 2 WHERE id = 6",
                                  {"u4", "u6"}},
                      PutBackCase{"ThreeGenerations", "", {"u5", "u1", "u2"}},
                      PutBackCase{"TwoFamilies", "", {"u1", "u2", "u4", "u6"}}),
    [](const ::testing::TestParamInfo<PutBackCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::commands::tags::testing

/*
 * Checks how tag paths are split, limited, created and reused, from the plain limit check up to
 * undo and redo of a journalled creation. The fixture's `create` calls `create_tag_path` with two
 * callbacks: one looks tags up in `own`, the other counts the records offered before creation.
 * Tests compare the returned `created` and `leaf_id` with the rows, using `path_of` to rebuild a
 * path from a leaf. Paths under UCS follow a fixed vocabulary and are reused, while other paths
 * are refused if they would build on tags missing from `own`.
 */
#include <gtest/gtest.h>

#include <map>

#include "domain_mutation/tag_paths.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"
#include "test_support/log_capture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;

TEST(TagPathLimits, DepthLengthAndEmptySegments) {
  struct Case {
    std::string path;
    std::string error;  // of the limit check; empty: passes
  };
  const std::string kana256 = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "あ";
    return s;
  }();
  // Eight levels pass and nine do not. When a path is both too deep and has a 300-character name,
  // depth is reported. The kana string takes 768 bytes in UTF-8 yet passes at 256, so the limit
  // counts characters, not bytes. Empty segments are no limit error.
  const Case cases[] = {
      {" Foley / Steps ", ""},
      {"a//b", ""},
      {"/a", ""},
      {"a/b/c/d/e/f/g/h", ""},
      {"a/b/c/d/e/f/g/h/i", "path is too deep (max 8 levels)"},
      {"a/b/c/d/e/f/g/h/" + std::string(300, 'x'), "path is too deep (max 8 levels)"},
      {kana256, ""},
      {kana256 + "あ", "a tag name is too long (max 256 characters)"},
  };
  for (const Case& c : cases) {
    auto r = validate_tag_path_limits(c.path);
    EXPECT_EQ(r ? "" : std::string(r.error().message), c.error) << c.path.substr(0, 40);
  }
  // The ideographic space U+3000 is trimmed like an ordinary one.
  EXPECT_EQ(split_tag_path(" Foley /\u3000Steps "), (std::vector<std::string>{"Foley", "Steps"}));
}

class TagPaths : public MutationTest {
 protected:
  Result<CreatedPath, MutError> create(std::string_view path) {
    return create_tag_path(db(), [&](std::uint32_t id) -> std::optional<std::string> {
      // An id missing from `own` gives none, which marks the tag as not the caller's.
      auto it = own.find(id);
      return it == own.end() ? std::nullopt : std::optional<std::string>(it->second);
    }, path, [&](const std::vector<OpRecord>& records) -> Result<void, MutError> {
      // Counts the records and accepts them, so creation goes ahead.
      predictions += records.size();
      return {};
    });
  }
  // Climbs from the tag to its root, putting each parent's name in front, and keeps only the row
  // that reached the root. An unknown id gives an empty string.
  std::string path_of(std::uint32_t id) {
    return testing::core_rows(db(), "WITH RECURSIVE up(id, parent_id, path) AS (SELECT id, parent_id, name FROM tags "
                                    "WHERE id = " + std::to_string(id) + " UNION ALL SELECT t.id, t.parent_id, "
                                    "t.name || '/' || up.path FROM tags t JOIN up ON t.id = up.parent_id) "
                                    "SELECT path FROM up WHERE parent_id IS NULL");
  }
  std::map<std::uint32_t, std::string> own;
  std::size_t predictions = 0;
};

TEST_F(TagPaths, ATagIdBeyondThirtyTwoBitsCreatesNothingAndSaysWhy) {
  // 4294967295 is the largest 32-bit id, so the next row would get 4294967296, which no longer
  // fits.
  core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) "
                  "VALUES (4294967295, 'Last', NULL, 9, 0, 'tlast')");
  orvane::testing::LogCapture log;
  auto r = create("Foley/Steps");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MutErrorKind::Refused);
  EXPECT_EQ(log.count("tag id overflow: out of range integral type conversion attempted"), 1u) << log.text();
  // The first segment must be gone too, not just the leaf.
  EXPECT_EQ(testing::core_rows(db(), "SELECT name FROM tags WHERE name IN ('Foley', 'Steps')"), "");
}

TEST_F(TagPaths, UcsPathsFollowTheVocabularyAndAreReused) {
  auto first = create("ucs/air/blow");
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(path_of(first->leaf_id), "UCS/AIR/BLOW\n");
  EXPECT_EQ(first->created.size(), 3u);
  EXPECT_EQ(predictions, 3u);

  // Other casing and the "air - blow" form in one segment lead to the same leaf, with nothing
  // created.
  for (std::string_view same : {"UCS/AIR/BLOW", "Ucs / air - blow"}) {
    auto again = create(same);
    ASSERT_TRUE(again) << same;
    EXPECT_TRUE(again->created.empty());
    EXPECT_EQ(again->leaf_id, first->leaf_id) << same;
  }
  EXPECT_EQ(predictions, 3u) << "nothing to create: the journal is not asked";

  // In turn: a level below a complete path, an unknown second level and an unknown third level.
  for (std::string_view refused : {"UCS/AIR/BLOW/x", "UCS/NOPE", "UCS/AIR/NOPE"}) {
    auto r = create(refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().kind, MutErrorKind::Invalid);
  }

  std::unordered_map<std::uint32_t, search_index::TagNode> table;
  auto add = [&](std::uint32_t id, std::string name, std::optional<std::uint32_t> parent) {
    search_index::TagNode node;
    node.id = id;
    node.name = std::move(name);
    node.parent_id = parent;
    table[id] = node;
  };
  add(first->created[0].id, "UCS", std::nullopt);
  add(first->created[1].id, "AIR", first->created[0].id);
  add(first->created[2].id, "BLOW", first->created[1].id);
  // These entries look official but are not: 900 hangs below a complete path, 901 is an "AIR"
  // under another root, and 903 has a parent that is not in the table. The name alone does not
  // decide; the chain up to UCS does.
  add(900, "x", first->created[2].id);
  add(901, "AIR", 902);
  add(902, "Other", std::nullopt);
  add(903, "AIR", 999);
  EXPECT_TRUE(is_official_ucs_tag(table, first->created[2].id));
  EXPECT_TRUE(is_official_ucs_tag(table, first->created[0].id));
  for (std::uint32_t id : {900u, 901u, 903u}) EXPECT_FALSE(is_official_ucs_tag(table, id)) << id;
}

TEST_F(TagPaths, AssistantPathsNeverBuildOnTheUsersTags) {
  core_exec(db(), "INSERT INTO tags (id, name, parent_id, created_at, uuid) VALUES (20, 'Foley', NULL, 0, 'foley')");
  // Matches the user's "Foley" despite the lower case, and tag 20 is not in `own`, so nothing may
  // be added under it.
  auto blocked = create("foley/new");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, MutErrorKind::Refused);

  auto made = create("x/y");
  ASSERT_TRUE(made);
  // Registers the new tags as the caller's own, which is what later allows "x/y/z".
  for (const CreatedTag& t : made->created) own[t.id] = t.uuid;
  auto twice = create("x/y");
  ASSERT_FALSE(twice);
  // Unlike a UCS path, an existing ordinary path is a conflict even when its tags are the caller's
  // own; the echo names the leaf.
  EXPECT_EQ(twice.error().kind, MutErrorKind::Conflict);
  EXPECT_EQ(twice.error().echo, "y");
  auto deeper = create("x/y/z");
  ASSERT_TRUE(deeper) << "its own tags may be built on";
  EXPECT_EQ(path_of(deeper->leaf_id), "x/y/z\n");

  // Makes the lookup itself fail. "x" is in `own`, so the refusal can only come from the failed
  // check.
  core_exec(db(), "ALTER TABLE tags RENAME TO tags_away");
  auto failed = create("x/new");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MutErrorKind::Refused) << "a name that cannot be checked is not created";
}

TEST_F(TagPaths, JournalledCreationIsOneUndoStepWithTheRealIds) {
  auto made = create_tag_journaled(db(), index, history, nullptr, "x/y");
  ASSERT_TRUE(made) << made.error().debug();
  ASSERT_EQ(made->created.size(), 2u);
  EXPECT_EQ(journal_state(), "applied");
  const auto step = history.current();
  ASSERT_EQ(step.records.size(), 2u);
  EXPECT_EQ(std::get<NodeCreate>(step.records[1]).id, made->leaf_id);
  // The child's record refers to its parent by uuid, and it must be the uuid the parent really
  // received.
  EXPECT_EQ(std::get<NodeCreate>(step.records[1]).parent_uuid, made->created[0].uuid);

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(path_of(made->leaf_id), "");
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Redo));
  EXPECT_EQ(path_of(made->leaf_id), "x/y\n") << "redo brings the tags back under their ids";

  ASSERT_TRUE(create_tag_journaled(db(), index, history, nullptr, "UCS/AIR"));
  // Taken after "UCS/AIR" was created, so the repeat below, which differs only in case, must leave
  // this step as the current one.
  const auto generation = history.current().generation;
  auto again = create_tag_journaled(db(), index, history, nullptr, "ucs/air");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->created.empty());
  EXPECT_EQ(history.current().generation, generation) << "nothing created: the undo step stays";
}

}  // namespace
}  // namespace orvane::domain::mutation

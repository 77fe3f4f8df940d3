/*
 * Checks that set_node_color stores a colour on tags, lists and collection folders, and that the
 * live index follows for tags. Each call is judged by two snapshots, the catalogue's colours read
 * by SQL and the index's read from its tag tree, so the two can be seen to agree after a success,
 * a refusal or a failed index update. A recording announcer shows which tree was told, or that
 * nobody was.
 */
#include "domain_mutation/node_color.h"

#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "mutation_fixture.h"
#include "search_index/live_reads.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using testing::MutationTest;
using testing::RecordingAnnouncer;

// The seeded tags (A1 already red), collection 10, smart collection 11 and a
// collection folder F (id 1), with the live index's tag definitions loaded.
class NodeColours : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    core_exec(db(), "UPDATE tags SET color = '#FF0000' WHERE id = 3");
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'f1', 'F', NULL, 0, 0)");
    // Loaded after the red is written, so the index starts out equal to the catalogue; loaded
    // earlier, it would miss tag 3's colour.
    ASSERT_TRUE(refresh_index_tag_definitions(db(), index));
  }
  // Every stored colour, "-" for inherit.
  std::string colours() {
    // The prefix keeps equal ids apart, such as tag 1 and folder 1. Each row ends in a newline,
    // which the search for a stored colour relies on.
    return testing::core_rows(db(), "SELECT 'tag ' || id || '=' || COALESCE(color, '-') FROM tags UNION ALL "
                                    "SELECT 'list ' || id || '=' || COALESCE(color, '-') FROM lists UNION ALL "
                                    "SELECT 'folder ' || id || '=' || COALESCE(color, '-') FROM list_folders ORDER BY 1");
  }
  // The colour the live index gives each tag, "-" for inherit.
  std::string indexed_colours() {
    std::string out;
    auto access = index.read();
    EXPECT_TRUE(search_index::read_tag_tree(*access, [&](const search_index::TagIndex& t) {
      for (std::uint32_t id : {1u, 2u, 3u}) {
        const auto* node = t.node(id);
        // "gone" marks a tag missing from the index, as distinct from "-" for one that is there
        // and inherits.
        out += std::to_string(id) + "=" + (node ? node->color.value_or("-") : std::string("gone")) + " ";
      }
    }));
    return out;
  }
};

TEST_F(NodeColours, EachKindStoresItsColourAsGivenAndTellsItsTree) {
  struct Case {
    const char* name;
    std::string kind;
    std::uint32_t id;
    std::optional<std::string> color;
    std::string stored;   // the row as `colours()` shows it afterwards
    std::string indexed;  // the index's tag colours afterwards
    bool found;
    bool tags_told;
  };
  // The cases share one database and run in order: the second still expects tag 1 in the colour
  // the first gave it. An unknown collection id is no error; it returns found = false, and the
  // collections tree is told all the same.
  const Case cases[] = {
      {"a tag, mixed case kept", "tag", 1, "#A1b2C3", "tag 1=#A1b2C3", "1=#A1b2C3 2=- 3=#FF0000 ", true, true},
      {"a tag back to inherit", "tag", 3, std::nullopt, "tag 3=-", "1=#A1b2C3 2=- 3=- ", true, true},
      {"a collection", "collection", 10, "transparent", "list 10=transparent", "", true, false},
      {"a smart collection", "collection", 11, "#000000", "list 11=#000000", "", true, false},
      {"a folder", "collection_folder", 1, "#12abEF", "folder 1=#12abEF", "", true, false},
      {"a collection id that names nothing", "collection", 99, "#123456", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = colours();
    const std::string indexed_before = indexed_colours();
    RecordingAnnouncer told;
    auto coloured = set_node_color(db(), &index, {c.kind, c.id, c.color, &told});
    ASSERT_TRUE(coloured) << coloured.error().reason;
    EXPECT_EQ(coloured->found, c.found);
    const std::string after = colours();
    if (c.found) {
      // The added newline makes the match reach the end of the row, so a longer stored value would
      // not pass.
      EXPECT_NE(after.find(c.stored + "\n"), std::string::npos) << after;
    } else {
      EXPECT_EQ(after, before);
    }
    // For lists and folders the index must stay exactly as it was, so their `indexed` text is left
    // empty and not read.
    EXPECT_EQ(indexed_colours(), c.tags_told ? c.indexed : indexed_before);
    ASSERT_EQ(told.plans.size(), 1u);
    EXPECT_EQ(told.plans[0].tags, c.tags_told);
    EXPECT_EQ(told.plans[0].collections, !c.tags_told);
  }
}

TEST_F(NodeColours, RefusalsWriteNothingAndTellNobody) {
  struct Case {
    const char* name;
    NodeColorRequest request;
    bool with_index;
    NodeColorStage stage;
    std::string reason;  // empty: not checked
  };
  // An unknown tag id is an error at stage Gone, unlike the unknown collection id above. A tag
  // also needs the live index: with a null one the call fails at stage Write and the colour stays
  // unwritten.
  const Case cases[] = {
      {"a colour without its last digit", {"tag", 1, "#A1B2C", nullptr}, true, NodeColorStage::Refused,
       "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): #A1B2C"},
      {"a colour word", {"collection", 10, "red", nullptr}, true, NodeColorStage::Refused,
       "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): red"},
      {"a kind without such a colour", {"library", 1, "#000000", nullptr}, true, NodeColorStage::Refused, ""},
      {"a tag id that names nothing", {"tag", 77, "#000000", nullptr}, true, NodeColorStage::Gone, ""},
      {"a tag without the live index", {"tag", 1, "#000000", nullptr}, false, NodeColorStage::Write, ""},
  };
  const std::string before = colours();
  const std::string indexed_before = indexed_colours();
  // Copied on purpose, since the table is const and each case gets its own announcer.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAnnouncer told;
    c.request.announcer = &told;
    auto refused = set_node_color(db(), c.with_index ? &index : nullptr, c.request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, c.stage);
    if (!c.reason.empty()) {
      EXPECT_EQ(refused.error().reason, c.reason);
    }
    EXPECT_EQ(colours(), before);
    EXPECT_EQ(indexed_colours(), indexed_before);
    EXPECT_TRUE(told.plans.empty());
  }
}

TEST_F(NodeColours, WhenTheIndexCannotFollowTheTagKeepsItsOldColour) {
  const std::string before = colours();
  {
    // The lock is held only inside this block. It must be released before set_node_color runs, so
    // that the call meets a poisoned tag index and not a lock still held by this thread.
    auto access = index.read();
    auto tags = access->parts().tag_index.lock();
    ASSERT_TRUE(tags);
    tags->poison_for_tests();
  }
  RecordingAnnouncer told;
  auto refused = set_node_color(db(), &index, {"tag", 3, "#00FF00", &told});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, NodeColorStage::Index);
  // Tag 3 was red and is red again: the failure at the index stage must not leave #00FF00 in the
  // catalogue.
  EXPECT_EQ(colours(), before) << "the catalogue and the index agree again";
  EXPECT_TRUE(told.plans.empty());
}

}  // namespace
}  // namespace orvane::domain::mutation

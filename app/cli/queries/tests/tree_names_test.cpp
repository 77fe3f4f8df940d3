// Finding tree nodes by name: exact, composed, then case-folded, with the
// candidates of an ambiguous name.
#include "cli_queries/tree_names.h"

#include <gtest/gtest.h>

namespace orvane::cli::queries {
namespace {

// Checks how one tree node is found from a typed name or an id. folder_items turns rows with
// parent ids into items with full paths, and resolve_tree_name picks one item from a list or
// explains why it cannot, starting its messages and hints from the kind of node it is given. Two
// tests share the list from collections(), and the last one builds folders of its own.
NameOrId named(std::string n) { return NameOrId{std::move(n)}; }

std::vector<TreeItem> collections() {
  // Show > Ep01 > Kick (#12), Ep02 > Kick (#31), top-level kick (#40).
  auto folders = folder_items({{1, "u1", "Show", std::nullopt, false},
                               {2, "u2", "Ep01", 1, false},
                               {3, "u3", "Ep02", std::nullopt, false}});
  std::vector<TreeItem> items;
  items.push_back({"c12", "Kick", {"Show", "Ep01", "Kick"}, 12, false});
  items.push_back({"c31", "Kick", {"Ep02", "Kick"}, 31, true});
  items.push_back({"c40", "kick", {"kick"}, 40, false});
  items.push_back({"c41", "Caf\xC3\xA9", {"Caf\xC3\xA9"}, 41, false});
  // Ep01 has parent 1, so the climb goes from Ep01 to Show and the path is held top down. The
  // check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(folders[1].path, (std::vector<std::string>{"Show", "Ep01"}));
  return items;
}

TEST(TreeNames, ResolvesByTheFirstRuleThatMatches) {
  auto items = collections();
  struct Case {
    const char* name;
    std::string text;
    std::int32_t id;
  };
  // Ep01/Kick fits the end of Show/Ep01/Kick, so the upper folders may be left out. For "kick" the
  // exact rule already finds #40, and the two items named Kick, which folding would add, are not
  // considered.
  const Case cases[] = {
      {"enclosing folder", "Ep01/Kick", 12},
      {"whole path", "Show/Ep01/Kick", 12},
      {"spaces around segments", " Ep02 / Kick ", 31},
      {"exact beats case-folded", "kick", 40},
      {"decomposed accent", "Cafe\xCC\x81", 41},
      {"case-folded", "CAF\xC3\x89", 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_tree_name(items, named(c.text), "collection");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->id, c.id);
  }
  // An id skips the name rules: #31 shares its name with #12 and is still found without ambiguity.
  EXPECT_EQ(resolve_tree_name(items, NameOrId{std::int64_t{31}}, "collection")->name, "Kick");
}

TEST(TreeNames, ExplainsAmbiguityAndAbsence) {
  auto items = collections();
  auto two = resolve_tree_name(items, named("Kick"), "collection");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().code, "ambiguous");
  EXPECT_EQ(two.error().message, "collection:Kick matches 2 items");
  EXPECT_EQ(two.error().hint.value_or(""), "use collection:#<id> \u2014 candidates: Show/Ep01/Kick (#12), Ep02/Kick (#31)");
  ASSERT_TRUE(two.error().details);
  // Candidates keep the order of the items, and each name is the full path, since the bare name
  // would be the same for both.
  EXPECT_EQ((*two.error().details)["candidates"][1],
            (SortedJson{{"id", 31}, {"kind", "collection"}, {"name", "Ep02/Kick"}}));
  // Case-folded, all three match.
  auto three = resolve_tree_name(items, named("KICK"), "collection");
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error().message, "collection:KICK matches 3 items");

  struct Case {
    const char* name;
    NameOrId target;
    std::string code, message;
  };
  // Each typed segment has to fit, so Other/Ep01/Kick fails although its last two segments match
  // #12. 4294967296 is 2^32 and is refused before any search, where cutting it to 32 bits would
  // look for id 0.
  const Case cases[] = {
      {"other folder", named("Other/Ep01/Kick"), "notFound", "no collection named Other/Ep01/Kick"},
      {"backslash is a name character", named("Ep01\\Kick"), "notFound", "no collection named Ep01\\Kick"},
      {"doubled slash", named("Ep01//Kick"), "notFound", "no collection named Ep01//Kick"},
      {"unknown id", NameOrId{std::int64_t{7}}, "notFound", "no collection has the id 7: it no longer exists, or never did"},
      {"id beyond 32 bits", NameOrId{std::int64_t{4294967296}}, "badArgs", "collection:#4294967296 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_tree_name(items, c.target, "collection");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
  }
  EXPECT_EQ(resolve_tree_name({}, named("x"), "library").error().hint.value_or(""),
            "check the name, or refer to it as library:#<id>");
}

TEST(TreeNames, FolderLoopStopsTheClimb) {
  // Each folder is the other's parent. From A the climb adds B, then meets A again, adds it once
  // more and stops, which gives three segments instead of a climb without end.
  auto items = folder_items({{1, "", "A", 2, false}, {2, "", "B", 1, false}});
  EXPECT_EQ(items[0].path, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_EQ(items[1].path, (std::vector<std::string>{"B", "A", "B"}));
}

}  // namespace
}  // namespace orvane::cli::queries

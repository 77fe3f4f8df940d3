// Naming tags: tag:#<id>, tag:<path> and bare paths, exact bytes first, then NFC.
#include "cli_queries/tag_refs.h"

#include <gtest/gtest.h>

namespace orvane::cli::queries {
namespace {

// Checks how a written tag reference is turned into a tag id against the small index that tree()
// builds in memory. resolve_tag_ref takes the text with or without tag: and gives an id or an
// error, whose code, message, hint and details are compared word for word; resolve_tag_path takes
// the same text as nothing but a path. The tests share the ids and spellings of tree(), so a
// change there moves the values they expect.
constexpr const char* kComposed = "Caf\xC3\xA9";      // é as one code point
constexpr const char* kDecomposed = "Cafe\xCC\x81";  // e + combining acute

// Sfx (#1) > Door (#2); Foley (#3) > Café (#4) composed, Café (#5) decomposed;
// Amb (#6) > Caf\u00e9 stored decomposed only (#7).
search_index::TagIndex tree() {
  search_index::TagIndex tags;
  auto add = [&](std::uint32_t id, std::optional<std::uint32_t> parent, std::string path) {
    search_index::TagNode n;
    n.id = id;
    n.parent_id = parent;
    // The name is what follows the last slash: "Sfx/Door" has it at 3, so the name starts at 4 and
    // is "Door"; without a slash it starts at 0. This has to come before path is moved into the
    // node.
    n.name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    n.path = std::move(path);
    tags.insert_tag(std::move(n));
  };
  add(1, std::nullopt, "Sfx");
  add(2, 1, "Sfx/Door");
  add(3, std::nullopt, "Foley");
  add(4, 3, std::string("Foley/") + kComposed);
  add(5, 3, std::string("Foley/") + kDecomposed);
  add(6, std::nullopt, "Amb");
  add(7, 6, std::string("Amb/") + kDecomposed);
  return tags;
}

TEST(TagRefs, ResolvesEveryWrittenForm) {
  const auto tags = tree();
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t id;
  };
  // Amb holds only the decomposed spelling, so the composed one misses the exact lookup and is
  // found after normalising. Foley holds both, so there the exact bytes decide between 4 and 5.
  const Case cases[] = {
      {"bare path", "Sfx/Door", 2},
      {"spaces around", "  Sfx/Door \t", 2},
      {"tag: prefix", "tag:Sfx/Door", 2},
      {"id", "tag:#2", 2},
      {"id with leading zeros", "tag:#007", 7},
      {"composed typed, decomposed stored", std::string("Amb/") + kComposed, 7},
      {"exact spelling wins over a twin", std::string("Foley/") + kComposed, 4},
      {"the other twin by its own spelling", std::string("Foley/") + kDecomposed, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_tag_ref(tags, c.text);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.id);
  }
}

TEST(TagRefs, RefusesWithTheRightCodeAndText) {
  const auto tags = tree();
  struct Case {
    std::string text;
    const char* code;
    std::string message;
  };
  // The refused text is quoted after its outer spaces are cut: " A//B " is shown as "A//B" and two
  // spaces as "". Spaces inside the path stay.
  const std::string path_msg = "a tag is a path like \"Parent/Child\" or tag:#<id>, got: ";
  const std::string id_msg = "tag:#<id> must be a positive integer: ";
  // 4294967296 is 2^32, one more than a 32-bit id holds, so it is badArgs, while 999 is well
  // formed and merely absent. The prefix is matched by case, so TAG: stays part of the path. Outer
  // spaces go before the prefix does, which leaves the space in "tag: Sfx/Door" and two spaces in
  // its message.
  const Case cases[] = {
      {"", "badArgs", path_msg + "\"\""},
      {"  ", "badArgs", path_msg + "\"\""},
      {"tag:", "badArgs", path_msg + "\"tag:\""},
      {" A//B ", "badArgs", path_msg + "\"A//B\""},
      {"/A", "badArgs", path_msg + "\"/A\""},
      {"A/", "badArgs", path_msg + "\"A/\""},
      {"A/  /B", "badArgs", path_msg + "\"A/  /B\""},
      {"tag:#0", "badArgs", id_msg + "tag:#0"},
      {"tag:#", "badArgs", id_msg + "tag:#"},
      {"tag:#+5", "badArgs", id_msg + "tag:#+5"},
      {"tag:#-5", "badArgs", id_msg + "tag:#-5"},
      {"tag:#12a", "badArgs", id_msg + "tag:#12a"},
      {"tag:#4294967296", "badArgs", id_msg + "tag:#4294967296"},
      {"tag:#999", "notFound", "no tag has the id 999: it no longer exists, or never did"},
      {"sfx/door", "notFound", "no tag at: sfx/door"},
      {"TAG:Sfx/Door", "notFound", "no tag at: TAG:Sfx/Door"},
      {"tag: Sfx/Door", "notFound", "no tag at:  Sfx/Door"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = resolve_tag_ref(tags, c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().message, c.message);
  }
  EXPECT_EQ(resolve_tag_ref(tags, "Nope").error().hint.value_or(""),
            "write the full tag path from the top, like \"Parent/Child\", or tag:#<id> (see: orvane get tags). "
            "A missing tag is not created; create it first");
}

TEST(TagRefs, AConditionPathIsTakenWhole) {
  const auto tags = tree();
  // Without the prefix both would be found, as Sfx/Door and tag 5 exist; notFound therefore shows
  // that tag: was not read as a prefix.
  for (const char* text : {"tag:Sfx/Door", "tag:#5"}) {
    SCOPED_TRACE(text);
    auto got = resolve_tag_path(tags, text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "notFound");
    EXPECT_EQ(got.error().message, std::string("no tag at: ") + text);
    EXPECT_EQ(got.error().hint.value_or(""),
              "write the full tag path from the top, like \"Parent/Child\" (see: orvane get tags)");
  }
}

TEST(TagRefs, TwinsThatDifferOnlyInNormalisationAreAmbiguous) {
  // A spelling that is neither twin's bytes (here: left out of the path map,
  // as a third canonically equal spelling would be) reaches only the walk.
  search_index::TagIndex both = tree();
  // Only the map entry goes. Tag 5 stays among the nodes, so the walk still meets it beside tag 4.
  both.path_to_id.erase(std::string("Foley/") + kDecomposed);
  auto ambiguous = resolve_tag_ref(both, std::string("Foley/") + kDecomposed);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().code, "ambiguous");
  EXPECT_EQ(ambiguous.error().message, std::string("tag Foley/") + kDecomposed + " matches 2 tags");
  ASSERT_TRUE(ambiguous.error().details);
  const auto& candidates = (*ambiguous.error().details)["candidates"];
  ASSERT_EQ(candidates.size(), 2u);
  // Depth first with the last child first, as the walk goes.
  EXPECT_EQ(candidates[0], (SortedJson{{"id", 5}, {"kind", "tag"}, {"name", std::string("Foley/") + kDecomposed}}));
  // The names keep their stored bytes and look alike on screen, so the id is what tells the
  // candidates apart.
  EXPECT_EQ(candidates[1], (SortedJson{{"id", 4}, {"kind", "tag"}, {"name", std::string("Foley/") + kComposed}}));
}

}  // namespace
}  // namespace orvane::cli::queries

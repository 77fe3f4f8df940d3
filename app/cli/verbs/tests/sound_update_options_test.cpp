// The options of the sound updates: each refusal in its fixed order, with the
// value quoted as written.
#include <gtest/gtest.h>

#include "cli_verbs/sound_update_options.h"

namespace orvane::cli_verbs {
namespace {

// Values are checked as whole numbers before the range: 300 is refused rather than wrapped, and a
// lone "+" is no number, while "+3" and "03" both give 3. An option present with an empty list of
// values counts as not given, so it ends in "nothing to change". The clash of added and removed
// tags is found after trimming, which is why " SFX/Door " matches "SFX/Door".
TEST(SoundUpdateFlags, RatingsTagsAndTheirRefusals) {
  struct Case {
    FlagMap flags;
    const char* error;  // null: accepted
    int rating = -1;    // -1: no rating
  } cases[] = {
      {{{"rating", {"0"}}}, nullptr, 0},
      {{{"rating", {"+3"}}}, nullptr, 3},
      {{{"rating", {"03"}}}, nullptr, 3},
      {{{"rating", {"6"}}}, "--rating expects 0 to 5 (0 = no rating), got: 6"},
      {{{"rating", {"-1"}}}, "--rating expects 0 to 5 (0 = no rating), got: -1"},
      {{{"rating", {"300"}}}, "--rating expects 0 to 5 (0 = no rating), got: 300"},
      {{{"rating", {"+"}}}, "--rating expects 0 to 5 (0 = no rating), got: +"},
      {{{"rating", {""}}}, "--rating expects 0 to 5 (0 = no rating), got: "},
      {{{"rating", {"3", "3"}}}, "--rating can be given only once"},
      {{{"add-tag", {"  "}}}, "--add-tag needs a tag (\"Parent/Child\" or tag:#<id>)"},
      {{{"remove-tag", {""}}}, "--remove-tag needs a tag (\"Parent/Child\" or tag:#<id>)"},
      {{}, "nothing to change: give --rating, --add-tag or --remove-tag"},
      {{{"rating", {}}}, "nothing to change: give --rating, --add-tag or --remove-tag"},
      {{{"add-tag", {"SFX/Door"}}, {"remove-tag", {" SFX/Door "}}}, "the same tag is both added and removed: SFX/Door"},
      // A bad rating is reported before a bad tag.
      {{{"rating", {"9"}}, {"add-tag", {""}}}, "--rating expects 0 to 5 (0 = no rating), got: 9"},
  };
  for (const auto& c : cases) {
    auto flags = sound_update_flags(c.flags);
    if (!c.error) {
      ASSERT_TRUE(flags) << flags.error().message;
      // Rating 0 is a real request that takes the rating away, so it must set has_rating; only the
      // -1 of the table stands for none.
      EXPECT_EQ(flags->has_rating, c.rating >= 0);
      if (c.rating >= 0) {
        EXPECT_EQ(flags->rating, c.rating);
      }
      continue;
    }
    ASSERT_FALSE(flags) << c.error;
    EXPECT_EQ(flags.error().code, "badArgs");
    EXPECT_EQ(flags.error().message, c.error);
  }
}

// Trimming comes before the check for duplicates, so " SFX/Door" and "SFX/Door " become one entry
// at the place of the first. "tag:#4" stays text here, since no catalogue is at hand to look it
// up.
TEST(SoundUpdateFlags, TagValuesAreTrimmedAndKeptOnce) {
  auto flags = sound_update_flags({{"add-tag", {" SFX/Door", "SFX/Door ", "tag:#4"}}, {"remove-tag", {"Old"}}});
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->add_tags, (std::vector<std::string>{"SFX/Door", "tag:#4"}));
  EXPECT_EQ(flags->remove_tags, (std::vector<std::string>{"Old"}));
  EXPECT_FALSE(flags->has_rating);
}

// The plain bound is what 32 bits hold: 4294967295 passes and 4294967296 is refused instead of
// wrapping to 0. The lower bound of 5000 applies only with similarity, where --take also becomes
// compulsory.
TEST(TakeOption, BoundsWithAndWithoutSimilarity) {
  struct Case {
    std::vector<std::string> take;
    bool similar;
    const char* error;
    std::uint32_t value = 0;
  } cases[] = {
      {{"3"}, false, nullptr, 3},
      {{"100000"}, false, nullptr, 100000},
      {{"4294967295"}, false, nullptr, 4294967295u},
      {{"4294967296"}, false, "--take expects a number from 1, got: 4294967296"},
      {{"0"}, false, "--take expects a number from 1, got: 0"},
      {{"ten"}, false, "--take expects a number from 1, got: ten"},
      {{"1", "2"}, false, "--take can be given only once"},
      {{"5000"}, true, nullptr, 5000},
      {{"5001"}, true, "--take is at most 5000 with --similar-to, got 5001"},
      {{}, true, "--similar-to needs --take n with a change command"},
  };
  for (const auto& c : cases) {
    FlagMap flags;
    // An empty list leaves the option out altogether, which is how the last case asks for
    // similarity without --take.
    if (!c.take.empty()) flags["take"] = c.take;
    auto take = read_take_option(flags, c.similar);
    if (!c.error) {
      ASSERT_TRUE(take) << take.error().message;
      EXPECT_TRUE(take->given);
      EXPECT_EQ(take->take, c.value);
      continue;
    }
    ASSERT_FALSE(take) << c.error;
    EXPECT_EQ(take.error().message, c.error);
  }
  auto none = read_take_option({}, false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->given);
  auto hint = read_take_option({}, true);
  ASSERT_FALSE(hint);
  EXPECT_EQ(hint.error().hint, "similar sounds are a ranking cut at 5000; say how many of the closest to change, e.g. --take 50");
}

TEST(SoundUpdateQuery, MustNameItsSoundsAndStartsFromTheFirstMatch) {
  // --rating says what to change, not which sounds, so on its own it must not select the whole
  // catalogue.
  auto unnamed = sound_update_query({}, {{"rating", {"3"}}});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message, "give the sounds to change: references or conditions");

  auto named = sound_update_query({}, {{"in", {"library:Foley"}}, {"all", {"true"}}, {"take", {"7"}}});
  ASSERT_TRUE(named) << named.error().message;
  // --all was given but does not reach the query's paging; the number of sounds is governed by
  // --take alone.
  EXPECT_FALSE(named->query.paging.all);
  EXPECT_TRUE(named->take.given);
  EXPECT_EQ(named->take.take, 7u);
}

// The path is taken as given, not built from the parent, so callers must keep the two in step.
search_index::TagNode tag_node(std::uint32_t id, std::string name, std::optional<std::uint32_t> parent,
                               std::string path) {
  search_index::TagNode node;
  node.id = id;
  node.name = std::move(name);
  node.parent_id = parent;
  node.path = std::move(path);
  return node;
}

TEST(TagLineage, ATagWithItsRelativeIsRefused) {
  search_index::TagIndex tags;
  tags.insert_tag(tag_node(1, "SFX", std::nullopt, "SFX"));
  tags.insert_tag(tag_node(2, "Door", 1u, "SFX/Door"));
  tags.insert_tag(tag_node(3, "Other", std::nullopt, "Other"));
  // Tag 1 is the parent of tag 2, and the order in which they are listed does not help: the child
  // comes first here and is still refused.
  EXPECT_FALSE(check_tag_lineage(tags, {2, 1}));
  auto ok = check_tag_lineage(tags, {2, 3});
  ASSERT_TRUE(ok);
  // On success each tag is mapped to its ancestors: 2 gives {1}, the root tag 3 gives an empty
  // list. No tags at all is a success with an empty map.
  EXPECT_EQ(ok->at(2), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(ok->at(3).empty());
  EXPECT_TRUE(check_tag_lineage(tags, {})->empty());
}

}  // namespace
}  // namespace orvane::cli_verbs

// Statistics records and nested tree listings for the command line.
#include <gtest/gtest.h>

#include <stdexcept>

#include "search_index/builder.h"
#include "search_index/stats_rows.h"
#include "search_index/tree_listing.h"
#include "support/memory_catalogue.h"

namespace orvane::search_index {
namespace {

using testing::MemoryCatalogue;

class FakeStatsCatalogue : public StatsCatalogue {
 public:
  std::map<std::uint32_t, std::string> names;
  bool names_fail = false;
  std::map<StatsKey, std::uint8_t> ratings;
  std::map<StatsKey, std::string> ucs;
  std::vector<StatsKey> asked;

  Result<std::map<std::uint32_t, std::string>, std::string> library_names() override {
    if (names_fail) return unexpected(std::string("core db locked"));
    return names;
  }
  std::map<StatsKey, std::uint8_t> ratings_for_files(const std::vector<StatsKey>& keys) override {
    asked = keys;
    return ratings;
  }
  std::map<StatsKey, std::string> ucs_values_for_files(const std::vector<StatsKey>&) override {
    return ucs;
  }
};

class StatsRows : public ::testing::Test {
 protected:
  void SetUp() override {
    cat.add_library(1, "lib-a", "Alpha");
    cat.add_tag(1, "UCS", std::nullopt);
    cat.add_tag(2, "DOORS", 1);
    auto& f = cat.add_file(1, 7, "doors/slam.wav");  // row 0
    f.bit_depth = 32;
    f.encoding = "float";
    f.channels = 2;
    f.sample_rate = 48000;
    f.duration_ms = 1500;
    f.size_bytes = 4096;
    auto& g = cat.add_file(1, 8, "odd.xyz");  // row 1
    g.bit_depth = 0;
    cat.link(1, 7, 2);
    cat.link(1, 7, 99);  // a tag id without a node
    ASSERT_TRUE(rebuild_all(cat, state));
    stats.names = {{1, "Alpha renamed"}};
    stats.ratings = {{{1, 7}, 4}};
    stats.ucs = {{{1, 7}, "DOORWood"}};
    scratch.items = {
        {5, "take.FLAC", 44100, 2500, 24, false, 1, 1000},
        {6, "no_extension", std::nullopt, 5'000'000'000, std::nullopt, false, std::nullopt, 10},
        {7, "float.wav", std::nullopt, 0, 32, true, 2, 20},
    };
    scratch.meta_value = [](std::int64_t id, std::string_view key) -> std::optional<std::string> {
      if (id == 5 && key == "ucs") return "AMBForst";
      return std::nullopt;
    };
  }

  MemoryCatalogue cat;
  SearchIndexState state;
  FakeStatsCatalogue stats;
  ScratchSnapshot scratch;
};

TEST_F(StatsRows, LibrarySoundsFromTheIndex) {
  auto rows = build_stats_rows(stats, state, {{1, 0, 7}, {1, 1, 8}, {9, 5, 1}}, scratch);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 3u);
  const StatsRecord& a = (*rows)[0];
  EXPECT_EQ(a.library, "Alpha renamed") << "the current display name";
  EXPECT_EQ(a.tags, std::vector<std::string>{"UCS/DOORS"}) << "tag ids without a node are skipped";
  EXPECT_EQ(a.format_label, "wav");
  EXPECT_EQ(a.bit_depth_label, "32f");
  EXPECT_EQ(a.channels, 2u);
  EXPECT_EQ(a.sample_rate, 48000u);
  EXPECT_EQ(a.duration_ms, 1500u);
  EXPECT_EQ(a.size_bytes, 4096);
  EXPECT_EQ(a.rating, 4);
  EXPECT_EQ(a.ucs, "DOORWood");
  EXPECT_FALSE(a.scratch);
  EXPECT_EQ(a.row, 0u);

  const StatsRecord& b = (*rows)[1];
  EXPECT_FALSE(b.format_label) << "unknown extension";
  EXPECT_FALSE(b.bit_depth_label) << "bit depth 0";
  EXPECT_EQ(b.rating, 0) << "no rating read";
  EXPECT_FALSE(b.ucs);
  EXPECT_TRUE(b.tags.empty());

  const StatsRecord& c = (*rows)[2];
  EXPECT_EQ(c.library, "") << "a library no longer listed";
  EXPECT_FALSE(c.format_label) << "a row past the columns reads as nothing";
  EXPECT_EQ(c.size_bytes, 0);
  EXPECT_EQ(c.sample_rate, 0u);
  EXPECT_EQ(stats.asked, (std::vector<StatsKey>{{1, 7}, {1, 8}, {9, 1}}));
}

TEST_F(StatsRows, ScratchItemsFollowLibrarySounds) {
  auto rows = build_stats_rows(
      stats, state, {{0, 0, 6}, {1, 0, 7}, {0, 0, 5}, {0, 0, 404}, {0, 0, 7}, {0, 0, 4294967296 + 5}},
      scratch);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u) << "unknown scratch ids, and ids past u32, give no record";
  EXPECT_FALSE((*rows)[0].scratch);
  const StatsRecord& none = (*rows)[1];
  EXPECT_TRUE(none.scratch);
  EXPECT_EQ(none.library, "Scratch");
  EXPECT_FALSE(none.format_label) << "no extension";
  EXPECT_EQ(none.duration_ms, 0u) << "a duration beyond u32";
  EXPECT_FALSE(none.bit_depth_label);
  EXPECT_EQ(none.channels, 0u);
  EXPECT_FALSE(none.ucs);
  const StatsRecord& take = (*rows)[2];
  EXPECT_EQ(take.format_label, "flac") << "the extension is lower-cased";
  EXPECT_EQ(take.bit_depth_label, "24");
  EXPECT_EQ(take.duration_ms, 2500u);
  EXPECT_EQ(take.sample_rate, 44100u);
  EXPECT_EQ(take.ucs, "AMBForst");
  EXPECT_EQ(take.rating, 0);
  EXPECT_TRUE(take.tags.empty());
  EXPECT_EQ((*rows)[3].bit_depth_label, "32f");
  EXPECT_EQ((*rows)[3].duration_ms, 0u);
}

TEST_F(StatsRows, FailsOnlyOnTheLibraryListOrTheIndex) {
  stats.names_fail = true;
  auto failed = build_stats_rows(stats, state, {{0, 0, 5}}, scratch);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "internal");
  EXPECT_EQ(failed.error().message, "internal error: core db locked");

  stats.names_fail = false;
  auto access = state.edit();
  ASSERT_TRUE(access);
  try {
    auto guard = access->parts().tag_index.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto poisoned = build_stats_rows(stats, state, {}, scratch);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message,
            "internal error: internal lock poisoned: poisoned lock: another task failed inside");
}

// Listings: folders and leaves compared by name.
TreeEntry entry(std::uint32_t id, std::optional<std::uint32_t> parent, std::string name) {
  TreeJson object = {{"id", id}, {"name", name}};
  return TreeEntry{id, parent, std::move(name), std::move(object)};
}

bool by_name(const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; }

std::vector<std::string> names_of(const std::vector<TreeJson>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.value("name", "?"));
  return out;
}

TEST(NestTree, FoldersHoldSubfoldersThenLeaves) {
  const std::vector<TreeEntry> folders = {entry(1, std::nullopt, "b"), entry(2, 1, "sub"),
                                          entry(3, std::nullopt, "a"), entry(4, 77, "lost")};
  const std::vector<TreeEntry> leaves = {entry(10, 2, "deep"), entry(11, 1, "z-leaf"),
                                         entry(12, 1, "a-leaf"), entry(13, 55, "orphan")};
  auto top = nest_tree(folders, leaves, false, by_name);
  EXPECT_EQ(names_of(top), (std::vector<std::string>{"a", "b", "lost", "orphan"}))
      << "missing parents put folders and leaves at the top";
  EXPECT_EQ(top[0]["children"], TreeJson::array()) << "an empty folder still has children";
  EXPECT_FALSE(top[3].contains("children")) << "a leaf gets no children";
  const auto& b = top[1]["children"];
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0]["name"], "sub") << "subfolders before leaves";
  EXPECT_EQ(b[1]["name"], "a-leaf");
  EXPECT_EQ(b[2]["name"], "z-leaf");
  EXPECT_EQ(b[0]["children"][0]["name"], "deep");
  EXPECT_FALSE(b[0]["children"][0].contains("path")) << "no paths asked for";
}

TEST(NestTree, PathsJoinNamesAndReplaceStoredOnes) {
  TreeEntry leaf = entry(10, 2, "leaf");
  leaf.object["path"] = "stale";
  auto top = nest_tree({entry(1, std::nullopt, "top"), entry(2, 1, "mid")}, {leaf}, true, by_name);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]["path"], "top");
  EXPECT_EQ(top[0]["children"][0]["path"], "top/mid");
  EXPECT_EQ(top[0]["children"][0]["children"][0]["path"], "top/mid/leaf");
}

TEST(NestTree, CyclesAreListedOnceAtTheTop) {
  // y and x name each other as parent.
  auto cyc = nest_tree({entry(1, 2, "y"), entry(2, 1, "x")}, {entry(9, 1, "leaf")}, false, by_name);
  ASSERT_EQ(cyc.size(), 1u);
  EXPECT_EQ(cyc[0]["name"], "x") << "the first in sorted order starts the listing";
  ASSERT_EQ(cyc[0]["children"].size(), 1u);
  EXPECT_EQ(cyc[0]["children"][0]["name"], "y");
  EXPECT_EQ(cyc[0]["children"][0]["children"][0]["name"], "leaf");
  std::vector<TreeJson> flat;
  flatten_tree(cyc, flat);
  EXPECT_EQ(names_of(flat), (std::vector<std::string>{"x", "y", "leaf"})) << "each folder once";

  // w hangs below x and sorts first: it is listed alone, and x then skips it.
  auto below = nest_tree({entry(1, 2, "y"), entry(2, 1, "x"), entry(3, 2, "w")}, {}, true, by_name);
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[0]["path"], "w");
  EXPECT_EQ(below[0]["children"], TreeJson::array());
  EXPECT_EQ(below[1]["name"], "x");
  ASSERT_EQ(below[1]["children"].size(), 1u);
  EXPECT_EQ(below[1]["children"][0]["path"], "x/y");
}

TEST(NestTree, StableForEqualEntriesAndKeepsNonObjects) {
  TreeEntry plain{5, std::nullopt, "n", TreeJson("just text")};
  auto top = nest_tree({plain, entry(6, 5, "child")}, {entry(7, std::nullopt, "same"),
                                                       entry(8, std::nullopt, "same")},
                       true, [](const TreeEntry&, const TreeEntry&) { return false; });
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0], TreeJson("just text")) << "children dropped, no path attached";
  EXPECT_EQ(top[1]["id"], 7);
  EXPECT_EQ(top[2]["id"], 8);
}

TEST(FlattenTree, PreOrderWithoutChildren) {
  auto top = nest_tree({entry(1, std::nullopt, "a"), entry(2, 1, "b"), entry(3, std::nullopt, "c")},
                       {entry(10, 2, "leaf"), entry(11, 1, "leaf2")}, false, by_name);
  std::vector<TreeJson> flat = {TreeJson{{"keep", 1}}};
  flatten_tree(top, flat);
  EXPECT_EQ(names_of(flat), (std::vector<std::string>{"?", "a", "b", "leaf", "leaf2", "c"}));
  for (const auto& v : flat) EXPECT_FALSE(v.contains("children"));
  std::vector<TreeJson> odd;
  flatten_tree({TreeJson(3), TreeJson{{"children", "not an array"}, {"name", "x"}}}, odd);
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0], TreeJson::object());
  EXPECT_EQ(odd[1], (TreeJson{{"name", "x"}}));
}

}  // namespace
}  // namespace orvane::search_index

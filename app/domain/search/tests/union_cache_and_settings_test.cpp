/*
 * Checks a bounded cache of row sets and three small state holders behind search. A cache entry is
 * found only when its id and both stamps match, and a new insert under the same id takes its
 * place. The settings and the search snapshot are read from JSON or plain values, and each test
 * drives one state object through successive calls, so later checks depend on the earlier ones.
 */
#include <gtest/gtest.h>

#include "domain_search/search_settings.h"
#include "domain_search/union_cache.h"

namespace orvane::domain::search {
namespace {

std::shared_ptr<const UnionEntry> entry(std::uint32_t row) {
  auto e = std::make_shared<UnionEntry>();
  e->rows.add(row);
  return e;
}

TEST(UnionCache, HitsOnlyUnderTheSameGenerationAndEpoch) {
  UnionCache cache;
  cache.insert(1, 10, 100, entry(5));
  auto hit = cache.get(1, 10, 100);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->rows.contains(5));
  EXPECT_FALSE(cache.get(1, 11, 100));  // index rebuilt
  EXPECT_FALSE(cache.get(1, 10, 101));  // data changed
  EXPECT_FALSE(cache.get(2, 10, 100));
  cache.insert(1, 10, 101, entry(6));
  EXPECT_EQ(cache.size(), 1u);  // replaced, not grown
  EXPECT_TRUE(cache.get(1, 10, 101)->rows.contains(6));
}

TEST(UnionCache, EvictsTheLeastRecentlyUsedPastThirtyTwo) {
  UnionCache cache;
  // Ids 1 to 33 make one insert more than the 32 kept, so id 1, the oldest and never read, is the
  // one dropped.
  for (std::uint32_t id = 1; id <= 33; ++id) cache.insert(id, 1, 1, entry(id));
  EXPECT_EQ(cache.size(), 32u);
  EXPECT_FALSE(cache.get(1, 1, 1));
  EXPECT_TRUE(cache.get(2, 1, 1));

  UnionCache hot;
  hot.insert(100, 1, 1, entry(0));
  for (std::uint32_t id = 1; id <= 40; ++id) {
    hot.insert(id, 1, 1, entry(id));
    // The lookup is also what keeps id 100 alive: without its refresh, 100 would be the oldest of
    // 32 entries once id 31 is in, and inserting id 32 would evict it.
    ASSERT_TRUE(hot.get(100, 1, 1)) << "evicted after " << id;
  }
}

TEST(McpSettings, SearchFieldsFromObjectOrArray) {
  McpSearchFieldsState state;
  EXPECT_EQ(state.get(), SearchFieldsDto{});
  auto only_folder = search_fields_from_dto(Json::parse(R"({"folderPath":true})"));
  ASSERT_TRUE(only_folder);
  SearchFieldsDto want;
  want.folder_path = true;
  EXPECT_EQ(*only_folder, want);
  // Array elements go by position, file_name first and folder_path second; fields past the end of
  // a short array keep their defaults.
  auto array = search_fields_from_dto(Json::parse("[false, true]"));
  ASSERT_TRUE(array);
  want.file_name = false;
  EXPECT_EQ(*array, want);
  EXPECT_FALSE(search_fields_from_dto(Json::parse(R"({"title":"yes"})")));
  EXPECT_FALSE(search_fields_from_dto(Json::parse("[true,true,true,true,true,true,true,true]")));
  EXPECT_FALSE(search_fields_from_dto(Json::parse("null")));
}

TEST(McpSettings, HomeScopeKeepsTheDirectoryOnlyWithALibrary) {
  McpHomeScopeState state;
  EXPECT_EQ(state.snapshot(), HomeScope{});
  state.set(std::nullopt, std::nullopt, "Rain");
  EXPECT_EQ(state.snapshot().dir_path, std::nullopt);
  // An empty path reads back as no path, even with the second number given.
  state.set(std::nullopt, 4u, "");
  EXPECT_EQ(state.snapshot().dir_path, std::nullopt);
  state.set(2u, 4u, "Rain/Heavy");
  EXPECT_EQ(state.snapshot(), (HomeScope{2u, 4u, std::string("Rain/Heavy")}));
  state.set(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(state.snapshot(), HomeScope{});
}

TEST(SearchSnapshot, StoresTheReceivedTextOrClears) {
  SearchSnapshotState state;
  std::string text = R"({ "query":"rain", "version":2 })";
  ASSERT_TRUE(report_search_snapshot(state, text, 0));
  EXPECT_EQ(state.get(), text);  // byte for byte, not re-written
  auto bad = report_search_snapshot(state, "not json", 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("smart query JSON が不正です: ", 0), 0u);
  EXPECT_EQ(state.get(), std::nullopt);
  // The text is stored again before each refusal or clear, so the empty state afterwards shows
  // that the call removed it, not that nothing was there.
  ASSERT_TRUE(report_search_snapshot(state, text, 0));
  auto invalid = report_search_snapshot(
      state, R"({"version":2,"query":"","matchMode":"x","conditions":[{"field":"size","operator":"gt","value":{"type":"number","value":1}}]})",
      0);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "未知の matchMode です: x");
  EXPECT_EQ(state.get(), std::nullopt);
  ASSERT_TRUE(report_search_snapshot(state, text, 0));
  ASSERT_TRUE(report_search_snapshot(state, std::nullopt, 0));
  EXPECT_EQ(state.get(), std::nullopt);
}

}  // namespace
}  // namespace orvane::domain::search

// get stats: totals, breakdowns and groups.
#include "cli_queries/sound_stats.h"

#include <map>

#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

class GetStats : public QueryFixture {
 protected:
  Result<SortedJson, CmdError> ask(FlagMap flags) {
    struct Recorder final : QueryReply {
      Result<void, CmdError> single(const SortedJson& result) override {
        got = result;
        return {};
      }
      void start_list() override {}
      Result<void, CmdError> item(const SortedJson&) override { return {}; }
      void end_meta(const SortedJson&) override {}
      SortedJson got;
    } recorder;
    CmdRequest request;
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    auto done = get_stats_command(env, request, recorder);
    ORVANE_TRY(done);
    return recorder.got;
  }
};

TEST_F(GetStats, CountsAndBreakdowns) {
  auto stats = ask({{"in", {"library:Foley"}}});
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ((*stats)["files"], 3);
  EXPECT_EQ((*stats)["length_s"], 15.8);
  EXPECT_EQ((*stats)["size_bytes"], 300);
  const auto& b = (*stats)["breakdown"];
  EXPECT_EQ(b.size(), 9u);
  EXPECT_EQ(b["format"], (SortedJson{{"flac", 1}, {"wav", 2}}));
  EXPECT_EQ(b["length"], (SortedJson{{"long", 1}, {"medium", 1}, {"short", 1}}));
  EXPECT_EQ(b["rating"], (SortedJson{{"0", 1}, {"2", 1}, {"5", 1}}));
  EXPECT_EQ(b["sample_rate"], (SortedJson{{"48000", 3}}));
  EXPECT_EQ(b["tags"], SortedJson::object());
  EXPECT_FALSE(stats->contains("groups"));
}

TEST_F(GetStats, GroupsByLibrary) {
  auto stats = ask({{"where", {"name~rain"}}, {"group-by", {"library"}}});
  ASSERT_TRUE(stats) << stats.error().message;
  const auto& groups = (*stats)["groups"];
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["ref"], "library:#1");
  EXPECT_EQ(groups[0]["name"], "Foley");
  EXPECT_EQ(groups[0]["stats"]["files"], 1);
  EXPECT_EQ(groups[1]["name"], "Ambience");
  auto bad = ask({{"group-by", {"Library"}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "--group-by expects one of library | libfolder | collection | colfolder | library-set | tag, got: Library");
}

// A smart collection's group holds the sounds its rule selects now, in its
// own group and in its folder's; a broken rule selects nothing.
TEST_F(GetStats, SmartCollectionsCountByTheirRules) {
  core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'Picks', NULL, 0, 0);"
       "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, created_at, updated_at) VALUES (10, 'c10', 'collection', 'Doors', 1, 0, 0);"
       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 2, 0, 0);"
       "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, query, created_at, updated_at) VALUES "
       "(11, 's11', 'smart', 'Outside', 1, '{\"version\":2,\"query\":\"*\",\"libraryIds\":[2],\"matchMode\":\"all\"}', 0, 0),"
       "(12, 's12', 'smart', 'Broken', NULL, 'old', 0, 0)");
  for (const char* kind : {"collection", "colfolder"}) {
    auto stats = ask({{"in", {"library:Foley", "library:Ambience"}}, {"group-by", {kind}}});
    ASSERT_TRUE(stats) << stats.error().message;
    std::map<std::string, std::int64_t> files;
    for (const auto& g : (*stats)["groups"]) files[g["ref"].get<std::string>()] = g["stats"]["files"].get<std::int64_t>();
    if (std::string(kind) == "collection")
      EXPECT_EQ(files, (std::map<std::string, std::int64_t>{{"collection:#10", 1}, {"collection:#11", 2}}));
    else
      EXPECT_EQ(files, (std::map<std::string, std::int64_t>{{"colfolder:#1", 3}}));
  }
}

}  // namespace
}  // namespace orvane::cli::queries::testing

namespace orvane::cli::queries::testing {
namespace {

TEST(SearchSummary, BucketsRatingsAndCategories) {
  std::vector<StatsRow> rows;
  for (std::uint32_t ms : {999u, 1000u, 59999u, 60000u, 0u}) {
    StatsRow r;
    r.length_ms = ms;
    r.rating = ms == 0 ? 7 : 1;
    rows.push_back(r);
  }
  for (int i = 0; i < 17; ++i) {
    StatsRow r;
    r.ucs_category = i < 2 ? "AMB" : "c" + std::to_string(i % 16);
    rows.push_back(r);
  }
  auto s = summarize_stats_rows(rows);
  std::vector<int> counts;
  for (const auto& b : s["length_histogram"]) counts.push_back(b["count"].get<int>());
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(s["length_histogram"][5]["max_s"], nullptr);
  EXPECT_EQ(s["length_histogram"][3]["min_s"], 10);
  EXPECT_EQ(s["rating_distribution"][5]["count"], 1);  // 7 counts as 5
  EXPECT_EQ(s["rating_distribution"][0]["count"], 17);
  const auto& top = s["top_ucs_categories"];
  ASSERT_EQ(top.size(), 15u);
  EXPECT_EQ(top[0], (SortedJson{{"category", "AMB"}, {"count", 2}}));
  // Equal counts in byte order (c0, c10, c11, ... c9); the sixteenth, c9, is cut.
  EXPECT_EQ(top[1]["category"], "c0");
  EXPECT_EQ(top[2]["category"], "c10");
  EXPECT_EQ(top[14]["category"], "c8");
}

}  // namespace
}  // namespace orvane::cli::queries::testing

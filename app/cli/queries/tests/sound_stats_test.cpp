// get stats: totals, breakdowns and groups.
#include "cli_queries/sound_stats.h"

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
    if (!done) return unexpected(done.error());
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

}  // namespace
}  // namespace orvane::cli::queries::testing

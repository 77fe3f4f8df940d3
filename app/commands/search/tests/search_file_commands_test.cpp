// search_files, sort_search_results and get_facet_counts, JSON in and JSON out.
#include <gtest/gtest.h>

#include "commands_search/search_commands.h"
#include "domain_search_testing/fake_ports.h"

namespace orvane::commands::search {
namespace {

using namespace domain::search;
using domain::search::testing::FakeCatalogue;
using domain::search::testing::FakeIndex;
using domain::search::testing::FakeSound;

class SearchFileCommands : public ::testing::Test {
 protected:
  SearchFileCommands()
      : index(sounds()), service(index, catalogue, [] { return std::vector<std::uint32_t>{}; }, last) {
    for (const auto& s : sounds()) catalogue.add(s);
    states.search = &service;
  }
  static std::vector<FakeSound> sounds() {
    return {{1, 1, "rain heavy", 3, 10, {}}, {1, 2, "rain light", 5, 10, {}},
            {2, 3, "wind", 1, 20, {}}};
  }
  Json call(std::string_view name, std::string_view args) {
    auto reply = dispatch_json_for_tests(name, args, states);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? Json::parse(*reply) : Json();
  }
  std::string refusal(std::string_view name, std::string_view args) {
    auto reply = dispatch_json_for_tests(name, args, states);
    EXPECT_FALSE(reply);
    return reply ? std::string() : reply.error();
  }
  static std::vector<std::string> names(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& f : reply["files"]) out.push_back(f["fileName"]);
    return out;
  }

  FakeIndex index;
  FakeCatalogue catalogue;
  LastSearchStore last;
  SearchService service;
  SearchCommandStates states;
};

TEST_F(SearchFileCommands, SearchRepliesRowsPerfAndGeneration) {
  Json reply = call("search_files", R"({"req":{"query":"rain","sort":{"key":"rating","direction":"desc"}},"runId":1})");
  EXPECT_EQ(names(reply), (std::vector<std::string>{"rain light", "rain heavy"}));
  EXPECT_EQ(reply["files"][0]["ordinal"], 1);
  EXPECT_EQ(reply["indexGeneration"], 1);
  std::vector<std::string> perf_keys;
  for (auto it = reply["perf"].begin(); it != reply["perf"].end(); ++it) perf_keys.push_back(it.key());
  EXPECT_EQ(reply.dump().find("similarScores"), std::string::npos);
  EXPECT_TRUE(reply["perf"].contains("sqlMs") && reply["perf"].contains("mapMs") &&
              reply["perf"].contains("totalNativeMs"));
  // Ordered writer: files, perf, indexGeneration.
  auto text = dispatch_json_for_tests("search_files", R"({"req":{"query":""}})", states);
  ASSERT_TRUE(text);
  EXPECT_LT(text->find("\"files\""), text->find("\"perf\""));
  EXPECT_LT(text->find("\"perf\""), text->find("\"indexGeneration\""));
}

TEST_F(SearchFileCommands, ArgumentsAreTakenInOrder) {
  EXPECT_EQ(refusal("search_files", R"({"req":{"query":""},"ensureIncluded":{"libraryId":1}})"),
            "invalid args `ensureIncluded` for command `search_files`: missing field `fileId`");
  EXPECT_EQ(refusal("search_files", R"({"req":{"query":""},"runId":-1})"),
            "invalid args `runId` for command `search_files`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(refusal("search_files", R"({"req":{},"runId":-1})"),
            "invalid args `req` for command `search_files`: missing field `query`");
  EXPECT_EQ(refusal("get_facet_counts", R"({"req":{"query":1}})"),
            "invalid args `req` for command `get_facet_counts`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(refusal("sort_search_results", R"({"req":{"sort":{"key":"a","direction":"b"},"sort":1}})"),
            "invalid args `req` for command `sort_search_results`: duplicate field `sort`");
  SearchCommandStates none;
  auto unmanaged = dispatch_json_for_tests("search_files", R"({"req":{"query":""}})", none);
  ASSERT_FALSE(unmanaged);
  EXPECT_EQ(unmanaged.error().rfind("state not managed for field `db` on command `search_files`", 0), 0u);
}

TEST_F(SearchFileCommands, ResortAndFacets) {
  call("search_files", R"({"req":{"query":"rain"},"runId":3})");
  Json sorted = call("sort_search_results", R"({"req":{"sort":{"key":"rating","direction":"desc"},"limit":1,"traceId":"t"}})");
  EXPECT_EQ(names(sorted), (std::vector<std::string>{"rain light", "rain heavy"}));  // limit only logged
  Json pair_form = call("sort_search_results", R"({"req":[["filename","desc"]]})");
  EXPECT_EQ(names(pair_form), (std::vector<std::string>{"rain light", "rain heavy"}));

  Json facets = call("get_facet_counts", R"({"req":{"query":"rain","libraryIds":[2]}})");
  EXPECT_EQ(facets["libraryHits"].dump(), R"({"1":2})");
  EXPECT_EQ(facets["dirHits"].dump(), R"({"10":2})");
  EXPECT_EQ(facets["noSelection"], false);
  EXPECT_TRUE(facets.contains("totalNativeMs"));
}

}  // namespace
}  // namespace orvane::commands::search

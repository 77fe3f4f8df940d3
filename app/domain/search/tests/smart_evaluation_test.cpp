// Smart-rule evaluation and the widening of organising-folder scopes.
#include <gtest/gtest.h>

#include "domain_search/smart_evaluation.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/fake_ports.h"

namespace orvane::domain::search {
namespace {

using testing::FakeCatalogue;
using testing::FakeIndex;
using testing::FakeSound;
using Ids = std::vector<std::uint32_t>;

// A rule that doesn't parse marks the test failed but still returns an empty query, so the caller
// goes on without reading a value that isn't there.
SmartQuery parse(std::string_view text) {
  auto q = parse_smart_query(text);
  EXPECT_TRUE(q) << q.error();
  return q ? *q : SmartQuery{};
}

TEST(SmartScopes, FoldersWidenTheLibraryList) {
  FakeCatalogue catalogue;
  catalogue.folders.emplace(1, std::optional<Ids>(Ids{4, 5}));
  catalogue.folders.emplace(2, std::optional<Ids>(Ids{5, 6}));
  catalogue.folders.emplace(3, std::optional<Ids>(Ids{}));
  // Folder 9 fails to resolve. The last argument of expand_organizing_folder_scopes decides
  // whether that is logged and passed over or returned as an error.
  catalogue.folders.emplace(9, Result<std::optional<Ids>, std::string>(unexpected(std::string("boom"))));
  struct Case {
    const char* name;
    const char* text;
    // nullopt means that no list was ever set. An empty list means that the scope resolved to no
    // library, and the two must not be merged.
    std::optional<Ids> want;
  };
  // In "merged", [3,4] with folders {4,5} and {5,6} gives 3,4,5,6. Only ids coming from folders
  // are checked for repeats, so a listed 4,4 stays double. libraryId joins only when there is no
  // libraryIds list, so 9 beside [3] is ignored.
  const Case cases[] = {
      {"no folders", R"({"version":2,"query":""})", std::nullopt},
      {"empty folders", R"({"version":2,"query":"","libraryIds":[3],"scopeFolderIds":[]})", Ids{3}},
      {"unknown folder", R"({"version":2,"query":"","scopeFolderIds":[77]})", Ids{}},
      {"merged", R"({"version":2,"query":"","libraryIds":[3,4],"scopeFolderIds":[1,2]})", Ids{3, 4, 5, 6}},
      {"duplicates kept", R"({"version":2,"query":"","libraryIds":[4,4],"scopeFolderIds":[1,2]})",
       Ids{4, 4, 5, 6}},
      {"failing first folder, lenient", R"({"version":2,"query":"","scopeFolderIds":[9,2]})", Ids{5, 6}},
      {"libraryId joins", R"({"version":2,"query":"","libraryId":4,"scopeFolderIds":[2]})", Ids{4, 5, 6}},
      {"libraryId beside a list stays out", R"({"version":2,"query":"","libraryId":9,"libraryIds":[3],"scopeFolderIds":[2]})",
       Ids{3, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmartQuery q = parse(c.text);
    testing::LogCapture log;
    // Works on q in place. With false, a failed folder adds nothing and the remaining folders are
    // still resolved: [9,2] ends as 5,6.
    ASSERT_TRUE(expand_organizing_folder_scopes(q, catalogue, false));
    EXPECT_EQ(q.library_ids, c.want);
    // The failing case is picked by its name, so renaming it would silently skip these log checks.
    if (std::string(c.name).find("failing") != std::string::npos) {
      EXPECT_EQ(log.count("整理フォルダの配下解決に失敗 (空展開で続行)"), 1u);
      EXPECT_NE(log.text().find("folder_id=9"), std::string::npos);
    }
  }
  SmartQuery strict = parse(R"({"version":2,"query":"","libraryIds":[1],"scopeFolderIds":[9,2]})");
  auto failed = expand_organizing_folder_scopes(strict, catalogue, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "organizing folder scope lookup failed: boom");
  // A strict failure leaves the query's list as it was, so the caller never sees a half-widened
  // scope.
  EXPECT_EQ(strict.library_ids, Ids{1});
}

TEST(SmartRun, RunsTheRuleOnTheIndex) {
  // The first number is the library. The third sound lies in library 8, which is in scope, but is
  // called "wind", so only the query text can keep it out.
  FakeIndex index({{7, 1, "rain", 0, 0, {}}, {8, 2, "rain", 0, 0, {}}, {8, 3, "wind", 0, 0, {}}});
  FakeCatalogue catalogue;
  catalogue.folders.emplace(1, std::optional<Ids>(Ids{8}));
  auto outcome = run_smart_query(index, catalogue,
                                 R"({"version":2,"query":"rain","libraryId":7,"scopeFolderIds":[1]})",
                                 false, 0);
  auto* run = std::get_if<SmartQueryRun>(&outcome);
  ASSERT_NE(run, nullptr);
  // The single library joins the folders' libraries; it used to be dropped
  // because the widened list takes precedence over libraryId.
  EXPECT_EQ(run->library_ids, (Ids{7, 8}));
  EXPECT_EQ(run->hits.cardinality(), 2u);
  // Hits are positions in the index, counted from 0, and not the sounds' own ids 1 and 2.
  EXPECT_TRUE(run->hits.contains(0));
  EXPECT_TRUE(run->hits.contains(1));
  // The folders are reported as the rule named them, next to the libraries they resolved to.
  EXPECT_EQ(run->folder_ids, Ids{1});

  // Every named folder empty: an empty library list, so no hits.
  catalogue.folders.clear();
  // Folder 5 is unknown, so the list is widened to nothing. Treating that as unrestricted would
  // turn a dead scope into a match on the whole index.
  auto empty = run_smart_query(index, catalogue, R"({"version":2,"query":"","scopeFolderIds":[5]})",
                               false, 0);
  ASSERT_TRUE(std::holds_alternative<SmartQueryRun>(empty));
  EXPECT_TRUE(std::get<SmartQueryRun>(empty).hits.isEmpty());
}

TEST(SmartRun, BrokenRulesAndStrictErrors) {
  FakeIndex index;
  FakeCatalogue catalogue;
  // Text that isn't JSON and a rule that parses but fails validation both end as SmartQueryBroken,
  // so a caller can tell a bad rule from a failed lookup.
  EXPECT_TRUE(std::holds_alternative<SmartQueryBroken>(run_smart_query(index, catalogue, "nope", false, 0)));
  // The condition is needed here: without any rows the match mode isn't checked, and "x" would
  // pass.
  EXPECT_TRUE(std::holds_alternative<SmartQueryBroken>(run_smart_query(
      index, catalogue,
      R"({"version":2,"query":"","matchMode":"x","conditions":[{"field":"size","operator":"gt","value":{"type":"number","value":1}}]})",
      false, 0)));
  catalogue.folders.emplace(1, Result<std::optional<Ids>, std::string>(unexpected(std::string("db down"))));
  auto strict = run_smart_query(index, catalogue, R"({"version":2,"query":"","scopeFolderIds":[1]})", true, 0);
  // The plain string alternative carries a lookup failure in strict mode. The rule itself is
  // sound, so it isn't reported as broken.
  ASSERT_TRUE(std::holds_alternative<std::string>(strict));
  EXPECT_EQ(std::get<std::string>(strict), "organizing folder scope lookup failed: db down");
}

}  // namespace
}  // namespace orvane::domain::search

// home: when the app's search scope is a library folder: the libraries in it
// and in the folders below it, and a folder that is gone since, which a query
// reads as every library (with a warning) and a changing command refuses.
#include <gtest/gtest.h>

#include "query_fixture.h"

namespace orvane::cli::queries {
namespace {

using testing::Names;

class HomeFolder : public testing::QueryFixture {
 protected:
  // "Outdoor" (5) holds Ambience; "Near" (6) inside it holds Foley.
  HomeFolder() {
    core("INSERT INTO organizing_folders (id, uuid, name, parent_folder_id, created_at) VALUES "
         "(5, 'o5', 'Outdoor', NULL, 0), (6, 'o6', 'Near', 5, 0)");
    core("UPDATE libraries SET parent_folder_id = 5 WHERE id = 2");
    core("UPDATE libraries SET parent_folder_id = 6 WHERE id = 1");
  }
  void home_folder(std::uint32_t id) { home = domain::search::HomeScope{id, std::nullopt, std::nullopt}; }
};

TEST_F(HomeFolder, AFolderScopeReadsTheLibrariesInItAndBelowIt) {
  home_folder(5);
  EXPECT_EQ(names_of({}, {{"in", {"home:"}}, {"q", {"rain"}}}), (Names{"rain forest.wav", "rain_01.wav"}));
  home_folder(6);
  EXPECT_EQ(names_of({}, {{"in", {"home:"}}}), (Names{"door.wav", "drops.flac", "rain_01.wav"}));
  auto e = run({}, {{"in", {"home:"}}});
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->warnings.empty());
}

TEST_F(HomeFolder, AFolderThatIsGoneIsEveryLibraryForAQueryAndRefusedForAChange) {
  home_folder(9);
  auto e = run({}, {{"in", {"home:"}}, {"q", {"wind"}}});
  ASSERT_TRUE(e);
  EXPECT_EQ(names(*e), (Names{"wind.wav"}));
  EXPECT_EQ(e->warnings,
            (std::vector<std::string>{
                "home: the home library or folder no longer exists, so home: covers all libraries (as in the app)"}));
  auto query = build_sound_query({}, {{"in", {"home:"}}});
  ASSERT_TRUE(query);
  auto s = services();
  s.changing = true;
  auto refused = evaluate_sound_query(s, *query);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "badArgs");
  EXPECT_EQ(refused.error().message, "home: cannot be used here: the home library or folder no longer exists");
  // A folder that exists never widens, also for a change.
  home_folder(6);
  EXPECT_TRUE(evaluate_sound_query(s, *query));
}

}  // namespace
}  // namespace orvane::cli::queries

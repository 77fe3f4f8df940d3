// get library-sets: members by uuid (removed libraries left out) and the one
// set that is active.
#include <gtest/gtest.h>

#include "cli_verbs/library_set_listing.h"
#include "query_fixture.h"

namespace orvane::cli_verbs {
namespace {

namespace q = cli::queries;
using cli::SortedJson;

class LibrarySetListingTest : public q::testing::QueryFixture {};

TEST_F(LibrarySetListingTest, MembersAndTheActiveSet) {
  // A catalogue without sets gives an empty list, not an error.
  auto none = library_set_listing(*db);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());

  // The rows are stored out of order on purpose of the check: set 2 has the lower sort_order, and
  // the members of set 1 go in as 2, then 1. The active set is named by its uuid in app_config.
  core("INSERT INTO library_sets (id, uuid, name, sort_order, created_at) VALUES (1, 's-one', 'Both', 1, 0), "
       "(2, 's-two', 'Gone', 0, 0);"
       "INSERT INTO library_set_members (set_id, library_id) VALUES (1, 2), (1, 1);"
       "INSERT INTO app_config (key, value) VALUES ('active_library_set_uuid', 's-one')");
  auto listed = library_set_listing(*db);
  ASSERT_TRUE(listed) << listed.error().message;
  // Sets follow sort_order, so id 2 comes first. Foley precedes Ambience despite the insertion
  // order, and a set without members has an empty array.
  std::vector<SortedJson> expected = {
      {{"id", 2}, {"uuid", "s-two"}, {"name", "Gone"}, {"position", 0}, {"libraries", SortedJson::array()}, {"active", false}},
      {{"id", 1}, {"uuid", "s-one"}, {"name", "Both"}, {"position", 1},
       {"libraries", SortedJson::array({q::testing::kFoley, q::testing::kAmbience})}, {"active", true}},
  };
  EXPECT_EQ(*listed, expected);
}

}  // namespace
}  // namespace orvane::cli_verbs

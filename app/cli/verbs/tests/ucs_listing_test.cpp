// get ucs: stored UCS values counted against a small catalogue.
#include <gtest/gtest.h>

#include "cli_verbs/ucs_listing.h"
#include "query_fixture.h"

namespace orvane::cli_verbs {
namespace {

namespace q = cli::queries;
using cli::SortedJson;

// Stores UCS values in the library databases of a small query catalogue, runs ucs_listing against
// a UCS catalogue and compares the file counts per category and subcategory. One test uses the
// built-in catalogue, the others the four entries below. A library that cannot be read is left out
// of the counts, while an unreadable list of libraries fails the whole call.
class UcsListingTest : public q::testing::QueryFixture {
 protected:
  static infra::database::UcsCatalog catalog() {
    // DOORWood stands between the AIR entries on purpose: the listing has to gather AIRSuck back
    // under AIR and keep categories in order of first appearance.
    return infra::database::UcsCatalog({{"AIRBlow", "AIR", "BLOW"},
                                        {"AIRHiss", "AIR", "HISS"},
                                        {"DOORWood", "DOORS", "WOOD"},
                                        {"AIRSuck", "AIR", "SUCK"}});
  }
  static SortedJson sub(const char* name, int files) { return {{"name", name}, {"files", files}}; }
};

TEST_F(UcsListingTest, ValuesCountTrimmedAndCaselessAcrossLibraries) {
  // Both spaces around the hyphen are needed; blanks around the whole value
  // and case do not matter; other libraries add to the same subcategory.
  run_lib(q::testing::kFoley,
          "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (1, 'ucs', ' Air - Blow '), "
          "(2, 'ucs', 'AIR-BLOW'), (3, 'ucs', 'air - hiss'), (3, 'title', 'AIR - BLOW')");
  run_lib(q::testing::kAmbience,
          "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (7, 'ucs', 'AIR - BLOW'), (8, 'ucs', 'Doors - Metal')");
  auto listed = ucs_listing(*db, catalog());
  ASSERT_TRUE(listed) << listed.error().message;
  // BLOW gets files 1 and 7. File 2 lacks the blanks around its hyphen, the title of file 3 is
  // another key, and "Doors - Metal" is not in the catalogue, so DOORS stays at 0.
  const std::vector<SortedJson> expected = {
      {{"category", "AIR"}, {"files", 3},
       {"subcategories", SortedJson::array({sub("BLOW", 2), sub("HISS", 1), sub("SUCK", 0)})}},
      {{"category", "DOORS"}, {"files", 0}, {"subcategories", SortedJson::array({sub("WOOD", 0)})}},
  };
  EXPECT_EQ(*listed, expected);
}

TEST_F(UcsListingTest, EveryCategoryOfTheBuiltInCatalogueIsListed) {
  const auto& builtin = infra::database::embedded_ucs_catalog();
  ASSERT_FALSE(builtin.entries().empty());
  auto listed = ucs_listing(*db, builtin);
  ASSERT_TRUE(listed) << listed.error().message;
  std::size_t subcategories = 0;
  for (const auto& record : *listed) {
    EXPECT_EQ(record["files"], 0);
    subcategories += record["subcategories"].size();
  }
  // Equal sums mean that no entry was dropped or merged while grouping.
  EXPECT_EQ(subcategories, builtin.entries().size());
  EXPECT_EQ((*listed)[0]["category"], builtin.entries()[0].category);
}

TEST_F(UcsListingTest, AnUnreadableLibraryCountsNowhere) {
  run_lib(q::testing::kFoley, "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (1, 'ucs', 'AIR - HISS')");
  run_lib(q::testing::kAmbience, "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (7, 'ucs', 'AIR - HISS')");
  // Damaged only after the insert, which needs a working database; the 1 counted below is Foley's.
  damage(q::testing::kAmbience);
  auto listed = ucs_listing(*db, catalog());
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ((*listed)[0]["files"], 1);
}

TEST_F(UcsListingTest, AnUnreadableLibraryListIsAReadFailure) {
  core("ALTER TABLE libraries RENAME TO libraries_gone");
  auto listed = ucs_listing(*db, catalog());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().code, "internal");
  // rfind from position 0 is a prefix test, as the database's own message follows.
  EXPECT_EQ(listed.error().message.rfind("could not read the UCS holdings: ", 0), 0u) << listed.error().message;
}

}  // namespace
}  // namespace orvane::cli_verbs

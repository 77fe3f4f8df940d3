/*
 * Looks names up in other letter cases and expects the stored spelling, or nothing for unknown
 * names.
 */
#include "startup/ucs_names.h"

#include <gtest/gtest.h>

namespace orvane::startup {
namespace {

TEST(UcsNames, AnyLetterCaseFindsTheCatalogueSpelling) {
  // "air"/"Hiss" folds to the same names as "AIR"/"HISS": the later row replaces the subcategory's
  // spelling, but the category keeps the "AIR" of the first row.
  UcsNameIndex index({{"AIRBrst", "AIR", "BURST"},
                      {"AIRHiss", "AIR", "HISS"},
                      {"AMBBird", "Ambience", "BIRDSONG"},
                      {"X1", "air", "Hiss"},  // later spelling of a known subcategory wins
                      {"ÉL", "ÉLECTRIQUE", "ÉTINCELLE"}});
  EXPECT_EQ(index.category("air"), "AIR");
  EXPECT_EQ(index.category("aMbIeNcE"), "Ambience");
  EXPECT_EQ(index.category("électrique"), "ÉLECTRIQUE") << "full Unicode lower-casing";
  EXPECT_EQ(index.subcategory("Air", "burst"), "BURST");
  EXPECT_EQ(index.subcategory("AIR", "hiss"), "Hiss");
  EXPECT_EQ(index.subcategory("AIR", "birdsong"), std::nullopt) << "known category, other's subcategory";
  EXPECT_EQ(index.category("WATER"), std::nullopt);
  EXPECT_EQ(index.subcategory("WATER", "BURST"), std::nullopt);
}

}  // namespace
}  // namespace orvane::startup

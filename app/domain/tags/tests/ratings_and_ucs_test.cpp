/*
 * Checks reading ratings across several libraries, and UCS lookups by id and by name. The rating
 * tests run on temporary databases from the fixture; the UCS tests need none and use the embedded
 * catalogue or a small index built in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "domain_tags/ratings.h"
#include "domain_tags/ucs.h"
#include "tags_fixture.h"

namespace orvane::domain::tags {
namespace {

using testing::TagsTest;
using infra::database::testing::lib_exec;
using Ratings = TagsTest;

TEST_F(Ratings, ReadsDistinctKeysAndLeavesOutWhatIsGone) {
  add_library_with_files(1, 3);
  add_library_with_files(2, 1);
  // File 2 gets rating 3 and file 1 gets 2, so a mix-up of id and rating would show.
  lib_exec(db(), testing::lib_uuid(1), "UPDATE files SET rating = id + 1");
  lib_exec(db(), testing::lib_uuid(2), "UPDATE files SET rating = 5");

  EXPECT_TRUE(read_ratings(db(), {})->empty());
  // {1, 2} is asked for twice but answered once; {1, 9} names no file and {9, 1} no library, and
  // neither is an error.
  auto read = read_ratings(db(), {{1, 2}, {1, 2}, {1, 9}, {9, 1}, {2, 1}, {1, 1}});
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_THAT(*read, ::testing::UnorderedElementsAre(StoredRating{1, 2, 3}, StoredRating{1, 1, 2},
                                                     StoredRating{2, 1, 5}));
}

TEST_F(Ratings, AnUnreadableLibraryIsSkippedAndTheOthersAnswer) {
  add_library_with_files(1, 1);
  add_library_with_files(2, 1);
  // An open connection could go on answering from the old file, so it is dropped before the file
  // is overwritten.
  infra::database::evict_library_connection(db(), testing::lib_uuid(2));
  std::filesystem::resize_file(data_dir() / "libs" / testing::lib_uuid(2) / "meta.db", 0);
  {
    // The inner scope closes the stream, which flushes the text to disk before the read.
    std::ofstream garbage(data_dir() / "libs" / testing::lib_uuid(2) / "meta.db");
    garbage << "this is not a database, only some text that is long enough to be read";
  }
  auto read = read_ratings(db(), {{1, 1}, {2, 1}});
  ASSERT_TRUE(read);
  // The file was added without a rating and is still listed, with 0.
  EXPECT_THAT(*read, ::testing::ElementsAre(StoredRating{1, 1, 0}));
}

TEST(Ucs, LooksUpCatIdsInAnyCaseAndListsTheCatalogue) {
  for (const char* id : {"AIRBLOW", "airblow", "AIRBlow"}) {
    auto entry = ucs_lookup(id);
    ASSERT_TRUE(entry) << id;
    EXPECT_EQ(*entry, (UcsCategory{"AIR", "BLOW"}));
  }
  EXPECT_FALSE(ucs_lookup(""));
  EXPECT_FALSE(ucs_lookup("XYZAbc"));
  // The count and the first and last ids pin the embedded document, so a change of its rows needs
  // new values here.
  ASSERT_EQ(ucs_catalog().size(), 753u);
  EXPECT_EQ(ucs_catalog().front().cat_id, "AIRBlow");
  EXPECT_EQ(ucs_catalog().back().cat_id, "WOODTonl");
}

TEST(Ucs, NamesInAnyLetterCaseFindTheCatalogueSpelling) {
  // The escapes are UTF-8 for a capital E with acute accent; the lookup below uses the small
  // letter, which ASCII lower-casing would not match.
  UcsNameIndex index({{"AIRBrst", "AIR", "BURST"},
                      {"AIRHiss", "AIR", "HISS"},
                      {"AMBBird", "Ambience", "BIRDSONG"},
                      {"X1", "air", "Hiss"},  // later spelling of a known subcategory wins
                      {"\xC3\x89L", "\xC3\x89LECTRIQUE", "\xC3\x89TINCELLE"}});
  EXPECT_EQ(index.category("air"), "AIR");
  EXPECT_EQ(index.category("aMbIeNcE"), "Ambience");
  EXPECT_EQ(index.category("\xC3\xA9lectrique"), "\xC3\x89LECTRIQUE") << "full Unicode lower-casing";
  EXPECT_EQ(index.subcategory("Air", "burst"), "BURST");
  EXPECT_EQ(index.subcategory("AIR", "hiss"), "Hiss");
  EXPECT_EQ(index.subcategory("AIR", "birdsong"), std::nullopt) << "known category, other's subcategory";
  EXPECT_EQ(index.category("WATER"), std::nullopt);
  EXPECT_EQ(index.subcategory("WATER", "BURST"), std::nullopt);

  // The index above spells it "Ambience", so this capital form can only come from the built-in
  // catalogue.
  EXPECT_EQ(ucs_category_name("ambience"), "AMBIENCE") << "the built-in catalogue";
  EXPECT_EQ(ucs_subcategory_name("air", "blow"), "BLOW");
}

}  // namespace
}  // namespace orvane::domain::tags

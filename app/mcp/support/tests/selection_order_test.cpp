// Ordering a selection by catalogue columns on a real catalogue.
#include "mcp_support/selection_order.h"

#include <gtest/gtest.h>

#include <fstream>

#include "domain_mutation/mut_error.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::mcp_support {
namespace {

// A catalogue of two libraries. Files 1 to 4 of library 1 last 100, NULL, 300 and 400 ms, and file
// 1 of library 2 lasts 50 ms, so name order and duration order differ.
class SelectionOrder : public domain::search::testing::CatalogueTest {
 protected:
  SelectionOrder() {
    add_library(1);
    add_library(2);
    const char* names[] = {"Take 10.wav", "take 2.wav", "Take 1.wav", "ｔａｋｅ 3.wav"};
    for (int i = 0; i < 4; ++i) {
      add_file(1, i + 1, std::string("A/") + names[i], ", duration_ms", i == 1 ? ", NULL" : ", " + std::to_string(100 * (i + 1)));
    }
    add_file(2, 1, "B/take 0.wav", ", duration_ms", ", 50");
  }
  std::vector<SelectedFile> all() { return {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}}; }
};

// A selection holds the number to take, the column and the direction. Without a column the names
// decide, ascending. Column and direction are read regardless of case and outer spaces: " DURATION
// " with "desc" and a count of 2 gives the files of 400 and 300 ms.
TEST_F(SelectionOrder, NamesInNaturalOrderAndMissingKeysLast) {
  struct Case {
    Selection selection;
    std::vector<SelectedFile> expected;
  } cases[] = {
      // take 0, Take 1, take 2, ｔａｋｅ 3 (full-width folded to ASCII), Take 10, whatever the case.
      {{std::nullopt, std::nullopt, std::nullopt}, {{2, 1}, {1, 3}, {1, 2}, {1, 4}, {1, 1}}},
      {{2, std::string(" DURATION "), std::string("desc")}, {{1, 4}, {1, 3}}},
      // No duration (NULL) comes last in both directions.
      {{std::nullopt, std::string("duration"), std::nullopt}, {{2, 1}, {1, 1}, {1, 3}, {1, 4}, {1, 2}}},
      {{std::nullopt, std::string("duration"), std::string(" DESC ")}, {{1, 4}, {1, 3}, {1, 1}, {2, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    // A fresh list for each case, since order_selection reorders and shortens it in place.
    auto files = all();
    ASSERT_TRUE(order_selection(*db, files, c.selection, false));
    EXPECT_EQ(files, c.expected);
  }
}

TEST_F(SelectionOrder, KeptOrderAndRefusals) {
  auto files = all();
  // With true as the last argument and no column, the incoming order is kept instead of sorting by
  // name. "desc" reverses it before the cut to two: the list ends in {1, 4}, {2, 1}, which gives
  // {2, 1}, {1, 4}. Cutting first would give {1, 2}, {1, 1}.
  ASSERT_TRUE(order_selection(*db, files, {2, std::nullopt, std::string("desc")}, true));
  EXPECT_EQ(files, (std::vector<SelectedFile>{{2, 1}, {1, 4}}));  // score order reversed
  auto zero = order_selection(*db, files, {0, std::string("name"), std::nullopt}, false);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "take_top must be >= 1");
  auto blank = order_selection(*db, files, {1, std::string("  "), std::nullopt}, false);
  ASSERT_FALSE(blank);
  // A blank column is echoed with its spaces, while the direction word below is echoed trimmed.
  EXPECT_EQ((*blank.error().data)["input"], "  ");
  auto word = order_selection(*db, files, {1, std::nullopt, std::string(" descending ")}, false);
  ASSERT_FALSE(word);
  EXPECT_EQ((*word.error().data)["input"], "descending");
}

// Only library 2 is unreadable, yet the whole call fails. Treating its file as one without a
// duration would put it last and hide the damage.
TEST_F(SelectionOrder, AnUnreadableLibraryFailsRatherThanSortingLast) {
  remove_library_files(2);
  std::filesystem::create_directories(tmp.path() / "db_v5" / "libs" / domain::search::testing::lib_uuid(2));
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // catalogue is read.
  std::ofstream(tmp.path() / "db_v5" / "libs" / domain::search::testing::lib_uuid(2) / "meta.db") << "not a database";
  auto files = all();
  auto ordered = order_selection(*db, files, {2, std::string("duration"), std::nullopt}, false);
  ASSERT_FALSE(ordered);
  EXPECT_EQ(ordered.error().code, mcp::kInternalError);
  // Said as damage, naming no file.
  EXPECT_EQ(ordered.error().message, domain::mutation::kCatalogueDamaged);
  // On failure the caller's list is neither reordered nor cut to two.
  EXPECT_EQ(files, all());  // unchanged
}

}  // namespace
}  // namespace orvane::mcp_support

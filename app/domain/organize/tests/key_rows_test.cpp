/*
 * Checks that rows_of_keys gives, for each library and file pair, its row number in a column
 * store, or nothing when the pair is absent.
 */
#include "key_rows.h"

#include <gtest/gtest.h>

namespace orvane::domain::organize {
namespace {

// Appends in the given order, so a pair's place in the vector is also its row number in the store.
search_index::ColumnStore store_of(const std::vector<std::pair<std::int32_t, std::int64_t>>& rows) {
  search_index::ColumnStore store;
  for (const auto& [library, file] : rows) {
    search_index::ColumnRow row;
    row.library_id = library;
    row.file_id = file;
    store.append(row);
  }
  return store;
}

TEST(KeyRows, FindsEachKeyInItsLibrarysBlocks) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int64_t>> rows;
  };
  const Case cases[] = {
      {"one block per library", {{2, 1}, {2, 5}, {2, 9}, {1, 3}, {1, 4}}},
      {"a library in two blocks", {{1, 3}, {2, 1}, {2, 5}, {1, 4}, {2, 9}}},
      {"file ids out of order", {{2, 9}, {2, 1}, {1, 4}, {2, 5}, {1, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto store = store_of(c.rows);
    // Unsorted on purpose, with an unknown library (3) and an unknown file (99) that must yield
    // nothing.
    const std::vector<ItemKey> keys = {{2, 5}, {1, 3}, {3, 1}, {2, 9}, {1, 99}, {1, 4}};
    const auto got = rows_of_keys(store, keys);
    ASSERT_EQ(got.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::optional<std::uint32_t> want;
      // A plain scan gives the expected row: {2, 5} is row 1, 2 and 3 in the three cases.
      for (std::uint32_t r = 0; r < c.rows.size(); ++r) {
        if (c.rows[r].first == keys[i].library_id && c.rows[r].second == keys[i].file_id) want = r;
      }
      EXPECT_EQ(got[i], want) << "key " << i;
    }
  }
}

}  // namespace
}  // namespace orvane::domain::organize

// The first rows of a set by keys read once a row must be exactly the rows a
// full sort with the row comparator puts first, ties included, for names that
// order in tricky ways.
#include "search_index/first_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "search_index/builder.h"
#include "search_index/search.h"
#include "search_index/state.h"
#include "support/memory_catalogue.h"

namespace orvane::search_index {
namespace {

// Digits, case, accents, Japanese, names equal in other folders and in the
// other library, and a file without a name: each with a few shared values so
// that every order has ties broken by name.
constexpr const char* kPaths[] = {
    "take 10.wav",      "take 2.wav",      "take 02.wav",     "Take 2.wav",       "a/take 2.wav",
    "DOOR.wav",         "door.wav",        "Door.wav",        "b/door.wav",       "door 1.wav",
    "door1.wav",        "door 01.wav",     "雨の音.wav",      "木のドア.wav",     "ドア 2.wav",
    "ドア 10.wav",      "a/雨の音.wav",    "éclair.wav",      "eclair.wav",       "Zebra.wav",
    "0.wav",            "00.wav",          "9 lives.wav",     "a/b/take 10.wav",  "empty/",
};

class FirstRows : public ::testing::Test {
 protected:
  void SetUp() override {
    cat.add_library(1, "uuid-1", "Field");
    cat.add_library(2, "uuid-2", "");
    std::uint32_t seed = 1;
    for (std::uint32_t lib = 1; lib <= 2; ++lib) {
      std::int64_t id = 1;
      for (const char* path : kPaths) {
        auto f = testing::make_file(id++, std::string(lib == 2 ? "other/" : "") + path, seed);
        f.duration_ms = (seed % 4) * 1000;  // four values: ties everywhere
        f.rating = seed % 3;
        cat.libs[lib].files.push_back(f);
        seed = seed * 7 + 3;
      }
    }
    ASSERT_TRUE(rebuild_all(cat, state));
  }

  template <typename F>
  void with_view(F&& f) {
    auto ok = state.with_view(std::nullopt, [&](IndexView& v) { f(v); });
    ASSERT_TRUE(ok);
  }

  testing::MemoryCatalogue cat;
  SearchIndexState state;
};

std::vector<std::uint32_t> sorted_by_comparator(const IndexView& v, std::vector<std::uint32_t> rows, bool desc,
                                                SortField field) {
  std::stable_sort(rows.begin(), rows.end(), field_comparator(v, desc, field));
  return rows;
}

TEST_F(FirstRows, EqualTheComparatorsOrderForEveryFieldDirectionAndCount) {
  with_view([&](const IndexView& v) {
    const std::uint32_t n_rows = v.column_store.row_count;
    ASSERT_EQ(n_rows, 2 * std::size(kPaths));
    std::mt19937 rng(3);
    for (int f = 0; f <= static_cast<int>(SortField::Folder); ++f) {
      const auto field = static_cast<SortField>(f);
      for (bool desc : {false, true}) {
        for (std::size_t count = 1; count <= n_rows; ++count) {  // every cut, in runs of ties too
          std::vector<std::uint32_t> rows;
          for (std::uint32_t r = 0; r < n_rows; ++r) {
            if (r % 5 != 3) rows.push_back(r);  // not every row
          }
          std::shuffle(rows.begin(), rows.end(), rng);
          const auto want = sorted_by_comparator(v, rows, desc, field);
          order_first_rows(v, rows, count, desc, field);
          const std::size_t k = std::min(count, rows.size());
          SCOPED_TRACE(::testing::Message() << "field " << f << " desc " << desc << " count " << count);
          EXPECT_EQ(std::vector<std::uint32_t>(rows.begin(), rows.begin() + k),
                    std::vector<std::uint32_t>(want.begin(), want.begin() + k));
          EXPECT_TRUE(std::is_permutation(rows.begin(), rows.end(), want.begin())) << "no row lost";
        }
      }
    }
  });
}

// Enough rows for each row's key to be read on several threads (and for a
// short page to be taken along a field's saved order), with every name of the
// table in many folders of both libraries: what a re-sort of the kept rows
// orders. Ties across the threads' shares must still fall by name.
class ManyFirstRows : public FirstRows {
 protected:
  void SetUp() override {
    cat.add_library(1, "uuid-1", "Field");
    cat.add_library(2, "uuid-2", "Other");
    std::uint32_t seed = 5;
    for (std::uint32_t lib = 1; lib <= 2; ++lib) {
      std::int64_t id = 1;
      for (int folder = 0; folder < 60; ++folder) {
        for (const char* path : kPaths) {
          auto f = testing::make_file(id++, "f" + std::to_string(folder % 13) + "/" + path, seed);
          f.duration_ms = (seed % 5) * 1000;
          f.rating = seed % 3;
          cat.libs[lib].files.push_back(f);
          seed = seed * 7 + 3;
        }
      }
    }
    ASSERT_TRUE(rebuild_all(cat, state));
  }
};

TEST_F(ManyFirstRows, ManyRowsOrderAsTheComparator) {
  with_view([&](const IndexView& v) {
    const std::uint32_t n_rows = v.column_store.row_count;
    ASSERT_GE(n_rows, 2500u);
    std::mt19937 rng(9);
    for (int f = 0; f <= static_cast<int>(SortField::Folder); ++f) {
      const auto field = static_cast<SortField>(f);
      for (bool desc : {false, true}) {
        for (std::size_t count : {std::size_t{1}, std::size_t{200}, std::size_t{n_rows}}) {
          std::vector<std::uint32_t> rows;
          for (std::uint32_t r = 0; r < n_rows; ++r) {
            if (r % 7 != 2) rows.push_back(r);
          }
          std::shuffle(rows.begin(), rows.end(), rng);
          const auto want = sorted_by_comparator(v, rows, desc, field);
          order_first_rows(v, rows, count, desc, field);
          const std::size_t k = std::min(count, rows.size());
          SCOPED_TRACE(::testing::Message() << "field " << f << " desc " << desc << " count " << count);
          EXPECT_EQ(std::vector<std::uint32_t>(rows.begin(), rows.begin() + k),
                    std::vector<std::uint32_t>(want.begin(), want.begin() + k));
          EXPECT_TRUE(std::is_permutation(rows.begin(), rows.end(), want.begin())) << "no row lost";
        }
      }
    }
  });
}

TEST_F(FirstRows, ByNameAndTheFirstPageEqualTheComparatorsOrder) {
  with_view([&](const IndexView& v) {
    const std::uint32_t n_rows = v.column_store.row_count;
    struct Case {
      const char* name;
      std::uint32_t every;  // candidates: every k-th row
      std::uint32_t n;
    };
    const Case cases[] = {{"all rows, one", 1, 1},      {"all rows, a page", 1, 12},
                          {"all rows, more than there are", 1, 500}, {"every third, a page", 3, 5},
                          {"every other, all", 2, 500}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      RowSet candidates;
      std::vector<std::uint32_t> rows;
      for (std::uint32_t r = 0; r < n_rows; r += c.every) {
        candidates.add(r);
        rows.push_back(r);
      }
      auto want = sorted_by_comparator(v, rows, false, SortField::Filename);
      if (want.size() > c.n) want.resize(c.n);
      auto picked = first_rows_by_name(v, candidates, c.n);
      ASSERT_TRUE(picked.has_value());
      EXPECT_EQ(*picked, want);
      for (bool desc : {false, true}) {
        auto page_want = sorted_by_comparator(v, rows, desc, SortField::Filename);
        if (page_want.size() > c.n) page_want.resize(c.n);
        EXPECT_EQ(ordered_page(v, candidates, desc, SortField::Filename, c.n).rows, page_want) << desc;
      }
    }
  });
}

TEST_F(FirstRows, TheFileWithoutANameComesLastByName) {
  with_view([&](const IndexView& v) {
    RowSet all;
    for (std::uint32_t r = 0; r < v.column_store.row_count; ++r) all.add(r);
    auto rows = first_rows_by_name(v, all, v.column_store.row_count);
    ASSERT_TRUE(rows.has_value());
    ASSERT_GE(rows->size(), 2u);
    EXPECT_TRUE(v.text_cache.file_name_text(rows->back()).empty());
    EXPECT_FALSE(v.text_cache.file_name_text(rows->front()).empty());
  });
}

}  // namespace
}  // namespace orvane::search_index

// A first page orders only its own rows and keeps every match: the pages after
// it, the re-sorts and the kept context must be exactly what a search ordering
// its whole result at once gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/search_service.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"
#include "domain_search_testing/fake_ports.h"
#include "search_index/builder.h"
#include "search_index/patches.h"

namespace orvane::domain::search {
namespace {

using Keys = std::vector<FileKey>;

Keys keys_of(const SearchResponse& r) {
  Keys out;
  for (const auto& row : r.file_rows())
    out.push_back(FileKey{static_cast<std::uint32_t>(row.library_id), row.id});
  return out;
}

UiSearchRequestDto request(const std::string& text, const SortDto& sort, std::optional<std::uint32_t> limit) {
  UiSearchRequestDto r;
  r.query = text;
  r.sort = sort;
  r.limit = limit;
  return r;
}

// A first page of `first` rows, then pages of `step` in the search's order to the end.
Keys first_page_then_pages(SearchService& service, const std::string& text, const SortDto& sort,
                           std::uint32_t first, std::uint32_t step, std::uint64_t run_id) {
  auto page = service.search_files(request(text, sort, first), std::nullopt, run_id);
  EXPECT_TRUE(page) << page.error();
  if (!page) return {};
  Keys out = keys_of(*page);
  for (;;) {
    auto next = service.sort_last_search(SortRequestDto{sort, step, {}, static_cast<std::uint32_t>(out.size())});
    EXPECT_TRUE(next) << next.error();
    if (!next) return out;
    Keys rows = keys_of(*next);
    out.insert(out.end(), rows.begin(), rows.end());
    if (rows.size() < step) return out;
  }
}

Keys whole_search(SearchService& service, const std::string& text, const SortDto& sort, std::uint64_t run_id) {
  auto r = service.search_files(request(text, sort, std::nullopt), std::nullopt, run_id);
  EXPECT_TRUE(r) << r.error();
  return r ? keys_of(*r) : Keys{};
}

Keys resort(SearchService& service, const SortDto& sort) {
  auto r = service.sort_last_search(SortRequestDto{sort, {}, {}, {}});
  EXPECT_TRUE(r) << r.error();
  return r ? keys_of(*r) : Keys{};
}

// On the real index, whose first rows of a few hits may be picked another way
// than the first rows of many: names, ratings and lengths with ties, and the
// same names in both libraries.
class FirstPageOnTheIndex : public testing::CatalogueTest {
 protected:
  FirstPageOnTheIndex() {
    add_library(1, "/data/one");
    add_library(2, "/data/two");
    for (int lib_id = 1; lib_id <= 2; ++lib_id) {
      std::string sql = "BEGIN;";
      for (int i = 0; i < 300; ++i) {
        const int n = i * 2 + lib_id - 1;
        const char* word = n % 15 == 0 || i % 10 == 0 ? "door" : n % 2 == 0 ? "rain" : "wind";
        const std::string folder = std::string(n % 3 == 0 ? "Field" : "Studio") + "/" + word;
        // Every tenth name is the same in both libraries: ties broken by row.
        const std::string name = i % 10 == 0 ? "door same " + std::to_string(i) + ".wav"
                                             : std::string(word) + " " + std::to_string(n) + ".wav";
        sql += "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
               "scanned_at, duration_ms, rating) VALUES (" +
               std::to_string(i + 1) + ", '" + folder + "/" + name + "', '" + name + "', 'wav', 100, " +
               std::to_string(1000 + n % 7) + ", 1000, " + std::to_string((n * 37) % 500) + ", " +
               std::to_string((n * 7) % 6) + ");";
      }
      lib(lib_id, sql + "COMMIT;");
    }
    state = testing::DbIndexFeeder(*db).build();
    index = std::make_unique<LiveIndex>(*state);
    service = std::make_unique<SearchService>(*index, catalogue, [] { return std::vector<std::uint32_t>{}; }, last);
  }

  DbCatalogue catalogue{*db};
  LastSearchStore last;
  std::unique_ptr<search_index::SearchIndexState> state;
  std::unique_ptr<LiveIndex> index;
  std::unique_ptr<SearchService> service;
};

TEST_F(FirstPageOnTheIndex, PagesAndResortsEqualTheWholeOrdering) {
  struct Case {
    const char* name;
    std::string text;
    SortDto sort;
    std::uint32_t first;
    std::uint32_t step;
    SortDto resort;
  };
  const Case cases[] = {
      {"every sound by name", "wav", {"filename", "asc"}, 50, 120, {"rating", "desc"}},
      {"by name, descending", "rain", {"filename", "desc"}, 40, 100, {"duration", "asc"}},
      {"by rating, many ties", "rain", {"rating", "desc"}, 40, 33, {"filename", "asc"}},
      {"by length", "wind", {"duration", "asc"}, 7, 1000, {"modifiedAt", "desc"}},
      {"a few hits, a tiny page", "door", {"filename", "asc"}, 3, 5, {"rating", "asc"}},
      {"a few hits by title", "door", {"title", "asc"}, 2, 4, {"filename", "desc"}},
      {"by folder", "wind", {"folder", "desc"}, 25, 60, {"library", "asc"}},
      {"a page larger than the result", "door", {"rating", "desc"}, 200, 1000, {"duration", "desc"}},
  };
  std::uint64_t run = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Keys whole = whole_search(*service, c.text, c.sort, run++);
    ASSERT_FALSE(whole.empty());
    const Keys whole_resorted = resort(*service, c.resort);
    EXPECT_EQ(first_page_then_pages(*service, c.text, c.sort, c.first, c.step, run++), whole);
    EXPECT_EQ(resort(*service, c.resort), whole_resorted);
    // A re-sort straight after a first page, before any later page.
    ASSERT_TRUE(service->search_files(request(c.text, c.sort, c.first), std::nullopt, run++));
    EXPECT_EQ(resort(*service, c.resort), whole_resorted);
    // Its pages in the new order, read after a first page.
    ASSERT_TRUE(service->search_files(request(c.text, c.sort, c.first), std::nullopt, run++));
    Keys paged;
    for (std::uint32_t offset = 0; offset < whole.size(); offset += c.step) {
      auto next = service->sort_last_search(SortRequestDto{c.resort, c.step, {}, offset});
      ASSERT_TRUE(next) << next.error();
      Keys rows = keys_of(*next);
      paged.insert(paged.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(paged, whole_resorted);
  }
}

// A rating written into the live index between two pages of a re-sort by
// rating: the pages after it are cut from the order as it is now, not from
// the one kept before the write.
TEST_F(FirstPageOnTheIndex, RatingWrittenBetweenResortPagesIsSeenByTheNextPage) {
  const SortDto by_name{"filename", "asc"};
  const SortDto by_rating{"rating", "desc"};
  (void)whole_search(*service, "wav", by_name, 1);
  Keys paged;
  for (std::uint32_t offset : {0u, 50u}) {
    auto r = service->sort_last_search(SortRequestDto{by_rating, 50, {}, offset});
    ASSERT_TRUE(r) << r.error();
    Keys rows = keys_of(*r);
    paged.insert(paged.end(), rows.begin(), rows.end());
  }
  ASSERT_EQ(paged.size(), 100u);
  // The first sound of the re-sort drops to the bottom; the whole order moves.
  const FileKey top = paged.front();
  ASSERT_TRUE(search_index::patch_ratings(
      *state, {{search_index::FileKey{static_cast<std::int32_t>(top.library_id), top.file_id}, 0}}));
  LastSearchStore fresh_last;
  SearchService fresh(*index, catalogue, [] { return std::vector<std::uint32_t>{}; }, fresh_last);
  (void)whole_search(fresh, "wav", by_name, 1);
  const Keys now = resort(fresh, by_rating);
  ASSERT_EQ(now.size(), 600u);
  ASSERT_NE(std::find(now.begin() + 100, now.end(), top), now.end());
  Keys rest;
  for (std::uint32_t offset = 100; offset < 600; offset += 50) {
    auto r = service->sort_last_search(SortRequestDto{by_rating, 50, {}, offset});
    ASSERT_TRUE(r) << r.error();
    Keys rows = keys_of(*r);
    rest.insert(rest.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(rest, Keys(now.begin() + 100, now.end()));
}

// The index built again from a changed catalogue between two pages, under
// the same generation: the kept positions name other sounds now, so the next
// page is cut from the search run again, as a process searching afresh sees it.
TEST_F(FirstPageOnTheIndex, RebuildBetweenPagesIsSeenByTheNextPage) {
  const SortDto by_name{"filename", "asc"};
  (void)whole_search(*service, "wav", by_name, 1);
  auto first = service->sort_last_search(SortRequestDto{by_name, 50, {}, 0u});
  ASSERT_TRUE(first) << first.error();
  const std::uint64_t generation = index->generation();
  lib(1, "DELETE FROM lib.files WHERE id <= 120;");
  testing::DbIndexFeeder feeder(*db);
  ASSERT_TRUE(search_index::rebuild_all(feeder, *state));
  ASSERT_EQ(index->generation(), generation) << "a rebuild in place keeps the generation";
  LastSearchStore fresh_last;
  SearchService fresh(*index, catalogue, [] { return std::vector<std::uint32_t>{}; }, fresh_last);
  const Keys now = whole_search(fresh, "wav", by_name, 1);
  ASSERT_EQ(now.size(), 480u);
  auto next = service->sort_last_search(SortRequestDto{by_name, 50, {}, 50u});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(keys_of(*next), Keys(now.begin() + 50, now.begin() + 100));
}

TEST_F(FirstPageOnTheIndex, ContextAfterAFirstPageIsTheWholeResult) {
  const SortDto sort{"rating", "desc"};
  (void)whole_search(*service, "rain", sort, 1);
  const auto whole = service->last_search_context();
  ASSERT_TRUE(whole);
  ASSERT_TRUE(service->search_files(request("rain", sort, 10), std::nullopt, 2));
  const auto paged = service->last_search_context();
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->rows, whole->rows);
  EXPECT_EQ(paged->keys, whole->keys);
  EXPECT_EQ(paged->run_id, 2u);
  EXPECT_FALSE(paged->unordered_hits) << "ordered once looked at";
}

// Over the in-memory index, which counts its queries and lets the index
// change between a first page and its rest.
class FirstPageContext : public ::testing::Test {
 protected:
  void load(std::vector<testing::FakeSound> sounds) {
    index = std::make_unique<testing::FakeIndex>(sounds);
    for (const auto& s : sounds) catalogue.add(s);
    service = std::make_unique<SearchService>(*index, catalogue, [] { return std::vector<std::uint32_t>{}; }, last);
  }
  static std::vector<std::string> names(const SearchResponse& r) {
    std::vector<std::string> out;
    for (const auto& row : r.file_rows()) out.push_back(row.file_name);
    return out;
  }
  std::vector<std::string> page(const SortDto& sort, std::uint32_t offset, std::optional<std::uint32_t> limit) {
    auto r = service->sort_last_search(SortRequestDto{sort, limit, {}, offset});
    EXPECT_TRUE(r) << r.error();
    return r ? names(*r) : std::vector<std::string>{};
  }

  std::unique_ptr<testing::FakeIndex> index;
  testing::FakeCatalogue catalogue;
  LastSearchStore last;
  std::unique_ptr<SearchService> service;
};

TEST_F(FirstPageContext, KeepsTheCapAndNeverSearchesAgain) {
  std::vector<testing::FakeSound> many;
  for (int i = 0; i < 5200; ++i) many.push_back(testing::FakeSound{1, i + 1, fmt::format("s{:05}", i), 0, 0, {}});
  load(many);
  const SortDto sort{"filename", "desc"};
  auto first = service->search_files(request("s", sort, 200), std::nullopt, 1);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->file_rows().size(), 200u);
  EXPECT_EQ(first->file_rows().front().file_name, "s05199");
  const int queries = index->queries;
  auto rest = page(sort, 200, {});
  ASSERT_EQ(rest.size(), 4800u) << "the kept result stops at the cap";
  EXPECT_EQ(rest.front(), "s04999");
  EXPECT_EQ(rest.back(), "s00200");
  EXPECT_EQ(page({"filename", "asc"}, 0, 1), std::vector<std::string>{"s00200"}) << "re-sorts the kept rows only";
  EXPECT_EQ(index->queries, queries);
}

// Positions that name other sounds after the first page: the rest comes from
// the search run again, as for a re-sort.
TEST_F(FirstPageContext, AnIndexChangedAfterTheFirstPageIsSearchedAgain) {
  std::vector<testing::FakeSound> sounds;
  for (int i = 0; i < 6; ++i) sounds.push_back(testing::FakeSound{1, i + 1, fmt::format("rain {}", i), 0, 0, {}});
  load(sounds);
  const SortDto sort{"filename", "asc"};
  ASSERT_TRUE(service->search_files(request("rain", sort, 2), std::nullopt, 1));
  testing::FakeSound wind{1, 7, "wind", 0, 0, {}};
  catalogue.add(wind);
  index->rebuild_in_place({wind, sounds[5], sounds[4], sounds[3], sounds[2], sounds[1], sounds[0]});
  EXPECT_EQ(page(sort, 2, {}), (std::vector<std::string>{"rain 2", "rain 3", "rain 4", "rain 5"}));
  EXPECT_EQ(service->last_search_context()->rows.size(), 6u);
}

// An edit between the first page and its rest that moves a row across the
// page's end: the page stays as replied, and no row is repeated or lost.
TEST_F(FirstPageContext, AnEditBeforeTheRestNeitherRepeatsNorLosesARow) {
  std::vector<testing::FakeSound> sounds;
  for (int i = 0; i < 5; ++i) {
    sounds.push_back(testing::FakeSound{1, i + 1, fmt::format("s{}", i), static_cast<std::uint8_t>(5 - i), 0, {}});
  }
  load(sounds);
  const SortDto sort{"rating", "desc"};
  auto first = service->search_files(request("s", sort, 2), std::nullopt, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(names(*first), (std::vector<std::string>{"s0", "s1"}));
  sounds[4].rating = 9;  // same positions, a new rating
  index->rebuild_in_place(sounds);
  EXPECT_EQ(page(sort, 2, {}), (std::vector<std::string>{"s4", "s2", "s3"}));
  EXPECT_EQ(page(sort, 0, {}), (std::vector<std::string>{"s0", "s1", "s4", "s2", "s3"}));
}

// A page cut from the rows read ahead borrows them: a reply still being
// written when the window's next search drops those rows reads them whole,
// and once every page has had its rows they are let go with the last one.
TEST_F(FirstPageContext, ARepliesBorrowedRowsOutliveTheSearchThatReadThem) {
  std::vector<testing::FakeSound> sounds;
  for (int i = 0; i < 3000; ++i)
    sounds.push_back(testing::FakeSound{1, i + 1, fmt::format("s{:05}", i), 0, 0, {}});
  load(sounds);
  const SortDto by_name_desc{"filename", "desc"};
  ASSERT_TRUE(service->search_files(request("s", SortDto{"filename", "asc"}, std::nullopt),
                                    std::nullopt, 1));
  ASSERT_EQ(page(by_name_desc, 0, 200).size(), 200u);
  auto second = service->sort_last_search(SortRequestDto{by_name_desc, 1000, {}, 200});
  ASSERT_TRUE(second) << second.error();
  auto third = service->sort_last_search(SortRequestDto{by_name_desc, 1000, {}, 1200});
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->lender) << "cut from the rows read ahead";
  ASSERT_TRUE(service->search_files(request("s00", SortDto{"filename", "asc"}, std::nullopt),
                                    std::nullopt, 2));
  ASSERT_EQ(names(*second).size(), 1000u);
  EXPECT_EQ(names(*second).front(), "s02799");
  EXPECT_EQ(names(*third).back(), "s00800");
  second = {};
  third = {};

  ASSERT_TRUE(service->search_files(request("s", SortDto{"filename", "asc"}, std::nullopt),
                                    std::nullopt, 3));
  std::vector<std::string> pages;
  for (std::uint32_t offset = 0; offset < 3000; offset = offset == 0 ? 200 : offset + 1000) {
    auto rows = page(by_name_desc, offset, offset == 0 ? 200 : 1000);
    pages.insert(pages.end(), rows.begin(), rows.end());
  }
  ASSERT_EQ(pages.size(), 3000u);
  const auto context = service->last_search_context();
  ASSERT_TRUE(context && context->read_ahead);
  EXPECT_FALSE(context->read_ahead->rows) << "let go with the last page";
  EXPECT_EQ(page(by_name_desc, 1200, 1000).front(), "s01799") << "a page asked again is read again";
}

// The window's paged re-sort: a first page of 200 in the new order, then
// pages of 1,000 to the end. The result is sorted once for all of them (a
// sort per page ordered 16,000 rows for 5,000) and its rows are read twice,
// for the first page and, by the second, for every page after it; the pages
// together are the whole re-sort row for row, and whatever changes the
// result, the order or a row between two pages is seen by the next page.
TEST_F(FirstPageContext, PagedResortSortsOnceAndSeesChangesBetweenPages) {
  auto sounds_for = [](int n) {
    std::vector<testing::FakeSound> out;
    for (int i = 0; i < n; ++i) {
      const auto rating = static_cast<std::uint8_t>((i * 7) % 6);
      out.push_back(testing::FakeSound{1, i + 1, fmt::format("s{:05}", i), rating, 0, {}});
    }
    return out;
  };
  const SortDto by_name{"filename", "asc"};
  const SortDto by_rating{"rating", "desc"};
  // The whole re-sort as a process that never paged answers it.
  auto truth = [&](const std::string& text) {
    LastSearchStore fresh;
    SearchService other(*index, catalogue, [] { return std::vector<std::uint32_t>{}; }, fresh);
    EXPECT_TRUE(other.search_files(request(text, by_name, std::nullopt), std::nullopt, 1));
    auto r = other.sort_last_search(SortRequestDto{by_rating, {}, {}, {}});
    EXPECT_TRUE(r) << r.error();
    return r ? names(*r) : std::vector<std::string>{};
  };
  auto window_pages = [&](std::uint32_t from, std::uint32_t to) {
    std::vector<std::string> out;
    for (std::uint32_t offset = from; offset < to; offset = offset == 0 ? 200 : offset + 1000) {
      auto rows = page(by_rating, offset, offset == 0 ? 200 : 1000);
      out.insert(out.end(), rows.begin(), rows.end());
      if (rows.empty()) break;
    }
    return out;
  };

  std::uint64_t run = 1;
  load(sounds_for(5000));
  const std::vector<std::string> whole = truth("s");
  ASSERT_EQ(whole.size(), 5000u);
  ASSERT_TRUE(service->search_files(request("s", by_name, std::nullopt), std::nullopt, run++));
  index->rows_sorted = 0;
  const int fetched = catalogue.fetches;
  EXPECT_EQ(window_pages(0, 5000), whole);
  EXPECT_LE(index->rows_sorted, 5000u) << "the pages share one sort";
  EXPECT_EQ(catalogue.fetches - fetched, 2)
      << "the pages after the second are cut from what it read";
  EXPECT_EQ(page(by_rating, 1200, 1000),
            std::vector<std::string>(whole.begin() + 1200, whole.begin() + 2200))
      << "a page asked again is read again";

  struct Change {
    const char* name;
    std::function<void()> apply;
    std::string text;  // the search the pages belong to afterwards
  };
  const Change changes[] = {
      {"a rating written in place",
       [&] {
         index->rate_in_place(3000, 5);
         index->rate_in_place(7, 0);
       },
       "s"},
      {"rows rewritten in the catalogue",
       [&] {
         for (auto& [key, row] : catalogue.rows) {
           if (key.file_id % 10 == 0) row.file_name += "-renamed";
         }
       },
       "s"},
      {"a new search",
       [&] {
         ASSERT_TRUE(
             service->search_files(request("s01", by_name, std::nullopt), std::nullopt, run++));
       },
       "s01"},
      {"an index swapped in",
       [&] {
         auto v = sounds_for(5000);
         std::reverse(v.begin(), v.end());
         index->swap_in(v);
       },
       "s"},
      {"an index rebuilt in place",
       [&] {
         auto v = sounds_for(5000);
         std::rotate(v.begin(), v.begin() + 9, v.end());
         index->rebuild_in_place(v);
       },
       "s"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    load(sounds_for(5000));
    ASSERT_TRUE(service->search_files(request("s", by_name, std::nullopt), std::nullopt, run++));
    ASSERT_EQ(window_pages(0, 1200).size(), 1200u);
    change.apply();
    const std::vector<std::string> whole = truth(change.text);
    const std::size_t keys_before = catalogue.keys_fetched;
    const std::vector<std::string> rest = window_pages(1200, 5000);
    EXPECT_LE(catalogue.keys_fetched - keys_before, 3800u) << "each row read once, whatever the change";
    const std::vector<std::string> want(whole.begin() + std::min<std::size_t>(1200, whole.size()), whole.end());
    EXPECT_EQ(rest, want);
    EXPECT_EQ(page(by_rating, 0, 200),
              std::vector<std::string>(whole.begin(), whole.begin() + std::min<std::size_t>(200, whole.size())));
  }
}

}  // namespace
}  // namespace orvane::domain::search

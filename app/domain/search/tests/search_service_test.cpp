// The search body, its last search context, re-sorting and facet counts, over
// the in-memory index and catalogue.
#include <gtest/gtest.h>

#include <memory>

#include "base/logging.h"
#include "domain_search/search_service.h"
#include "domain_search_testing/fake_ports.h"

namespace orvane::domain::search {
namespace {

using testing::FakeCatalogue;
using testing::FakeIndex;
using testing::FakeSound;

// Ids count up from 1 across all libraries in list order, so a sound's index row is its id minus
// 1. Several tests below rely on this.
std::vector<FakeSound> sounds_named(std::vector<std::pair<std::uint32_t, std::string>> names) {
  std::vector<FakeSound> out;
  std::int64_t id = 1;
  for (auto& [lib, name] : names) out.push_back(FakeSound{lib, id++, name, 0, 0, {}});
  return out;
}

class SearchServiceTest : public ::testing::Test {
 protected:
  // Puts the same sounds into index and catalogue: the index finds rows, the catalogue supplies
  // the records shown for them. A test that wants the two to disagree changes one of them
  // afterwards.
  void load(std::vector<FakeSound> sounds) {
    index = std::make_unique<FakeIndex>(sounds);
    for (const auto& s : sounds) catalogue.add(s);
    // The callback reads `pending` at each call, so a test may set it after loading. The context
    // store is owned by the fixture and handed in.
    service = std::make_unique<SearchService>(*index, catalogue, [this] { return pending; }, last);
  }
  UiSearchRequestDto request(std::string text, std::optional<std::uint32_t> limit = {}) {
    UiSearchRequestDto r;
    r.query = std::move(text);
    r.limit = limit;
    return r;
  }
  static std::vector<std::string> names(const SearchResponse& r) {
    std::vector<std::string> out;
    for (const auto& row : r.file_rows()) out.push_back(row.file_name);
    return out;
  }
  std::vector<std::string> search(std::string text, std::optional<std::uint64_t> run_id,
                                  std::optional<std::uint32_t> limit = {}) {
    // The run id decides whether this search may replace the stored context, so tests choose it
    // with care. Only names are returned; tests that need ordinals or errors call the service
    // directly.
    auto r = service->search_files(request(std::move(text), limit), std::nullopt, run_id);
    EXPECT_TRUE(r) << r.error();
    return r ? names(*r) : std::vector<std::string>{};
  }
  std::vector<std::string> resort(std::string key, std::string dir = "asc") {
    // The empty fields leave out limit, trace id and offset, which asks for the whole stored
    // result in the new order.
    auto r = service->sort_last_search(SortRequestDto{{std::move(key), std::move(dir)}, {}, {}, {}});
    EXPECT_TRUE(r) << r.error();
    return r ? names(*r) : std::vector<std::string>{};
  }

  std::vector<std::uint32_t> pending;
  std::unique_ptr<FakeIndex> index;
  FakeCatalogue catalogue;
  LastSearchStore last;
  // Declared last so that it goes first on destruction, before the index, catalogue and store it
  // was built with.
  std::unique_ptr<SearchService> service;
};

using Names = std::vector<std::string>;

TEST_F(SearchServiceTest, LimitsAndOrdinals) {
  std::vector<FakeSound> many;
  // Names are padded to five digits, so name order equals number order and row i is sound i.
  for (int i = 0; i < 5200; ++i) many.push_back(FakeSound{1, i + 1, fmt::format("s{:05}", i), 0, 0, {}});
  load(many);
  // 5200 sounds match, but 5000 is the ceiling: it applies when no limit is given and also caps a
  // request for 20000. A limit of 0 is honoured as zero rows and does not mean unlimited.
  EXPECT_EQ(search("s", 1).size(), 5000u);
  EXPECT_EQ(search("s", 2, 20000).size(), 5000u);
  EXPECT_EQ(search("s", 3, 0).size(), 0u);
  // The text fits s00000 to s00009, ten sounds, of which the limit keeps two. They are the first
  // two rows of the index, so the second ordinal is 1.
  auto r = service->search_files(request("s0000", 2), std::nullopt, 4);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->file_rows().size(), 2u);
  EXPECT_EQ(r->ordinals[1], 1u);
  EXPECT_EQ(r->index_generation, 1u);
}

TEST_F(SearchServiceTest, EnsuredSound) {
  // In name order the rows read a, b, bb, c, d, e. With a limit of 3 a plain search therefore ends
  // at bb, which is the hit that gives way when d has to be included.
  load(sounds_named({{1, "a"}, {1, "b"}, {1, "c"}, {1, "d"}, {2, "bb"}, {3, "e"}}));
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> limit;
    EnsureIncludedDto ensure;
    std::optional<std::vector<std::uint32_t>> library_set;
    std::vector<std::uint32_t> pending;
    std::optional<std::vector<std::uint32_t>> library_ids;
    Names want;
    int queries;
  };
  // The ensured sound may break out of the request's own libraryIds, as e does with libraries {1},
  // but not out of the library set or past a pending deletion. The limit still counts it: a full
  // page loses its last hit, and limit 0 returns the ensured sound alone. With an empty population
  // the index is not queried, and an unknown sound then gives an empty reply, not an error.
  const Case cases[] = {
      {"limit 0 holds only it", "", 0, {1, 2, false}, {}, {}, {}, Names{"b"}, 1},
      {"already a hit", "", 3, {1, 2, false}, {}, {}, {}, Names{"a", "b", "bb"}, 1},
      {"full page drops the last", "", 3, {1, 4, false}, {}, {}, {}, Names{"a", "b", "d"}, 1},
      {"population empty skips the query", "", {}, {1, 3, true}, {}, {}, {}, Names{"c"}, 0},
      {"population empty, unknown sound", "", {}, {1, 99, true}, {}, {}, {}, Names{}, 0},
      {"outside libraryIds but in the set", "", {}, {3, 6, false}, std::vector<std::uint32_t>{1, 3},
       {}, std::vector<std::uint32_t>{1}, Names{"a", "b", "c", "d", "e"}, 1},
      {"outside the set", "", {}, {2, 5, false}, std::vector<std::uint32_t>{1}, {}, {},
       Names{"a", "b", "c", "d"}, 1},
      {"being deleted", "", {}, {2, 5, false}, {}, {2}, std::vector<std::uint32_t>{1},
       Names{"a", "b", "c", "d"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    catalogue.library_set = c.library_set;
    pending = c.pending;
    // The index lives through all cases and its counter keeps growing, so each case is measured by
    // the difference.
    int before = index->queries;
    UiSearchRequestDto req = request(c.text, c.limit);
    req.library_ids = c.library_ids;
    auto r = service->search_files(std::move(req), c.ensure, 1);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(names(*r), c.want);
    EXPECT_EQ(index->queries - before, c.queries);
  }
}

TEST_F(SearchServiceTest, ContextFollowsTheNewestRunId) {
  load(sounds_named({{1, "rain"}, {1, "wind"}, {1, "rainfall"}}));
  auto buffer = std::make_shared<std::string>();
  // The filter is opened to debug level so that the message about the ignored context reaches the
  // buffer whatever its level. Logging is reset right after the two searches, before the checks
  // that might end the test.
  logging::install_for_tests(*logging::LogFilter::parse("debug"), buffer, {});
  search("rain", 7);
  search("wind", 6);  // finishes later but is older
  logging::reset_for_tests();
  // Run 6 was answered, but its result was not stored, so re-sorting still works on the two rain
  // sounds of run 7.
  EXPECT_EQ(resort("filename"), (Names{"rain", "rainfall"}));
  EXPECT_NE(buffer->find("古い検索応答なので last_search_context を上書きしない"), std::string::npos);
  EXPECT_NE(buffer->find("run_id=6"), std::string::npos) << *buffer;
  EXPECT_NE(buffer->find("current=7"), std::string::npos);

  // An empty result is a result: run 10 is newer and replaces the context with no rows. Keeping
  // the older rows would make a re-sort bring back sounds the user no longer searches for.
  search("nothing matches", 10);
  EXPECT_EQ(resort("filename"), Names{});
  EXPECT_TRUE(service->last_search_context()->rows.empty());
}

// A search without a run id used to count as the largest id and so froze the
// context: every later numbered search was treated as older.
TEST_F(SearchServiceTest, SearchWithoutRunIdDoesNotFreezeTheContext) {
  load(sounds_named({{1, "rain"}, {1, "wind"}}));
  search("rain", std::nullopt);
  search("wind", 9);
  EXPECT_EQ(resort("filename"), Names{"wind"});
  // The opposite direction: a search without an id also replaces the context of a numbered one,
  // here run 9.
  search("rain", std::nullopt);
  EXPECT_EQ(resort("filename"), Names{"rain"});
}

TEST_F(SearchServiceTest, LibrarySetStopsTheSearchBeforeTheIndex) {
  load(sounds_named({{1, "rain"}}));
  // The catalogue now fails to say which libraries are allowed. Going on without the set would
  // search everything, so both the search and the facet counts return an error, and the query
  // counter shows that the index was not asked.
  catalogue.library_set = unexpected(std::string("library set not found"));
  auto r = service->search_files(request(""), std::nullopt, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), library_set_stop_text("library set not found"));
  EXPECT_NE(r.error().find("library set not found"), std::string::npos);
  EXPECT_EQ(index->queries, 0);
  EXPECT_FALSE(service->facet_counts(request("")));
}

TEST_F(SearchServiceTest, UnreadableLibraryLosesRowsButKeepsPositions) {
  load(sounds_named({{1, "a"}, {2, "b"}}));
  // The index still finds b, but its record cannot be read, so the reply lacks it without failing.
  // The context keeps both positions because it stores what the index found, not what could be
  // shown.
  catalogue.unreadable_libraries = {2};
  EXPECT_EQ(search("", 1), Names{"a"});
  EXPECT_EQ(service->last_search_context()->rows.size(), 2u);
}

// Each row of a reply carries its own index row as its ordinal, also when
// rows before it were dropped (a file gone, a library unreadable): an ordinal
// shifted onto its neighbour would make the window select the wrong sound.
TEST_F(SearchServiceTest, OrdinalsStayWithTheirRowsWhenRowsAreMissing) {
  load(sounds_named({{1, "a"}, {2, "b"}, {1, "c"}, {3, "d"}, {1, "e"}, {2, "f"}, {1, "g"}}));
  catalogue.unreadable_libraries = {2};
  // The sound is removed from the catalogue only, so the index still returns row 2 for it.
  // Together with library 2 this leaves gaps at rows 1, 2 and 5, and the replies must carry the
  // ordinals 0, 3, 4 and 6.
  catalogue.rows.erase(FileKey{1, 3});  // "c"
  // The lambda returns nothing, which the ASSERT macros require. The size check has to stop it
  // before the loop, which indexes both lists with the same i.
  auto check = [](const Result<SearchResponse, std::string>& r, const Names& want) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(names(*r), want);
    ASSERT_EQ(r->ordinals.size(), r->file_rows().size());
    // The fake index's row of a sound is its place in the list: id - 1.
    for (std::size_t i = 0; i < r->file_rows().size(); ++i)
      EXPECT_EQ(r->ordinals[i], r->file_rows()[i].id - 1) << i;
  };
  check(service->search_files(request(""), std::nullopt, 1), (Names{"a", "d", "e", "g"}));
  check(service->sort_last_search(SortRequestDto{{"filename", "desc"}, {}, {}, {}}), (Names{"g", "e", "d", "a"}));
}

TEST_F(SearchServiceTest, ResortStartsFromTheSearchOrderEachTime) {
  auto sounds = sounds_named({{1, "a"}, {1, "b"}, {1, "c"}});
  sounds[0].rating = 5;
  sounds[2].rating = 5;
  load(sounds);
  // Re-sorting without an earlier search is an empty success, not an error.
  EXPECT_EQ(resort("rating"), Names{});  // nothing searched yet
  search("", 1);
  // a and c both have rating 5 and b has 0. Equal ratings keep the order of the search in both
  // directions, so ascending is b, a, c and not the mirror image of descending, which would be b,
  // c, a.
  EXPECT_EQ(resort("rating", "desc"), (Names{"a", "c", "b"}));
  EXPECT_EQ(resort("rating", "asc"), (Names{"b", "a", "c"}));  // ties stay in name order
  EXPECT_EQ(resort("filename", "desc"), (Names{"c", "b", "a"}));
  // The stored rows still have the search's order after three re-sorts. If a re-sort wrote its
  // order back, ties in the next one would depend on what was clicked before.
  EXPECT_EQ(service->last_search_context()->rows, (std::vector<std::uint32_t>{0, 1, 2}));
}

// A first page searches once: the whole result is kept, and the rest is read
// from it in pages, in the search's order or in another.
TEST_F(SearchServiceTest, FirstPageKeepsTheWholeResultForItsPages) {
  std::vector<FakeSound> many;
  for (int i = 0; i < 300; ++i) many.push_back(FakeSound{1, i + 1, fmt::format("s{:03}", i), 0, 0, {}});
  load(many);
  // The reply is cut to 100 rows while the context keeps all 300, which is what lets later pages
  // come from memory.
  auto first = search("s", 1, 100);
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.back(), "s099");
  EXPECT_EQ(service->last_search_context()->rows.size(), 300u);
  // Taken after the first search, so any further query made by the pages below shows up as a
  // difference.
  const int queries = index->queries;
  auto page = [&](std::uint32_t offset, std::optional<std::uint32_t> limit, std::string dir = "asc") {
    auto r = service->sort_last_search(SortRequestDto{{"filename", std::move(dir)}, limit, {}, offset});
    EXPECT_TRUE(r) << r.error();
    return r ? names(*r) : Names{};
  };
  struct Case {
    const char* name;
    std::uint32_t offset;
    std::optional<std::uint32_t> limit;
    std::string dir;
    std::size_t size;
    std::string front;
  };
  // The offset counts in the requested order, not in the search's: offset 0 descending starts at
  // s299. A page that begins at the end of the 300 rows is empty but succeeds, so a reader can go
  // on until it gets nothing.
  const Case cases[] = {
      {"the next page", 100, 150, "asc", 150, "s100"},
      {"to the end without a limit", 250, {}, "asc", 50, "s250"},
      {"past the end", 300, 10, "asc", 0, ""},
      {"a page of another order", 0, 2, "desc", 2, "s299"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = page(c.offset, c.limit, c.dir);
    EXPECT_EQ(rows.size(), c.size);
    // Calling front() on an empty vector is undefined, and one case expects no rows.
    if (!rows.empty()) {
      EXPECT_EQ(rows.front(), c.front);
    }
  }
  EXPECT_EQ(index->queries, queries) << "pages never search again";
  // Without an offset the limit is only logged, as before.
  EXPECT_EQ(resort("filename").size(), 300u);
  // A whole search and an ensured sound keep what they reply.
  search("s", 2);
  EXPECT_EQ(service->last_search_context()->rows.size(), 300u);
  // Sound 250 is s249, which the text "s00" does not match; it is in the reply only because it was
  // asked for. Here the context keeps just the five rows replied, since the plain result of the
  // query would not contain it.
  auto ensured = service->search_files(request("s00", 5), EnsureIncludedDto{1, 250, false}, 3);
  ASSERT_TRUE(ensured);
  EXPECT_EQ(ensured->file_rows().size(), 5u);
  EXPECT_EQ(service->last_search_context()->rows.size(), 5u);
}

// After a swap the stored positions name other sounds (or none); re-sorting
// them used to answer an empty or wrong list as success.
TEST_F(SearchServiceTest, ResortAfterAnIndexChangeSearchesAgain) {
  auto first = sounds_named({{1, "rain a"}, {1, "rain b"}, {1, "wind"}});
  load(first);
  search("rain", 1);
  // The same sounds at other positions, plus a new one.
  FakeSound extra{1, 4, "zzz", 0, 0, {}};
  catalogue.add(extra);
  // The context holds rows 0 and 1 from the first search, but in the new order those are "wind"
  // and "zzz", while the rain sounds moved to 3 and 2. Sorting the stored rows would return the
  // wrong names, so the search for "rain" has to run again.
  index->swap_in({first[2], extra, first[1], first[0]});
  EXPECT_EQ(resort("filename", "desc"), (Names{"rain b", "rain a"}));
  // The repeated search also stores its result under the new generation, so the next re-sort need
  // not search again.
  EXPECT_EQ(service->last_search_context()->generation, 2u);

  FakeSound rain_c{1, 5, "rain c", 0, 0, {}};
  catalogue.add(rain_c);
  // A rebuild in place must be noticed just like a swap. "rain b" is gone and "rain c" is new, and
  // only a fresh search can find the latter.
  index->rebuild_in_place({rain_c, first[0]});
  EXPECT_EQ(resort("filename"), (Names{"rain a", "rain c"}));
}

TEST_F(SearchServiceTest, PoisonedGuardIsReported) {
  load(sounds_named({{1, "a"}}));
  index->poison_guard = true;
  auto r = service->search_files(request(""), std::nullopt, 1);
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(r.error().rfind("rebuild guard poisoned (read): ", 0), 0u);
}

TEST_F(SearchServiceTest, FacetsIgnoreTheirOwnFilter) {
  // With tags 7 and 8 both required, only the second sound passes, which makes library 2 the
  // single library hit although the request chose library 1. For tags the library choice applies
  // and the tag choice does not, so the first sound is counted under its tag 7.
  auto sounds = sounds_named({{1, "rain"}, {2, "rain"}, {2, "wind"}, {3, "rain"}});
  sounds[0].tags = {7};
  sounds[1].tags = {7, 8};
  sounds[3].tags = {8};
  load(sounds);
  pending = {3};
  UiSearchRequestDto req = request("rain");
  req.library_ids = std::vector<std::uint32_t>{1};
  req.tag_ids = std::vector<std::uint32_t>{7, 8};
  req.tag_mode = "AND";
  auto counts = service->facet_counts(std::move(req));
  ASSERT_TRUE(counts) << counts.error();
  // Libraries counted as if no library were chosen; library 3 is being deleted.
  EXPECT_EQ((*counts)["libraryHits"].dump(), R"({"2":1})");
  // Tags counted as if no tag were chosen, within library 1.
  EXPECT_EQ((*counts)["tagHits"].dump(), R"({"7":1})");
  EXPECT_EQ((*counts)["noSelection"], false);
  // Blank text with no filters succeeds with the flag set, so callers can tell that nothing was
  // selected from a selection without hits.
  auto none = service->facet_counts(request("  "));
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)["noSelection"], true);
  std::vector<std::string> keys;
  // Keys are collected by iterating because their order is checked too, not only their presence.
  for (auto it = none->begin(); it != none->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"libraryHits", "dirHits", "tagHits", "noSelection",
                                            "indexGeneration", kTotalMsKey}));
}

TEST(SortRequest, ReadsObjectOrArray) {
  // Both levels may be written as an object or as an array by position. The array form of the
  // request is sort, limit, trace id, and null skips a place; a fourth element is refused. The
  // sort itself is required in either form, and a negative offset is an error and is not clamped
  // to 0.
  auto obj = sort_request_from_value(Json::parse(R"({"sort":["title","desc"],"limit":1})"));
  ASSERT_TRUE(obj) << obj.error();
  EXPECT_EQ(obj->sort.key, "title");
  EXPECT_EQ(obj->limit, 1u);
  auto arr = sort_request_from_value(Json::parse(R"([{"key":"rating","direction":"asc"},null,"t1"])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->trace_id, std::optional<std::string>("t1"));
  EXPECT_FALSE(sort_request_from_value(Json::parse(R"([{"key":"a","direction":"b"},1,"t",4])")));
  EXPECT_FALSE(sort_request_from_value(Json::parse(R"({"limit":1})")));
  auto paged = sort_request_from_value(Json::parse(R"({"sort":["title","asc"],"limit":5,"offset":200})"));
  ASSERT_TRUE(paged) << paged.error();
  EXPECT_EQ(paged->offset, 200u);
  EXPECT_FALSE(obj->offset);
  EXPECT_FALSE(sort_request_from_value(Json::parse(R"({"sort":["title","asc"],"offset":-1})")));
}

TEST(TraceId, RecordedOnlyWhenShortAndPlain) {
  // Letters, digits, '_' and '-' pass, up to 32 characters: 32 is accepted and 33 is not. An empty
  // id is refused like a missing one, so a recorded id has at least one character.
  EXPECT_TRUE(is_recordable_trace_id(std::string("abc_DEF-123")));
  EXPECT_TRUE(is_recordable_trace_id(std::string(32, 'a')));
  EXPECT_FALSE(is_recordable_trace_id(std::string(33, 'a')));
  EXPECT_FALSE(is_recordable_trace_id(std::string("a.b")));
  EXPECT_FALSE(is_recordable_trace_id(std::string("")));
  EXPECT_FALSE(is_recordable_trace_id(std::nullopt));
}

}  // namespace
}  // namespace orvane::domain::search

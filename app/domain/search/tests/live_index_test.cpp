// The search service on the real index and catalogue: search, re-sort across a
// swap, facets, smart conditions and scopes.
#include <gtest/gtest.h>

#include <set>

#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/query_scope.h"
#include "domain_search/search_service.h"
#include "domain_search/smart_evaluation.h"
#include "domain_search/smart_members.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"

namespace orvane::domain::search {
namespace {

using testing::CatalogueTest;
using testing::DbIndexFeeder;
using Names = std::vector<std::string>;

// Four sounds in two libraries, indexed by the real index from the test database. Tests change the
// catalogue through lib() and add_file(), but the index keeps its old content until rebuild() or a
// swap, and several tests rely on that gap.
class LiveSearch : public CatalogueTest {
 protected:
  LiveSearch() {
    add_library(1, "/data/one");
    add_library(2, "/data/two");
    // The last two arguments name extra columns and give their values: this sound has 5000 ms and
    // rating 2.
    add_file(1, 1, "Rain/rain heavy.wav", ", duration_ms, rating", ", 5000, 2");
    add_file(1, 2, "Rain/rain light.wav", ", duration_ms, rating", ", 500, 5");
    add_file(1, 3, "Wind/wind.wav", ", duration_ms, rating", ", 2000, 1");
    add_file(2, 4, "rain on roof.wav", ", duration_ms, rating", ", 9000, 0");
    rebuild();
  }
  // The order matters: the index is built on the state and the service on the index. All three are
  // replaced, so leases, row positions and directory ids from before the call don't carry over,
  // while the catalogue and the last-search store are kept.
  void rebuild() {
    state = DbIndexFeeder(*db).build();
    index = std::make_unique<LiveIndex>(*state);
    service = std::make_unique<SearchService>(*index, catalogue, [] { return std::vector<std::uint32_t>{}; }, last);
  }
  UiSearchRequestDto request(std::string text, std::string sort_key = "filename", std::string dir = "asc") {
    UiSearchRequestDto r;
    r.query = std::move(text);
    r.sort = SortDto{std::move(sort_key), std::move(dir)};
    return r;
  }
  static Names names(const SearchResponse& r) {
    Names out;
    for (const auto& f : r.file_rows()) out.push_back(f.file_name);
    return out;
  }

  // Members are destroyed in reverse order, so the service goes before the index it uses, and the
  // index before its state. Keep the declarations in this order.
  DbCatalogue catalogue{*db};
  LastSearchStore last;
  std::unique_ptr<search_index::SearchIndexState> state;
  std::unique_ptr<LiveIndex> index;
  std::unique_ptr<SearchService> service;
};

TEST_F(LiveSearch, SearchesTextAndFetchesRows) {
  auto r = service->search_files(request("rain", "rating", "desc"), std::nullopt, 1);
  ASSERT_TRUE(r) << r.error();
  // Ratings 5, 2 and 0, highest first.
  EXPECT_EQ(names(*r), (Names{"rain light.wav", "rain heavy.wav", "rain on roof.wav"}));
  EXPECT_EQ(library_file_path(r->file_rows()[2].root, r->file_rows()[2].relative_path),
            "/data/two/rain on roof.wav");
  // File 4 of library 2 has no "wind" in its name or path, so it is in the result only because the
  // request insists on it.
  auto ensured = service->search_files(request("wind"), EnsureIncludedDto{2, 4, false}, 2);
  ASSERT_TRUE(ensured);
  EXPECT_EQ(names(*ensured), (Names{"rain on roof.wav", "wind.wav"}));
}

TEST_F(LiveSearch, ResortAfterASwapSearchesTheNewIndex) {
  ASSERT_TRUE(service->search_files(request("rain"), std::nullopt, 1));
  // The catalogue changes and a rebuilt index is swapped in: positions move.
  core("SELECT 1");
  // Removes "rain heavy.wav", which the first search found, and adds a rain sound that search
  // could not have seen.
  lib(1, "DELETE FROM lib.files WHERE id = 1");
  add_file(1, 9, "Rain/rain a.wav", ", duration_ms", ", 100");
  DbIndexFeeder feeder(*db);
  auto fresh = feeder.build();
  // Moves the new content into the same state object, so the existing index and service go on with
  // it. Calling rebuild() here would make a new service and miss the case under test.
  ASSERT_TRUE(search_index::replace_with(*state, std::move(*fresh)));
  auto sorted = service->sort_last_search({{"filename", "asc"}, {}, {}, {}});
  ASSERT_TRUE(sorted) << sorted.error();
  // The new "rain a.wav" appears and the deleted sound is gone, which re-sorting the first
  // search's positions could not give: the query itself ran again.
  EXPECT_EQ(names(*sorted), (Names{"rain a.wav", "rain light.wav", "rain on roof.wav"}));
  EXPECT_EQ(sorted->index_generation, index->generation());
}

TEST_F(LiveSearch, FacetsAndFolderIndexCommands) {
  UiSearchRequestDto req = request("rain");
  req.library_ids = std::vector<std::uint32_t>{2};
  auto counts = service->facet_counts(std::move(req));
  ASSERT_TRUE(counts) << counts.error();
  // Library 1 still reports its two rain sounds although the request is limited to library 2: the
  // count per library is taken without the library filter.
  EXPECT_EQ((*counts)["libraryHits"]["1"], 2);
  EXPECT_EQ((*counts)["libraryHits"]["2"], 1);
  EXPECT_TRUE(index->clear_folder_index());
  EXPECT_TRUE(index->rebuild_folder_index());
}

TEST_F(LiveSearch, SmartConditionsReachTheIndex) {
  // Both conditions must hold. A duration of at least 2000 ms keeps files 1, 3 and 4 (5000, 2000
  // and 9000); a rating below 2 then drops file 1, whose rating is exactly 2. File 3 sits on the
  // duration limit and must stay.
  auto outcome = run_smart_query(
      *index, catalogue,
      R"({"version":2,"query":"","libraryIds":[1,2],"conditions":[{"field":"duration","operator":"gte","value":{"type":"number","value":2000}},{"field":"rating","operator":"lt","value":{"type":"number","value":2}}]})",
      false, 0);
  auto* run = std::get_if<SmartQueryRun>(&outcome);
  ASSERT_NE(run, nullptr);
  std::vector<FileKey> keys;
  auto lease = index->read_lease();
  ASSERT_TRUE(lease);
  // Hits are row positions, which mean something only in this index, so they are turned into
  // library and file ids under a lease before comparing.
  std::vector<std::uint32_t> rows(run->hits.begin(), run->hits.end());
  auto found = index->keys_for_rows(**lease, rows);
  ASSERT_TRUE(found);
  for (const auto& k : *found) keys.push_back(*k);
  // Positions follow the index's own order, so the keys are sorted to compare with a fixed list.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<FileKey>{{1, 3}, {2, 4}}));
}

// Each operator at its boundary: lte compiled as lt, neq as eq or a reversed
// range let through would each change a row here.
TEST_F(LiveSearch, EveryNumberOperatorAtItsBoundary) {
  add_file(2, 5, "a.wav", ", duration_ms", ", 999");
  add_file(2, 6, "b.wav", ", duration_ms", ", 1000");
  add_file(2, 7, "c.wav", ", duration_ms", ", 1001");
  rebuild();  // library 2 also holds file 4, of 9000 ms
  // Runs one duration condition over library 2 and returns the matching file ids. The operator
  // goes between quotes, but the value is inserted as raw JSON because its shape changes with the
  // operator: a number, a list or a range.
  auto durations_of = [&](const std::string& op, const std::string& value) {
    const std::string rule = R"({"version":2,"query":"","libraryIds":[2],"conditions":[{"field":"duration","operator":")" +
                             op + R"(","value":)" + value + "}]}";
    auto outcome = run_smart_query(*index, catalogue, rule, false, 0);
    std::set<std::int64_t> files;
    auto* run = std::get_if<SmartQueryRun>(&outcome);
    EXPECT_NE(run, nullptr) << rule;
    // An unreadable rule has already failed the expectation above; the empty set also differs from
    // every case's wanted set, as none of them is empty.
    if (!run) return files;
    auto lease = index->read_lease();
    std::vector<std::uint32_t> rows(run->hits.begin(), run->hits.end());
    auto found = index->keys_for_rows(**lease, rows);
    EXPECT_TRUE(found);
    for (const auto& k : *found) files.insert(k->file_id);
    return files;
  };
  const std::string n1000 = R"({"type":"number","value":1000})";
  // Leaves out 1000 on purpose: a list taken for a range from 999 to 1001 would wrongly match file
  // 6.
  const std::string edges = R"({"type":"numberList","value":[999,1001]})";
  struct Case {
    const char* op;
    std::string value;
    std::set<std::int64_t> want;  // file ids: 5 = 999 ms, 6 = 1000, 7 = 1001, 4 = 9000
  };
  // Each wanted set is drawn from files 4 to 7, so an operator and its opposite split the four: eq
  // gives 6 and neq gives 4, 5 and 7. The range from 1000 to 1000 still finds file 6, since both
  // ends count.
  const Case cases[] = {
      {"eq", n1000, {6}},
      {"neq", n1000, {4, 5, 7}},
      {"lt", n1000, {5}},
      {"lte", n1000, {5, 6}},
      {"gt", n1000, {4, 7}},
      {"gte", n1000, {4, 6, 7}},
      {"between", R"({"type":"numberRange","min":999,"max":1001})", {5, 6, 7}},
      {"between", R"({"type":"numberRange","min":1000,"max":1000})", {6}},
      {"in", edges, {5, 7}},
      {"notIn", edges, {4, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.value);
    EXPECT_EQ(durations_of(c.op, c.value), c.want);
  }
  // A range with its ends the wrong way round is refused, never read as empty or everything.
  auto reversed = run_smart_query(
      *index, catalogue,
      R"({"version":2,"query":"","libraryIds":[2],"conditions":[{"field":"duration","operator":"between","value":{"type":"numberRange","min":1001,"max":999}}]})",
      false, 0);
  // A run with no hits would not do here: the outcome must be the broken kind, so that a caller
  // can tell a bad rule from one that matches nothing.
  EXPECT_EQ(std::get_if<SmartQueryRun>(&reversed), nullptr);
  EXPECT_NE(std::get_if<SmartQueryBroken>(&reversed), nullptr);
}

// Directory ids are the index's own and change when it is rebuilt; a stored
// rule scoped by id used to drift to whatever folder got that id next.
TEST_F(LiveSearch, PinnedFolderScopeSurvivesARebuild) {
  std::uint32_t rain_dir = 0;
  {
    // The inner block ends this lease before rebuild() replaces the index it was taken from; only
    // the plain id leaves the block.
    auto lease = index->read_lease();
    ASSERT_TRUE(lease);
    rain_dir = index->dir_id_for_path(**lease, 1, "Rain")->value();
  }
  std::string rule = R"({"version":2,"query":"","scopeDirIds":[)" + std::to_string(rain_dir) + "]}";
  // Pinning adds the folder's library uuid and path to the rule. Neither depends on how the index
  // numbers its directories, so they can find the folder again after a rebuild.
  auto pinned = pin_scope_dirs(rule, *index, catalogue);
  ASSERT_TRUE(pinned) << pinned.error();
  EXPECT_NE(pinned->find(R"("scopeDirRefs":[{"libraryUuid":")" + testing::lib_uuid(1) + R"(","path":"Rain"}])"),
            std::string::npos)
      << *pinned;
  // The catalogue changes so that the folders are met in another order, and
  // the index is rebuilt.
  lib(1, "DELETE FROM lib.files WHERE id IN (1, 2)");
  // The same folder gets the same file names under new ids, so a result naming file 1 or 2 could
  // only come from the old content.
  add_file(1, 30, "Rain/rain heavy.wav");
  add_file(1, 31, "Rain/rain light.wav");
  rebuild();
  auto outcome = run_smart_query(*index, catalogue, *pinned, false, 0);
  auto* run = std::get_if<SmartQueryRun>(&outcome);
  ASSERT_NE(run, nullptr);
  auto lease = index->read_lease();
  std::vector<std::uint32_t> rows(run->hits.begin(), run->hits.end());
  auto keys = index->keys_for_rows(**lease, rows);
  ASSERT_TRUE(keys);
  std::vector<FileKey> got;
  for (const auto& k : *keys) got.push_back(*k);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<FileKey>{{1, 30}, {1, 31}}));
  // The same rule without the names now means another folder.
  auto drifted = run_smart_query(*index, catalogue, rule, false, 0);
  ASSERT_TRUE(std::holds_alternative<SmartQueryRun>(drifted));
  // The old number still belongs to some folder, so the unpinned rule runs without complaint and
  // merely selects other sounds. Both sets of hits come from the rebuilt index, so their positions
  // can be compared directly.
  EXPECT_NE(std::get<SmartQueryRun>(drifted).hits, run->hits);
}

// The one evaluation of a smart collection: a rule that names a tag,
// library, organizing folder or folder that no longer exists selects no
// sound (a gone tag would otherwise select every sound), nor does one that
// cannot be read.
TEST_F(LiveSearch, ASmartRuleThatNamesSomethingGoneSelectsNothing) {
  using Kind = SmartOutcomeKind;
  const std::string one = testing::lib_uuid(1);
  struct Case {
    const char* what;
    std::string rule;
    Kind kind;
    // Checked for the failed kinds too: a caller that looks only at the rows must get no sounds
    // from a rule that has lost a reference.
    std::uint64_t rows;
  };
  // The first two cases show that intact rules do select: "rain" matches files 1, 2 and 4, and the
  // Rain folder of library 1 holds files 1 and 2. RefsBroken marks a readable rule that names
  // something gone, Broken one that cannot be read.
  const Case cases[] = {
      {"every reference there", R"({"version":2,"query":"rain"})", Kind::Rows, 3},
      {"a named folder there", R"({"version":2,"query":"","scopeDirRefs":[{"libraryUuid":")" + one + R"(","path":"Rain"}]})",
       Kind::Rows, 2},
      {"a tag gone", R"({"version":2,"query":"","tagIds":[77]})", Kind::RefsBroken, 0},
      {"a library gone", R"({"version":2,"query":"","libraryIds":[9]})", Kind::RefsBroken, 0},
      {"an organizing folder gone", R"({"version":2,"query":"","scopeFolderIds":[42]})", Kind::RefsBroken, 0},
      {"a folder id gone", R"({"version":2,"query":"","scopeDirIds":[9999]})", Kind::RefsBroken, 0},
      {"a named folder gone", R"({"version":2,"query":"","scopeDirRefs":[{"libraryUuid":")" + one + R"(","path":"Gone"}]})",
       Kind::RefsBroken, 0},
      {"the named folder's library gone",
       R"({"version":2,"query":"","scopeDirRefs":[{"libraryUuid":"0a1b2c3d-0000-4000-8000-0000000000ff","path":"Rain"}]})",
       Kind::RefsBroken, 0},
      {"unreadable", "not json", Kind::Broken, 0},
  };
  SmartDeps deps{*db, *index, catalogue, [] { return std::int64_t{0}; }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = evaluate_smart_rule(deps, c.rule);
    // A broken rule is an ordinary outcome with its own kind, not an error, so even "not json"
    // must pass this check.
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->kind, c.kind);
    EXPECT_EQ(outcome->rows.cardinality(), c.rows);
  }
  // An unknown collection id is likewise an outcome, NotFound, and not an error.
  auto unknown = evaluate_smart_members(deps, "no-such-collection");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->kind, Kind::NotFound);
}

TEST_F(LiveSearch, ScopesOnTheRealIndex) {
  UnionCache cache;
  ScopeDeps deps{*db, *index, catalogue, cache, nullptr, [] { return std::vector<std::uint32_t>{}; }, 1,
                 [] { return std::int64_t{0}; }};
  // The folder is named by library uuid and path, so no directory id is needed. Files 1 and 2 lie
  // in it; "rain on roof.wav" belongs to library 2 and stays out despite its name.
  auto rows = resolve_mcp_scope(deps, {{QueryScope::Kind::LibraryDir, testing::lib_uuid(1), "Rain"}});
  ASSERT_TRUE(rows) << rows.error();
  // The result has two layers, an error or an optional set of rows; both are checked before the
  // double dereference below.
  ASSERT_TRUE(rows->has_value());
  EXPECT_EQ((*rows)->cardinality(), 2u);
}

}  // namespace
}  // namespace orvane::domain::search

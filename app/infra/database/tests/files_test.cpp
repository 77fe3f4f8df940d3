/*
 * Runs the catalogue queries against real databases, each fixture test on a new temporary data
 * folder. Most tests take the same path: open the databases, register a library in core.db where
 * the call finds it by id, write file rows into that library's own database, then call one query
 * and compare what comes back. Calls that take a uuid work without the core.db row. Bad input is
 * covered beside the plain cases: unknown ids, values outside 32 bits, cancellation and a failure
 * halfway through. The last test is pure selection logic and opens no database.
 */
#include <gtest/gtest.h>

#include <set>

#include "database/files.h"
#include "fixture.h"

namespace orvane::infra::database {
namespace {

using testing::add_library;
using testing::core_exec;
using testing::core_i64;
using testing::lib_exec;
using testing::lib_uuid;
using Files = testing::DbTest;

// Builds one multi-row INSERT from id and path pairs; the other columns are fixed, so tests can
// expect size 10 and modified time 20. Paths go into the SQL unescaped and must hold no single
// quote. An empty list would leave VALUES with nothing after it, which SQLite rejects, so callers
// must not pass one.
std::string insert_files(const std::vector<std::pair<int, std::string>>& rows) {
  std::string sql = "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
                    "modified_at, scanned_at) VALUES ";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sql += (i ? "," : "") + std::string("(") + std::to_string(rows[i].first) + ", '" + rows[i].second +
           "', 'n', 'wav', 10, 20, 0)";
  }
  return sql;
}

TEST_F(Files, FolderTreeFromRelativePaths) {
  auto db = testing::open_test_db(data_dir());
  add_library(db, 1, lib_uuid(1), "L");
  lib_exec(db, lib_uuid(1), insert_files({{1, "a.wav"}, {2, "Drums/kick.wav"}, {3, "Drums/Snare/s1.wav"},
                                          {4, "drums/x.wav"}, {5, "x//y/z.wav"}, {6, "/"},
                                          {7, "b\\c/d.wav"}}));
  auto tree = load_folder_tree(db, 1);
  ASSERT_TRUE(tree) << tree.error().display();
  // Seven files give four top folders: a.wav and "/" name none. The order is by byte, capitals
  // first: Drums, b\c, drums, x. Drums and drums stay apart because case counts.
  ASSERT_EQ(tree->size(), 4u);
  const auto& drums = (*tree)[0];
  EXPECT_EQ(drums.name, "Drums");
  // Only kick.wav lies directly in Drums; the deep count adds Snare/s1.wav.
  EXPECT_EQ(drums.file_count, 1u);
  EXPECT_EQ(drums.deep_file_count, 2u);
  ASSERT_EQ(drums.children.size(), 1u);
  EXPECT_EQ(drums.children[0].path, "Drums/Snare");
  EXPECT_EQ((*tree)[1].name, "b\\c") << "a backslash is part of the name";
  EXPECT_EQ((*tree)[2].name, "drums");
  // The doubled slash in x//y/z.wav makes no nameless folder between x and y.
  EXPECT_EQ((*tree)[3].children[0].path, "x/y");
  EXPECT_EQ(load_folder_tree(db, 42).error().display(), "library id 42 not found");
}

// The sample that tells a library's folder from another: a small catalogue
// whole, a large one spread from its first file to its last, each file once,
// also where deletions left gaps in the ids.
TEST_F(Files, ASampleIsTheWholeOfASmallCatalogueAndSpreadOverALargeOne) {
  auto db = testing::open_test_db(data_dir());
  struct Case {
    const char* name;
    std::vector<int> ids;
    // 0 stands for no exact size: the check below then only asks for at most 64.
    std::size_t expected;
  };
  auto ids_of = [](int from, int to, int step) {
    std::vector<int> v;
    for (int i = from; i <= to; i += step) v.push_back(i);
    return v;
  };
  // 40 ids, a hole up to 5000, then 101 more: a sample chosen by id distance may land in the hole,
  // so its exact size is left open.
  std::vector<int> gapped = ids_of(1, 40, 1);
  for (int id : ids_of(5000, 5100, 1)) gapped.push_back(id);
  const Case cases[] = {
      {"empty", {}, 0},
      {"fewer than the sample", ids_of(1, 20, 1), 20},
      {"exactly the sample", ids_of(3, 66, 1), 64},
      {"many", ids_of(1, 1000, 1), 64},
      {"sparse ids", ids_of(7, 70000, 97), 64},
      {"a dense run and a gap", gapped, 0},
  };
  int library = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++library;
    add_library(db, static_cast<std::uint32_t>(library), lib_uuid(library), c.name);
    std::vector<std::pair<int, std::string>> rows;
    for (int id : c.ids) rows.emplace_back(id, "f" + std::to_string(id) + ".wav");
    // SELECT 1 stands in for the insert when there are no rows; it still makes the library's
    // database, so the sample reads an empty catalogue.
    lib_exec(db, lib_uuid(library), rows.empty() ? std::string("SELECT 1") : insert_files(rows));
    auto sample = catalogue_sample(db, lib_uuid(library), 64);
    ASSERT_TRUE(sample) << sample.error().display();
    std::set<std::string> distinct;
    for (const auto& f : *sample) distinct.insert(f.relative_path);
    EXPECT_EQ(distinct.size(), sample->size()) << "each file once";
    if (c.expected) EXPECT_EQ(sample->size(), c.expected);
    else EXPECT_LE(sample->size(), 64u);
    if (c.ids.empty()) continue;
    EXPECT_EQ(sample->front().relative_path, "f" + std::to_string(c.ids.front()) + ".wav");
    if (c.ids.size() > 64) {
      // The last eighth of the ids is reached.
      const int late = c.ids.front() + (c.ids.back() - c.ids.front()) * 7 / 8;
      const auto& last = sample->back().relative_path;
      EXPECT_GE(std::stoi(last.substr(1)), late) << last;
    }
  }
}

TEST_F(Files, SizeAndTimeWithTheGeneration) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  lib_exec(db, uuid, insert_files({{1, "a.wav"}}));
  auto row = load_file_size_mtime(db, uuid, 1);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (std::tuple<std::int64_t, std::int64_t, std::int64_t>{10, 20, 0}));
  // A file id without a row is a success holding nullopt, not an error.
  EXPECT_EQ(*load_file_size_mtime(db, uuid, 2), std::nullopt);
}

TEST_F(Files, FileRowMapping) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  lib_exec(db, uuid, "PRAGMA lib.ignore_check_constraints = ON;"
                     "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                     "scanned_at, sample_rate, bit_depth, rating) VALUES "
                     "(4294967296, 'a', 'a', 'wav', -10, 5, 0, -1, 4294967296, 7)");
  auto mapped = db::with_library(db, uuid, [&](Connection& c) -> Result<LibraryFileRow, DbError> {
    auto stmt = c.prepare("SELECT " + std::string(kLibraryFileColumns) + " FROM lib.files f");
    (void)stmt->step();
    auto row = map_library_file_row(*stmt, 1, LibraryBrief{uuid, "L", "/r"});
    if (!row) return unexpected(DbError(row.error()));
    return *row;
  });
  ASSERT_TRUE(mapped) << mapped.error().display();
  // 4294967296 is 2^32, one past the largest 32-bit id. Out-of-range columns do not fail the row,
  // but they end differently: -1 as sample rate becomes 0, 2^32 as bit depth becomes nullopt, and
  // rating 7 is held to 5.
  EXPECT_EQ(mapped->id, 0u);
  EXPECT_EQ(mapped->size_bytes, 0u);
  EXPECT_EQ(mapped->sample_rate, std::optional<std::uint32_t>(0));
  EXPECT_EQ(mapped->bit_depth, std::nullopt);
  EXPECT_EQ(mapped->channels, std::nullopt);
  EXPECT_EQ(mapped->rating, 5);
  EXPECT_EQ(mapped->library_root, "/r");
}

// Scan coordinator stub: no scan is running, the epoch stays 0, and a test can choose the call at
// which cancellation starts.
class NoCancel : public ScanCoordinatorAccess {
 public:
  int cancel_after = -1;  // cancel from this call on
  int calls = 0;
  bool is_scanning(std::uint32_t) override { return false; }
  std::uint64_t scan_epoch(std::uint32_t) override { return 0; }
  bool cancel_requested(std::uint32_t) override {
    // A negative cancel_after stops the test before calls is counted. With 2, the first two calls
    // answer false and the third and later ones true; with 0, the first is already true.
    return cancel_after >= 0 && calls++ >= cancel_after;
  }
};

TEST_F(Files, UcsMetadataBecomesTagLinks) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  add_library(db, 1, uuid, "L");
  lib_exec(db, uuid, insert_files({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}, {7, "g"}}));
  lib_exec(db, uuid, "INSERT INTO lib.file_metadata VALUES "
                     "(1, 'ucs', 'AMBIENCE - FOREST'), (2, 'ucs', 'AMBIENCE - FOREST'), (3, 'ucs', 'n/a - x'),"
                     "(4, 'ucs', ' N/A'), (5, 'ucs', 'AMBIENCE'), (6, 'ucs', 'AMBIENCE - n/a'), (7, 'title', 'x')");
  NoCancel coordinator;
  auto out = apply_scan_ucs_autotag(db, 1, {1, 2, 3, 4, 6, 7}, coordinator);
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out->created_tags, 3u) << "UCS, AMBIENCE, FOREST once";
  EXPECT_EQ(out->tagged_files, 3u) << "1, 2 to FOREST; 6 to AMBIENCE; 5 not requested";
  // File 3 is passed over because its first part is n/a, file 4 because blanks and case do not
  // hide the N/A, and file 7 because it has no ucs entry.
  EXPECT_EQ(out->processed, 3u);
  // Repeating the pass adds neither tags nor links, yet the files still count as processed.
  auto again = apply_scan_ucs_autotag(db, 1, {1, 2, 6}, coordinator);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->created_tags, 0u);
  EXPECT_EQ(again->tagged_files, 0u);
  EXPECT_EQ(again->processed, 3u);

  NoCancel cancelled;
  cancelled.cancel_after = 0;
  // File 5 has a usable value and was not tagged above, so 0 processed comes from the
  // cancellation.
  auto none = apply_scan_ucs_autotag(db, 1, {5}, cancelled);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->processed, 0u);
  EXPECT_EQ(apply_scan_ucs_autotag(db, 9, {1}, coordinator).error().display(), "library id 9 not found");
}

TEST_F(Files, AFailedTagPassLeavesNoTagsOfTheCall) {
  auto db = testing::open_test_db(data_dir());
  auto uuid = lib_uuid(1);
  add_library(db, 1, uuid, "L");
  lib_exec(db, uuid, insert_files({{1, "a"}, {2, "b"}, {3, "c"}}));
  lib_exec(db, uuid, "INSERT INTO lib.file_metadata VALUES (1, 'ucs', 'A - B'), (2, 'ucs', 'C - D'), (3, 'ucs', 'E - F')");
  // RAISE(ABORT) undoes only the refused statement. Tags inserted earlier in the call disappear
  // only if the call rolls back its whole transaction, which the count of 0 checks.
  core_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON tags WHEN new.name = 'E' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  NoCancel coordinator;
  EXPECT_FALSE(apply_scan_ucs_autotag(db, 1, {1, 2, 3}, coordinator));
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM tags"), 0);
}

TEST_F(Files, PlayHistoryMostRecentFirst) {
  auto db = testing::open_test_db(data_dir());
  EXPECT_TRUE(load_history_played_keys(db)->empty());
  add_library(db, 1, lib_uuid(1), "L");
  add_library(db, 2, lib_uuid(2), "M");
  core_exec(db, "INSERT INTO history_entries (id, library_id, file_id, played_at) VALUES "
                "(1, 1, 10, 0), (2, 1, 20, 0), (3, 1, 10, 0), (4, 2, 10, 0)");
  auto keys = load_history_played_keys(db);
  ASSERT_TRUE(keys);
  using K = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // All times are equal, so the higher entry id counts as more recent. Entry 1 repeats the key of
  // entry 3 and is dropped; file 10 of library 2 is a key of its own.
  EXPECT_EQ(*keys, (K{{2, 10}, {1, 10}, {1, 20}}));
  core_exec(db, "INSERT INTO history_entries (id, library_id, file_id, played_at) VALUES (5, 1, 4294967296, 0)");
  // One file id beyond 32 bits fails the whole load instead of being left out.
  auto bad = load_history_played_keys(db);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().display().find("library_id / file_id が u32 範囲外です: 4294967296"), std::string::npos);
}

TEST(LibrarySets, SnapshotEntriesThatStillMatch) {
  // Entry a is kept because its last number, 2, equals the current one for that path; b has 3
  // against 9 and is dropped.
  auto picked = select_matching_set_entries({{"a", 1, 2}, {"b", 1, 3}}, true, {{"a", 2}, {"b", 9}});
  EXPECT_EQ(picked, (std::vector<SetSnapshotEntry>{{"a", 1, 2}}));
  EXPECT_TRUE(select_matching_set_entries({{"a", 1, 2}}, false, {}).empty());
}

}  // namespace
}  // namespace orvane::infra::database

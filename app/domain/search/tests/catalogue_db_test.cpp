// Result rows, the active library set and organising-folder scopes on a real catalogue.
#include "domain_search/catalogue_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "domain_search/json_text.h"
#include "domain_search/search_response.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::domain::search {
namespace {

using testing::CatalogueTest;
using testing::LogCapture;

// Reduces rows to (library, id) pairs, so one comparison checks which rows came back, how many and
// in what order.
std::vector<std::pair<std::int32_t, std::uint32_t>> keys_of(const std::vector<FileRow>& rows) {
  std::vector<std::pair<std::int32_t, std::uint32_t>> out;
  for (const auto& r : rows) out.emplace_back(r.library_id, r.id);
  return out;
}

TEST_F(CatalogueTest, RowsComeBackInKeyOrderOncePerFile) {
  add_library(1, "/data/one", "One");
  add_library(2);
  add_file(1, 5, "a/five.wav");
  add_file(1, 3, "three.wav");
  add_file(2, 7, "seven.wav");
  // Six keys cover the three ways one may yield no row of its own: {1, 5} is a repeat, {9, 1}
  // names an unknown library and {1, 404} an unknown file.
  std::vector<FileKey> keys = {{1, 5}, {2, 7}, {1, 3}, {1, 5}, {9, 1}, {1, 404}};
  auto rows = fetch_files_by_keys(*db, keys);
  ASSERT_TRUE(rows) << rows.error().display();
  using P = std::pair<std::int32_t, std::uint32_t>;
  // The order is that of the keys, not of ids or libraries: {1, 5} stands at its first place, its
  // repeat adds nothing, and {1, 3} follows the row of library 2.
  EXPECT_EQ(keys_of(*rows), (std::vector<P>{{1, 5}, {2, 7}, {1, 3}}));
  EXPECT_EQ((*rows)[0].display_name, "One");
  EXPECT_EQ(serialize_file_row((*rows)[0])["absolutePath"], "/data/one/a/five.wav");
  // An empty key list is a success with no rows, not an error.
  EXPECT_TRUE(fetch_files_by_keys(*db, {})->empty());
}

// SQLite integers have 64 bits while these fields hold 32, so values outside the range must be
// brought into it without failing the row.
TEST_F(CatalogueTest, NarrowsOptionalColumns) {
  add_library(1);
  // Two values that do not fit: -1 is below zero, and 5000000000 is above 4294967295, the largest
  // 32-bit unsigned number. The loop starts at sample 0, to show that a zero start still counts as
  // set.
  add_file(1, 1, "neg.wav", ", sample_rate, bit_depth, encoding, loop_start_sample, loop_end_sample",
           ", -1, 5000000000, 'IEEE_FLOAT', 0, 10");
  add_file(1, 2, "null.wav");
  auto rows = fetch_files_by_keys(*db, std::vector<FileKey>{{1, 1}, {1, 2}});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // A negative number becomes 0, but one too large becomes no value; were it cut to 32 bits,
  // 5000000000 would read as 705032704.
  EXPECT_EQ((*rows)[0].sample_rate, std::optional<std::uint32_t>(0));
  EXPECT_EQ((*rows)[0].bit_depth, std::nullopt);
  OrderedJson j = serialize_file_row((*rows)[0]);
  // Derived from the encoding text, here 'IEEE_FLOAT'; the page reply test below gets the same
  // answer from 'float'.
  EXPECT_EQ(j["isFloat"], true);
  EXPECT_EQ(j["hasLoop"], true);
  // A NULL column stays without a value, distinct from the 0 that a negative number gives.
  EXPECT_EQ((*rows)[1].sample_rate, std::nullopt);
}

TEST_F(CatalogueTest, MissingLibraryIsSkippedWithOneWarning) {
  add_library(1);
  add_library(2);
  add_file(1, 1, "a.wav");
  add_file(2, 1, "b.wav");
  remove_library_files(2);
  LogCapture log;
  // The key of the library without files comes first, so the skip must not end the read before
  // library 1 is reached.
  auto rows = fetch_files_by_keys(*db, std::vector<FileKey>{{2, 1}, {1, 1}});
  ASSERT_TRUE(rows);
  using P = std::pair<std::int32_t, std::uint32_t>;
  EXPECT_EQ(keys_of(*rows), (std::vector<P>{{1, 1}}));
  EXPECT_EQ(log.count("fetch_files_by_keys: library を skip"), 1u) << log.text();
}

// Rows of several libraries: each row still carries its own library's
// names and comes back at its key's place, and a library whose files are gone
// drops only its own rows.
TEST_F(CatalogueTest, RowsOfManyLibrariesKeepTheirPlacesAndLibraries) {
  // The file ids 1 to 3 are the same in every library, so a row matched by file id alone would
  // turn up with another library's name or root.
  for (int id = 1; id <= 4; ++id) {
    add_library(id, "/data/lib" + std::to_string(id), "Library " + std::to_string(id));
    for (std::int64_t file = 1; file <= 3; ++file) add_file(id, file, "f" + std::to_string(file) + ".wav");
  }
  remove_library_files(3);
  LogCapture log;
  // Nine keys leave six rows: {3, 1} and {3, 2} fall with library 3, and the second {1, 3} is a
  // repeat.
  const std::vector<FileKey> keys = {{4, 2}, {1, 3}, {3, 1}, {2, 1}, {4, 1}, {1, 1}, {3, 2}, {2, 3}, {1, 3}};
  auto rows = fetch_files_by_keys(*db, keys);
  ASSERT_TRUE(rows) << rows.error().display();
  using P = std::pair<std::int32_t, std::uint32_t>;
  EXPECT_EQ(keys_of(*rows), (std::vector<P>{{4, 2}, {1, 3}, {2, 1}, {4, 1}, {1, 1}, {2, 3}}));
  for (const FileRow& row : *rows) {
    EXPECT_EQ(row.display_name, "Library " + std::to_string(row.library_id));
    EXPECT_EQ(serialize_file_row(row)["absolutePath"],
              "/data/lib" + std::to_string(row.library_id) + "/f" + std::to_string(row.id) + ".wav");
  }
  // Two keys of library 3 were asked for, yet one warning is logged: it is per library, not per
  // key.
  EXPECT_EQ(log.count("fetch_files_by_keys: library を skip"), 1u) << log.text();
}

// More libraries than one run of the names' statement takes, one of the ids
// naming no library: each row keeps its own library's names and root, and
// only the keys of the unknown library are left out.
TEST_F(CatalogueTest, RowsOfMoreLibrariesThanOneNamesLookupKeepTheirNames) {
  for (int id = 1; id <= 11; ++id) {
    // Id 9 is left out of the catalogue but stays in the keys, so a lookup finds fewer names than
    // it asked for and must not pair them with ids by position.
    if (id == 9) continue;
    add_library(id, "/data/lib" + std::to_string(id), "Library " + std::to_string(id));
    for (std::int64_t file = 1; file <= 8; ++file) add_file(id, file, "f" + std::to_string(file) + ".wav");
  }
  std::vector<FileKey> keys;
  std::vector<std::pair<std::int32_t, std::uint32_t>> want;
  for (std::int64_t file = 8; file >= 1; --file) {
    // The libraries come in a mixed order and each file number visits them all, so neighbouring
    // keys belong to different libraries. The 88 keys yield 80 rows, as the 8 keys of library 9
    // name nothing.
    for (std::uint32_t library : {11u, 2u, 9u, 7u, 1u, 10u, 3u, 8u, 4u, 6u, 5u}) {
      keys.push_back({library, file});
      if (library != 9) want.emplace_back(library, static_cast<std::uint32_t>(file));
    }
  }
  auto rows = fetch_files_by_keys(*db, keys);
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_EQ(keys_of(*rows), want);
  for (const FileRow& row : *rows) {
    EXPECT_EQ(row.display_name, "Library " + std::to_string(row.library_id));
    EXPECT_EQ(row.root, "/data/lib" + std::to_string(row.library_id));
    EXPECT_EQ(row.uuid, testing::lib_uuid(row.library_id));
  }
}

// A long list reads its libraries side by side: every row still lands at
// its key's place with its own library's names, a library whose files are
// gone drops only its rows, and ids not in the catalogue leave no gap.
TEST_F(CatalogueTest, LongListsOfManyLibrariesKeepTheirPlacesAndLibraries) {
  for (int id = 1; id <= 5; ++id) {
    add_library(id, "/data/lib" + std::to_string(id), "Library " + std::to_string(id));
    // One recursive statement numbers the rows 1 to 700, in place of 700 separate inserts for each
    // library.
    lib(id,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
        "scanned_at) SELECT i, 'f' || i || '.wav', 'f' || i || '.wav', 'wav', 1, 1, 1 FROM n");
  }
  remove_library_files(4);
  std::vector<FileKey> keys;
  std::vector<std::pair<std::int32_t, std::uint32_t>> want;
  // The seed is fixed and the standard defines this generator's output, so every run asks for the
  // same keys and a failure can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    const auto library = static_cast<std::uint32_t>(1 + rng() % 5);
    const auto file = static_cast<std::int64_t>(1 + rng() % 720);  // some past the last id
    keys.push_back({library, file});
    // The key was just pushed, so the search ends one before the last element; otherwise it would
    // find itself and every key would count as seen.
    const bool seen = std::find(keys.begin(), keys.end() - 1, keys.back()) != keys.end() - 1;
    // A row is expected for the first sight of a key that names an existing file in a readable
    // library. Ids 701 to 720 and library 4 add nothing, and the later rows close up.
    if (library != 4 && file <= 700 && !seen) want.emplace_back(library, static_cast<std::uint32_t>(file));
  }
  LogCapture log;
  auto rows = fetch_files_by_keys(*db, keys);
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_EQ(keys_of(*rows), want);
  for (const FileRow& row : *rows) {
    EXPECT_EQ(row.display_name, "Library " + std::to_string(row.library_id));
    EXPECT_EQ(row.file_name, "f" + std::to_string(row.id) + ".wav");
    EXPECT_EQ(row.root, "/data/lib" + std::to_string(row.library_id));
  }
  EXPECT_EQ(log.count("fetch_files_by_keys: library を skip"), 1u) << log.text();
}

// One statement per library used to take every key; past SQLite's 32766
// parameters it failed and the whole library was dropped from the results.
TEST_F(CatalogueTest, LongKeyListsAreReadInChunks) {
  add_library(1);
  lib(1,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 33000) "
      "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
      "scanned_at) SELECT i, 'f' || i || '.wav', 'f' || i || '.wav', 'wav', 1, 1, 1 FROM n");
  std::vector<FileKey> keys;
  // Keys run from the highest id down, so rows returned in the table's order, or chunks joined in
  // the wrong order, would fail the checks on both ends.
  for (std::int64_t i = 33000; i >= 1; --i) keys.push_back({1, i});
  auto rows = fetch_files_by_keys(*db, keys);
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 33000u);
  EXPECT_EQ(rows->front().id, 33000u);
  EXPECT_EQ(rows->back().id, 1u);
}

// A page's reply from the catalogue, byte for byte: every column read lands
// in its own member, rows of two libraries keep the page's order, and a
// missing file leaves no gap and no stray row.
TEST_F(CatalogueTest, PageReplyFromTheCatalogueIsExact) {
  // One root has no trailing slash and the other has one; both absolute paths in the expected text
  // have a single slash between root and relative path.
  add_library(1, "/data/one", "One");
  add_library(2, "/data/two/", "Two");
  add_file(1, 8, "Rain/heavy \"rain\".wav",
           ", format_type, sample_rate, bit_depth, channels, bit_rate, duration_ms, loop_start_sample, "
           "loop_end_sample, analyzed_at, encoding, rating",
           ", 'wav', 48000, 24, 2, 2304000, 1500, 10, 900, 1700000000, 'float', 4");
  add_file(2, 3, "雨/ドア.flac");
  // The missing file sits between the two found ones, where a gap or a row taken from a neighbour
  // would show.
  auto rows = fetch_files_by_keys(*db, std::vector<FileKey>{{2, 3}, {1, 404}, {1, 8}});
  ASSERT_TRUE(rows) << rows.error().display();
  SearchResponse page;
  page.rows = std::move(*rows);
  // Ordinals pair with rows by position: 11 goes to the row of library 2 and 12 to that of library
  // 1. There are two, not three, because the missing key has no row.
  page.ordinals = {11, 12};
  page.sql_ms = 1.5;
  page.map_ms = 0.25;
  page.total_ms = 2.0;
  page.index_generation = 3;
  auto text = serialize_search_response(page);
  ASSERT_TRUE(text) << text.error();
  // The extension is the stored column, so "ドア.flac" shows "wav" as the fixture wrote it. For that
  // row the unset columns are null, while the rating is 0 and isFloat and hasLoop are false.
  EXPECT_EQ(*text,
            R"({"files":[)"
            R"({"id":3,"libraryId":2,"libraryName":"Two","relativePath":"雨/ドア.flac","fileName":"ドア.flac",)"
            R"("extension":"wav","absolutePath":"/data/two/雨/ドア.flac","sizeBytes":100,"modifiedAt":1000,)"
            R"("formatType":null,"sampleRate":null,"bitDepth":null,"isFloat":false,"channels":null,"bitRate":null,)"
            R"("durationMs":null,"loopStartSample":null,"loopEndSample":null,"hasLoop":false,"analyzedAt":null,)"
            R"("rating":0,"ordinal":11},)"
            R"({"id":8,"libraryId":1,"libraryName":"One","relativePath":"Rain/heavy \"rain\".wav",)"
            R"("fileName":"heavy \"rain\".wav","extension":"wav","absolutePath":"/data/one/Rain/heavy \"rain\".wav",)"
            R"("sizeBytes":100,"modifiedAt":1000,"formatType":"wav","sampleRate":48000,"bitDepth":24,"isFloat":true,)"
            R"("channels":2,"bitRate":2304000,"durationMs":1500,"loopStartSample":10,"loopEndSample":900,)"
            R"("hasLoop":true,"analyzedAt":1700000000,"rating":4,"ordinal":12}],)"
            R"("perf":{"sqlMs":1.5,"mapMs":0.25,"totalNativeMs":2.0},"indexGeneration":3})");
}

// What a result row shows of a library (its files, its names) written by
// its own connection, by another or in the core moves the libraries' mark;
// reading moves nothing, and a library whose files are gone cannot be marked.
TEST_F(CatalogueTest, TheRowsMarkMovesWithEveryWriteToWhatARowShows) {
  add_library(1);
  add_library(2);
  add_file(1, 1, "a.wav");
  add_file(2, 1, "b.wav");
  const std::vector<std::uint32_t> both = {1, 2};
  // An ASSERT returns without a value, which a lambda that yields a mark cannot do. A failed read
  // is therefore recorded by EXPECT and answered with a default mark.
  auto mark = [&] {
    auto m = rows_mark(*db, both);
    EXPECT_TRUE(m) << m.error().display();
    return m ? *m : CatalogueMark{};
  };
  // Taken before any read, so the fetch that follows proves that reading rows leaves the mark
  // where it was.
  CatalogueMark before = mark();
  ASSERT_TRUE(fetch_files_by_keys(*db, std::vector<FileKey>{{1, 1}, {2, 1}}));
  EXPECT_EQ(mark(), before) << "nothing written";
  struct Write {
    const char* name;
    std::function<void()> apply;
  };
  // The first two writes go through the fixture's own connection and the last two through
  // connections opened for the purpose, each pair covering a library's files and the core's row. A
  // mark that noticed one kind of connection alone would miss half of them.
  const Write writes[] = {
      {"a file through its library's connection",
       [&] { lib(2, "UPDATE lib.files SET file_name = 'c.wav' WHERE id = 1"); }},
      {"a library renamed",
       [&] { core("UPDATE libraries SET display_name = 'Two' WHERE id = 2"); }},
      {"a file through another connection",
       [&] {
         // This opens the library's database file directly, so the table is plain "files" here,
         // without the "lib." prefix used through the fixture's connection.
         auto other = infra::database::Connection::open(
             tmp.path() / "db_v5" / "libs" / testing::lib_uuid(1) / "meta.db",
             infra::database::OpenFlags::kNoCreate);
         ASSERT_TRUE(other) << other.error().display();
         ASSERT_TRUE(other->execute_batch("UPDATE files SET size_bytes = 5 WHERE id = 1"));
       }},
      {"a library's row written through another connection",
       [&] {
         auto other = infra::database::Connection::open(tmp.path() / "db_v5" / "core.db",
                                                        infra::database::OpenFlags::kNoCreate);
         ASSERT_TRUE(other) << other.error().display();
         ASSERT_TRUE(
             other->execute_batch("UPDATE libraries SET root_path = '/moved' WHERE id = 1"));
       }},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.name);
    write.apply();
    const CatalogueMark after = mark();
    EXPECT_NE(after, before);
    EXPECT_EQ(mark(), after) << "the same again until the next write";
    // Each write is compared with the state the previous one left, so a mark moved by an earlier
    // write cannot hide a later one that moved nothing.
    before = after;
  }
  remove_library_files(2);
  // One unreadable library is enough to fail the call for both; no mark is given for the remaining
  // one.
  EXPECT_FALSE(rows_mark(*db, both));
}

TEST_F(CatalogueTest, ActiveLibrarySetMembers) {
  add_library(1);
  add_library(2);
  add_library(3);
  auto none = library_set_member_ids(*db);
  ASSERT_TRUE(none);
  // With no active set configured the call succeeds and holds no list, which differs from a list
  // with no members.
  EXPECT_FALSE(none->has_value());
  // The members are inserted as 3 then 1, so the expected {1, 3} shows that ids come back in
  // ascending order.
  core("INSERT INTO library_sets (id, uuid, name, created_at) VALUES (4, 'set-a', 'A', 0);"
       "INSERT INTO library_set_members VALUES (4, 3), (4, 1);"
       "INSERT INTO app_config VALUES ('active_library_set_uuid', 'set-a');");
  auto some = library_set_member_ids(*db);
  ASSERT_TRUE(some);
  EXPECT_EQ(**some, (std::vector<std::uint32_t>{1, 3}));
  // The configuration still names 'set-a' after the set is deleted. That is an error, not the
  // answer for no active set.
  core("DELETE FROM library_sets");
  auto gone = library_set_member_ids(*db);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "library set not found");
}

TEST_F(CatalogueTest, OrganizingFolderSubtreeSurvivesACycle) {
  core("INSERT INTO organizing_folders (id, name, created_at, uuid) VALUES "
       "(1, 'top', 0, 'f1'), (2, 'mid', 0, 'f2'), (3, 'low', 0, 'f3');"
       "UPDATE organizing_folders SET parent_folder_id = 1 WHERE id = 2;"
       "UPDATE organizing_folders SET parent_folder_id = 2 WHERE id = 3;");
  add_library(4);
  add_library(5);
  add_library(6);
  // Library 4 hangs under 'low', library 5 under 'top', and library 6 under no folder. Then 'top'
  // is put below 'low', which closes the loop top, mid, low, top.
  core("UPDATE libraries SET parent_folder_id = 3 WHERE id = 4;"
       "UPDATE libraries SET parent_folder_id = 1 WHERE id = 5;"
       "PRAGMA foreign_keys = OFF; UPDATE organizing_folders SET parent_folder_id = 3 WHERE id = 1;"
       "PRAGMA foreign_keys = ON;");
  // Starting at 'mid', the walk goes down to 'low', from there to 'top' through the loop, and back
  // to 'mid', where it must stop. It thus gathers 4 from 'low' and 5 from 'top', but not 6.
  auto ids = organizing_folder_subtree(*db, "f2");
  ASSERT_TRUE(ids) << ids.error().display();
  std::vector<std::uint32_t> sorted = *ids;
  // Sorted because the order of the ids is not part of what is checked.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::uint32_t>{4, 5}));
  EXPECT_TRUE(organizing_folder_subtree(*db, "nope")->empty());
  auto by_id = organizing_folder_scope_ids(*db, 3);
  ASSERT_TRUE(by_id);
  ASSERT_TRUE(by_id->has_value());
  // An unknown numeric id gives no list at all, whereas an unknown uuid above gives an empty one.
  EXPECT_FALSE(organizing_folder_scope_ids(*db, 99)->has_value());
}

}  // namespace
}  // namespace orvane::domain::search

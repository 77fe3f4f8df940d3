/*
 * Checks each quick way of getting an index against the slow one, a full build from an in-memory
 * catalogue, which serves as the reference. The quick ways are composing saved per-library files,
 * merging their sort lists, reading the whole index's saved lists, and editing tags in a live
 * index. Most tests fill a catalogue, save into a temporary folder, change the catalogue or the
 * files, compose, and hold the result against a fresh build with expect_same. Rows are numbered
 * through the libraries in id order, so the row numbers written in the tests follow from the files
 * each catalogue was given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "builder_common.h"
#include "search_index/builder.h"
#include "search_index/index_files.h"
#include "search_index/sorted_lists.h"
#include "support/memory_catalogue.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::search_index {
namespace {

using orvane::testing::read_text;
using orvane::testing::TempDir;
using orvane::testing::write_text;
using testing::MemoryCatalogue;

// Library 1 takes rows 0 to 3, library 2 none, and library 3 rows 4 to 6. Many tests below write
// these row numbers out, so adding a file here shifts them.
void fill_three_libraries(MemoryCatalogue& cat) {
  cat.add_tag(1, "UCS", std::nullopt);
  cat.add_tag(2, "DOORS", 1);
  cat.add_tag(3, "Mood", std::nullopt, 1);
  cat.add_library(1, "uuid-1", "First");
  cat.add_library(2, "uuid-2", "Empty");
  cat.add_library(3, "uuid-3", "Third", "/mnt/Third");
  for (std::int64_t id : {3, 5, 8, 9}) {
    cat.libs[1].files.push_back(testing::make_file(id, "a/b/f" + std::to_string(id) + ".wav", id));
  }
  // Ids 5 and 9 are in library 1 too: a file id names a file only together with its library, and
  // code that looks up by id alone mixes the two up.
  for (std::int64_t id : {5, 9, 12}) {
    cat.libs[3].files.push_back(testing::make_file(id, "x/" + std::to_string(id) + ".wav", id * 3));
  }
  // The arguments are library, file id and tag id. File 5 of library 1 is row 1 and gets tags 2
  // and 3; file 12 of library 3 is row 6 and gets tag 1.
  cat.link(1, 5, 2);
  cat.link(1, 5, 3);
  cat.link(3, 12, 1);
}

// Builds from the catalogue as it stands at the call, so it has to be called after the changes it
// is to be compared with.
IndexData rebuilt(MemoryCatalogue& cat) {
  auto built = build_from_catalogue(cat);
  EXPECT_TRUE(built);
  return std::move(built->data);
}

// The tags of each tagged row, as a plain map that can be compared and printed. For
// fill_three_libraries it has two entries, rows 1 and 6.
std::map<std::uint32_t, std::vector<std::uint32_t>> links(const TagIndex& t) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> out;
  t.file_to_tags.for_each([&](std::uint32_t row, const std::vector<std::uint32_t>& tags) {
    // Rows with an empty tag list are left out, so a row whose last tag was taken off equals a row
    // that never had one.
    if (!tags.empty()) out[row] = tags;
  });
  return out;
}

// Compares part by part with EXPECT, so one run reports every part that differs and not just the
// first. A part that is not named here is not compared: a new field of the index needs its own
// line.
void expect_same(const IndexData& a, const IndexData& b) {
  EXPECT_EQ(a.column_store.row_count, b.column_store.row_count);
  EXPECT_EQ(a.column_store.file_id, b.column_store.file_id);
  EXPECT_EQ(a.column_store.library_id, b.column_store.library_id);
  EXPECT_EQ(a.column_store.dir_id, b.column_store.dir_id);
  EXPECT_EQ(a.column_store.rating, b.column_store.rating);
  EXPECT_EQ(a.column_store.duration_ms, b.column_store.duration_ms);
  EXPECT_EQ(a.text_cache.arena, b.text_cache.arena);
  EXPECT_EQ(a.text_cache.offsets, b.text_cache.offsets);
  EXPECT_EQ(a.text_cache.invalid_rows, b.text_cache.invalid_rows);
  EXPECT_EQ(a.trigram_index.trigrams, b.trigram_index.trigrams);
  EXPECT_EQ(a.trigram_index.ascii_rows, b.trigram_index.ascii_rows);
  EXPECT_EQ(a.sorted_lists.lists, b.sorted_lists.lists);
  EXPECT_EQ(a.sorted_lists.filename_position, b.sorted_lists.filename_position);
  EXPECT_EQ(links(a.tag_index), links(b.tag_index));
  EXPECT_EQ(a.tag_index.subtree_cache, b.tag_index.subtree_cache);
  // The scope tree is compared by its number of nodes only; a wrong node in a tree of the right
  // size does not show here.
  EXPECT_EQ(a.scope_index.nodes.size(), b.scope_index.nodes.size());
  EXPECT_EQ(a.folder_name_index.paths, b.folder_name_index.paths);
  EXPECT_EQ(a.library_names, b.library_names);
}

TEST(Rebuild, LaysLibrariesOutInIdOrder) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  IndexData d = rebuilt(cat);
  EXPECT_EQ(d.column_store.file_id, (std::vector<std::int64_t>{3, 5, 8, 9, 5, 9, 12}));
  // Row 4 is the first row of library 3, because library 2 has no files and so takes no row.
  EXPECT_EQ(d.column_store.library_id[4], 3);
  EXPECT_EQ(d.tag_index.tags.at(2).path, "UCS/DOORS");
  EXPECT_EQ(d.library_names.at(1), "first");
  ASSERT_TRUE(d.sorted_lists.list(SortKey::LibraryAsc)) << "the combined index has library lists";
}

TEST(Rebuild, TextsAndTrigramsEqualAddingEachRowAlone) {
  // Libraries of more rows than the build normalises in one block, with
  // upper case, non-ASCII and bytes that are no UTF-8 among them; the texts
  // are kept library by library and joined once, across a library without
  // files and one that cannot be read.
  MemoryCatalogue cat;
  cat.add_library(1, "uuid-1", "One");
  cat.add_library(2, "uuid-2", "Two");
  cat.add_library(3, "uuid-3", "Three");
  cat.add_library(4, "uuid-4", "Empty");
  cat.add_library(5, "uuid-5", "Gone");
  cat.add_library(6, "uuid-6", "Six");
  cat.missing.insert("uuid-5");
  const std::map<std::uint32_t, std::uint32_t> sizes = {{1, 2500}, {2, 1}, {3, 1100}, {4, 0}, {5, 40}, {6, 700}};
  // Ids run on through all libraries, those of library 5 included, though the build gives its
  // files no rows. File 3642, the first of library 6, therefore lands in row 3601: 2500 + 1 + 1100
  // rows come before it.
  std::int64_t id = 1;
  for (const auto& [lib, size] : sizes) {
    for (std::uint32_t k = 0; k < size; ++k, ++id) {
      auto f = testing::make_file(id, "d/F" + std::to_string(id) + ".wav", static_cast<std::uint32_t>(id));
      // The bytes 0xff and 0xfe occur in no valid UTF-8 text. No file gets both this title and the
      // long description below, as the first id divisible by 97 and 89 is 8633 and the ids end at
      // 4341.
      if (id % 97 == 0) f.title = "bad \xff\xfe TITLE";
      // 1500 upper-case letters and then one character of three bytes: long texts that are not
      // pure ASCII, spread over the rows.
      if (id % 89 == 0) f.description = std::string(1500, 'Q') + "雨";
      cat.libs[lib].files.push_back(std::move(f));
    }
  }
  IndexData d = rebuilt(cat);

  TextCache texts;
  TrigramIndex trigrams;
  // Counts only the rows the build lays out. It must not advance for the skipped library, or every
  // row of library 6 would be off by 40.
  std::uint32_t row = 0;
  for (const auto& [lib, size] : sizes) {
    if (lib == 5) continue;  // skipped by the build
    for (const CatalogueFile& f : cat.libs[lib].files) {
      // An absent text becomes an empty view, so it is added as an empty field and the row keeps
      // its six fields.
      auto view = [](const std::optional<std::string>& s) { return s ? std::string_view(*s) : std::string_view{}; };
      const RowFields fields = {f.file_name, view(f.title), view(f.artist), view(f.description),
                                view(f.genre), view(f.ucs)};
      texts.add_row_for_tests(row, fields);
      trigrams.add_row_for_tests(row, fields);
      ++row;
    }
  }
  EXPECT_EQ(d.text_cache.arena, texts.arena);
  EXPECT_EQ(d.text_cache.offsets, texts.offsets);
  EXPECT_EQ(d.text_cache.invalid_rows, texts.invalid_rows);
  // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both tables when they
  // differ.
  EXPECT_TRUE(d.trigram_index.trigrams == trigrams.trigrams);
  EXPECT_EQ(d.trigram_index.ascii_rows, trigrams.ascii_rows);
  EXPECT_EQ(d.trigram_index.all_rows, trigrams.all_rows);
}

// A rebuild frees a library's records once `normalised` is called: nothing
// of them may be read after it, and it is called for a library of no files too.
TEST(Rebuild, RecordsAreNotReadOnceTheirTextsAreNormalised) {
  LibraryRecords records;
  for (std::int64_t id = 1; id <= 3000; ++id) {
    auto f = testing::make_file(id, "d/Door" + std::to_string(id) + ".wav", static_cast<std::uint32_t>(id));
    f.description = "Heavy door slam " + std::to_string(id % 7);
    records.files.push_back(std::move(f));
  }
  // Indexes one library's records the way a build does: rows first, then texts and trigrams, then
  // the join of the pieces. With `spoil` the records are overwritten at the moment a rebuild would
  // free them, so a later read of them changes the arena, the offsets or the trigrams.
  auto index = [](LibraryRecords& from, bool spoil) {
    IndexData d;
    std::vector<ScopeRow> rows;
    TextRows texts;
    append_library_rows(from, 1, d, rows, texts);
    TextPieces pieces;
    int calls = 0;
    index_texts(d, texts, &pieces, [&] {
      ++calls;
      // What freeing them would leave, made visible.
      if (spoil) {
        for (auto& f : from.files) {
          f.file_name = std::string(40, 'z');
          f.description = std::string(40, 'z');
        }
      }
    });
    // index_texts was given `pieces` to put the texts in, so the text cache can be compared only
    // after this join.
    join_text_pieces(d.text_cache, std::move(pieces));
    // One call for the whole library, although its 3000 rows are more than one block of texts.
    EXPECT_EQ(calls, 1);
    return d;
  };
  // The spoiling run destroys its input, so it gets a copy and both runs start from equal records.
  LibraryRecords copy = records;
  const IndexData kept = index(records, false);
  const IndexData spoiled = index(copy, true);
  EXPECT_EQ(spoiled.text_cache.arena, kept.text_cache.arena);
  EXPECT_EQ(spoiled.text_cache.offsets, kept.text_cache.offsets);
  EXPECT_TRUE(spoiled.trigram_index.trigrams == kept.trigram_index.trigrams);

  // Nothing is compared here: the check is the call count inside `index`, which must be 1 for a
  // library without files as well.
  LibraryRecords none;
  index(none, false);
}

TEST(Rebuild, SkipsAndReportsUnreadableLibraries) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  // Two ways of not being readable: library 1 is not there at all, library 3 fails with an error
  // while it is read. Both have to end up in the report, in library order, and neither may stop
  // the build.
  cat.missing.insert("uuid-1");
  cat.failing.insert("uuid-3");
  cat.add_library(4, "uuid-4", "Fourth");
  cat.libs[4].files.push_back(testing::make_file(1, "k.wav", 1));
  SearchIndexState state;
  auto report = rebuild_all(cat, state);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->skipped.size(), 2u);
  EXPECT_EQ(report->skipped[0].uuid, "uuid-1");
  EXPECT_EQ(report->skipped[1].reason, "disk I/O error");
  EXPECT_EQ(report->file_count, 1u) << "a library that failed half-way leaves no rows";
  auto rows = state.with_view(std::nullopt, [](IndexView& v) { return v.column_store.row_count; });
  EXPECT_EQ(*rows, 1u);

  // Now the list of libraries itself cannot be read. Unlike a single unreadable library this fails
  // the whole rebuild, and the state keeps the one row of library 4 from the rebuild before.
  cat.fail_libraries = true;
  EXPECT_FALSE(rebuild_all(cat, state));
  EXPECT_EQ(*state.with_view(std::nullopt, [](IndexView& v) { return v.column_store.row_count; }), 1u)
      << "a failed rebuild leaves the state as it was";
  // The count of running rebuilds must come back to zero after the failed rebuild as well as after
  // the good one.
  EXPECT_EQ(state.active_rebuilds(), 0u);
}

TEST(SaveAndCompose, ComposedIndexEqualsRebuiltIndex) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  TempDir dir;
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  auto meta = load_global_meta(dir.path());
  ASSERT_TRUE(meta);
  ASSERT_EQ(meta->size(), 3u);
  // Entry 2 is library 3. The four rows of library 1 and the none of library 2 come before it, so
  // it starts at row 4.
  EXPECT_EQ((*meta)[2].first_row, 4u);
  EXPECT_EQ((*meta)[1].row_count, 0u);
  auto saved = load_library_index(dir.path() / "libs" / "uuid-1");
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->sorted_lists.list(SortKey::LibraryAsc)) << "per-library files have no library lists";
  EXPECT_EQ(saved->column_store.row_count, 4u);

  auto composed = compose_index(cat, dir.path());
  ASSERT_TRUE(composed) << composed.error().message;
  expect_same(*composed, rebuilt(cat));

  // Ratings and tags come from the catalogue, which wins over the saved files.
  cat.libs[3].files[0].rating = 4;
  // The files are not saved again after these two changes, so the composed index can know them
  // only from the catalogue.
  cat.link(3, 9, 3);
  composed = compose_index(cat, dir.path());
  ASSERT_TRUE(composed);
  // Library 3's first file, id 5, is row 4 of the whole index.
  EXPECT_EQ(composed->column_store.rating[4], 4);
  expect_same(*composed, rebuilt(cat));
}

// Start-up merges the libraries' saved lists instead of sorting again; the
// merge must give exactly the lists a full build sorts, ties and empty texts
// included, with names and values repeated across libraries.
TEST(SaveAndCompose, MergedListsEqualSortedLists) {
  // The last seed has libraries large enough to be merged in several slices.
  for (std::uint32_t seed = 1; seed <= 9; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    MemoryCatalogue cat;
    // Seeds 1 to 8 give one to four libraries of 0 to 39 files; seed 9 gives three libraries of
    // 5000.
    const bool large = seed == 9;
    const std::uint32_t libraries = large ? 3 : 1 + rng() % 4;
    for (std::uint32_t l = 1; l <= libraries; ++l) {
      // Three possible names for up to four libraries, so two libraries may share one and the
      // library order then has ties to settle.
      cat.add_library(l, "uuid-" + std::to_string(l), "Lib " + std::to_string(rng() % 3));
      const std::uint32_t files = large ? 5000 : rng() % 40;
      for (std::uint32_t i = 0; i < files; ++i) {
        const std::string folder = rng() % 2 ? "a/" : "b/c/";
        // Twelve stems with or without an extension give 24 names, so equal names turn up within a
        // library and across libraries.
        const std::string name = "f" + std::to_string(rng() % 12) + (rng() % 2 ? ".wav" : "");
        cat.libs[l].files.push_back(testing::make_file(i + 1, folder + name, rng() % 40));
      }
    }
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    IndexData full = rebuilt(cat);
    auto meta = load_global_meta(dir.path());
    ASSERT_TRUE(meta);
    std::vector<SortedLists> saved;
    SavedLists parts;
    for (const auto& entry : *meta) {
      auto loaded = load_library_index(dir.path() / "libs" / entry.uuid);
      ASSERT_TRUE(loaded) << loaded.error().message;
      saved.push_back(std::move(loaded->sorted_lists));
      // Offsets and parts go in the same order, that of global-meta. The offset turns a library's
      // own row into one of the whole index: with the large seed, row 7 of the second library is
      // row 5007.
      parts.offsets.push_back(entry.first_row);
    }
    // The pointers are taken only once `saved` is full: a push_back may move its elements, and
    // pointers taken in the loop above would then dangle.
    for (const auto& l : saved) parts.parts.push_back(&l);
    SortedLists merged;
    ASSERT_TRUE(merge_library_lists(merged, parts.parts, parts.offsets, full.column_store,
                                    full.text_cache, full.library_names, full.scope_index,
                                    full.library_paths));
    // All keys are compared, LibraryAsc among them. The per-library files hold no list for it, so
    // the merge has to make it from the names and columns passed in.
    for (int p = 0; p < kSortKeyCount; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(merged.lists[p], full.sorted_lists.lists[p]);
    }
    EXPECT_EQ(merged.filename_position, full.sorted_lists.filename_position);
    auto composed = compose_index(cat, dir.path());
    ASSERT_TRUE(composed) << composed.error().message;
    expect_same(*composed, full);
  }
  // A part without a list is merged from nothing: the caller builds instead.
  SortedLists empty_part;
  SortedLists untouched;
  EXPECT_FALSE(merge_library_lists(untouched, {&empty_part}, {0}, ColumnStore{}, TextCache{}, {},
                                   ScopeIndex{}, {}));
}

// Every regular file below `dir` with its bytes, keyed by the path relative to `dir`, so that
// trees in two different temporary folders can be compared name by name.
std::map<std::string, std::string> files_under(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      out[std::filesystem::relative(e.path(), dir).string()] = orvane::testing::read_text(e.path());
    }
  }
  return out;
}

// Saving right after a rebuild writes from the built index instead of reading
// every library again: the files must be the very bytes the catalogue gives.
TEST(SaveAndCompose, SavingTheBuiltIndexWritesTheCataloguesFiles) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    MemoryCatalogue cat;
    cat.add_tag(1, "UCS", std::nullopt);
    cat.add_tag(2, "DOORS", 1);
    cat.add_tag(3, "Mood", std::nullopt, 1);
    // Paths that are easy to take for one another: no folder at all, a doubled slash beside the
    // plain form of the same path, and folders that differ in upper and lower case.
    const char* const folders[] = {"", "a/", "a//b/", "c/d/e/", "C/", "a/b/"};
    const std::uint32_t libraries = 1 + rng() % 4;
    for (std::uint32_t l = 1; l <= libraries; ++l) {
      cat.add_library(l, "uuid-" + std::to_string(l), "Lib " + std::to_string(l),
                      l == 2 ? "/mnt/two" : "");
      const std::uint32_t files = rng() % 50;
      for (std::uint32_t i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(rng() % 12) + ".wav";
        // The ids are odd numbers, so a file's row and its id drift apart: row 3 of a library has
        // id 7. Code that takes one for the other writes different bytes.
        cat.libs[l].files.push_back(testing::make_file(2 * i + 1, folders[rng() % 6] + name, rng() % 50));
        if (rng() % 3 == 0) cat.link(l, 2 * i + 1, 1 + rng() % 3);
      }
    }
    TempDir from_catalogue;
    TempDir from_build;
    ASSERT_TRUE(save_all_libraries(cat, from_catalogue.path()));
    SearchIndexState state;
    // The state and the report passed to the save below both come from this one rebuild, and the
    // catalogue is not changed between the two.
    auto report = rebuild_all(cat, state);
    ASSERT_TRUE(report);
    auto saved = save_built_libraries(cat, state, *report, from_build.path());
    ASSERT_TRUE(saved) << saved.error().message;
    const auto want = files_under(from_catalogue.path());
    // Not const, because the whole index's lists are taken out and counted below; saving from the
    // catalogue writes none, so the rest must match `want` file for file.
    auto got = files_under(from_build.path());
    // Beside the libraries' files: the whole index's lists (all but the four
    // library and folder ones, and the file-name positions) for the next start.
    const auto whole_lists = std::erase_if(
        got, [](const auto& file) { return file.first.starts_with("whole-lists/"); });
    EXPECT_EQ(whole_lists, std::size_t{kSortKeyCount - 4 + 1});
    // Equal counts, together with every wanted name being found below, mean that neither folder
    // has a file the other lacks.
    ASSERT_EQ(want.size(), got.size());
    for (const auto& [name, bytes] : want) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(got.count(name));
      // These two write hash tables in their own order: compared by content below.
      if (name.ends_with("search_index.bin") || name.ends_with("tag_index.bin")) continue;
      EXPECT_TRUE(got.at(name) == bytes) << "the files differ";
    }
    // Loads both copies of each library and compares what the two skipped files hold; tables that
    // are equal in content pass whatever order they were written in.
    for (std::uint32_t l = 1; l <= libraries; ++l) {
      const std::string uuid = "uuid-" + std::to_string(l);
      auto a = load_library_index(from_catalogue / "libs" / uuid);
      auto b = load_library_index(from_build / "libs" / uuid);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->trigram_index.trigrams, b->trigram_index.trigrams);
      EXPECT_EQ(a->trigram_index.all_rows, b->trigram_index.all_rows);
      EXPECT_EQ(a->trigram_index.ascii_rows, b->trigram_index.ascii_rows);
      EXPECT_EQ(a->trigram_index.file_count, b->trigram_index.file_count);
      EXPECT_EQ(links(a->tag_index), links(b->tag_index));
      EXPECT_EQ(a->tag_index.tag_to_files, b->tag_index.tag_to_files);
      EXPECT_EQ(a->tag_index.root_tag_ids, b->tag_index.root_tag_ids);
      EXPECT_EQ(a->tag_index.path_to_id, b->tag_index.path_to_id);
    }
  }
  // A build that skipped a library cannot stand for it: nothing is written.
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  BuildReport skipped;
  // The report is filled in by hand: one skipped library in it has to be enough for the save to
  // refuse.
  skipped.skipped.push_back(SkippedLibrary{"uuid-2", "unreadable"});
  SearchIndexState state;
  TempDir dir;
  EXPECT_FALSE(save_built_libraries(cat, state, skipped, dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir / "global-meta.bin"));
}

// The start-up log is where a slow step shows: every step has its field.
// Start-up reads the whole index's lists saved for its files instead of
// merging the libraries' lists; lists saved for other files (a library saved
// again, a damaged or missing list) are merged again and saved anew. Either
// way the index equals a rebuild, library names renamed in the catalogue
// included.
TEST(SaveAndCompose, StartReadsTheWholeListsSavedForItsFilesOnly) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  // Forty files share 13 names, and their last values repeat every five files, so the saved lists
  // contain many ties.
  for (std::int64_t id = 20; id < 60; ++id) {
    cat.libs[3].files.push_back(
        testing::make_file(id, "y/" + std::to_string(id * 7 % 13) + ".wav", id % 5));
  }
  TempDir dir;
  SearchIndexState state;
  auto report = rebuild_all(cat, state);
  ASSERT_TRUE(report);
  ASSERT_TRUE(save_built_libraries(cat, state, *report, dir.path()));
  // Composes once and checks two things: the result equals a rebuild, and the log says whether the
  // saved whole lists were read (1) or not (0). Below, each "0" is followed by a "1": the start
  // that had to merge has saved its lists anew, and the next one reads them.
  auto compose_reading = [&](const char* used) {
    // A new capture for every call, as the text of an earlier start would otherwise satisfy the
    // search below.
    orvane::testing::LogCapture log("info");
    auto composed = compose_index(cat, dir.path());
    ASSERT_TRUE(composed) << composed.error().message;
    expect_same(*composed, rebuilt(cat));
    EXPECT_NE(log.text().find(std::string("whole_lists_used=") + used), std::string::npos) << log.text();
  };
  {
    SCOPED_TRACE("saved with the built index");
    compose_reading("1");
  }
  {
    SCOPED_TRACE("a library renamed in the catalogue only");
    // Only the name changes, not the library's files, so the stamp still fits. The library order
    // is not among the saved lists and has to follow the new name.
    cat.libs[1].info.display_name = "Zeta";
    compose_reading("1");
  }
  {
    SCOPED_TRACE("a library saved again after a file was renamed");
    // The path and the name are separate fields and are changed together. The id stays, so the
    // saved and the catalogue's ids still agree, and it is the new files' checksums that make the
    // old lists unfit.
    cat.libs[1].files[0].relative_path = "a/b/zz.wav";
    cat.libs[1].files[0].file_name = "zz.wav";
    ASSERT_TRUE(*save_library_incremental(cat, dir.path(), 1, "uuid-1"));
    compose_reading("0");
    compose_reading("1");
  }
  const auto list = dir.path() / "whole-lists" / "list-04.bin";
  std::string bytes = read_text(list);
  {
    SCOPED_TRACE("a damaged list");
    // One bit of the last byte: the file keeps its length, so its size gives nothing away.
    bytes[bytes.size() - 1] ^= 1;
    write_text(list, bytes);
    compose_reading("0");
    compose_reading("1");
  }
  {
    SCOPED_TRACE("a missing list");
    // The start before this one read the lists, so the set was whole again and this file is the
    // only thing wrong with it.
    std::filesystem::remove(list);
    compose_reading("0");
    compose_reading("1");
  }
}

// A start that reads the whole index's saved lists keeps the forms they were
// saved in; the orders it walks are a rebuild's, and a list replaced before
// folding never walks through a saved form that no longer fits it.
TEST(SaveAndCompose, AStartWalksTheOrdersOfARebuild) {
  MemoryCatalogue cat;
  cat.add_tag(1, "UCS", std::nullopt);
  cat.add_library(1, "uuid-1", "First");
  constexpr std::uint32_t kRates[] = {44100, 48000, 96000};
  for (std::int64_t id = 1; id <= 600; ++id) {
    // The rate follows the name's first letters, so each rate's rows make a
    // stretch of the file-name order, as few-key lists are saved.
    const int group = static_cast<int>(id * 7 % 3);
    // Since id * 7 % 3 equals id % 3, each group has 200 files: file 1 is k1_1001.wav at 48000,
    // file 3 is k0_1003.wav at 44100. In file-name order places 0 to 199 hold the 44100 rows, 200
    // to 399 the 48000 rows and 400 to 599 the 96000 rows. The four-digit numbers keep text order
    // equal to id order within a group.
    auto f = testing::make_file(id, "d/k" + std::to_string(group) + "_" + std::to_string(1000 + id) + ".wav",
                                static_cast<std::uint32_t>(id));
    f.sample_rate = kRates[group];
    cat.libs[1].files.push_back(std::move(f));
  }
  TempDir dir;
  SearchIndexState state;
  auto report = rebuild_all(cat, state);
  ASSERT_TRUE(report);
  ASSERT_TRUE(save_built_libraries(cat, state, *report, dir.path()));
  orvane::testing::LogCapture log("info");
  auto composed = compose_index(cat, dir.path());
  ASSERT_TRUE(composed) << composed.error().message;
  // Without this the lists could come from a merge, and the checks below would say nothing about
  // the saved forms.
  ASSERT_NE(log.text().find("whole_lists_used=1"), std::string::npos) << log.text();

  SortedLists fresh = rebuilt(cat).sorted_lists;
  fresh.fold();
  // A copy, as are `renamed` and `reordered` below: folding changes the lists, and each case needs
  // them as the start left them.
  SortedLists started = composed->sorted_lists;
  started.fold();
  // Makes sure the two compact forms are really there; otherwise the comparison below would pass
  // on plain lists alone.
  ASSERT_TRUE(started.grouped[static_cast<int>(SortKey::SampleRateAsc)]);
  ASSERT_TRUE(started.folded_runs[static_cast<int>(SortKey::SampleRateDesc)]);
  for (int k = 0; k < kSortKeyCount; ++k) {
    EXPECT_EQ(started.rows_in_order(static_cast<SortKey>(k)), fresh.rows_in_order(static_cast<SortKey>(k)))
        << "key " << k;
  }

  // Replaced before folding: the file-name order the stretches are places in,
  // and the ascending list the runs are places in.
  SortedLists renamed = composed->sorted_lists;
  // Copied out before set_list and fold change the lists they are taken from.
  const std::vector<std::uint32_t> rates = *renamed.list(SortKey::SampleRateAsc);
  std::vector<std::uint32_t> names = *renamed.list(SortKey::FileNameAsc);
  // After the reversal place 0 holds k2_1599.wav at 96000 where k0_1003.wav at 44100 was.
  // Stretches saved as places in the old order would now pick the wrong rows, so the rate order
  // must come out as it was.
  std::reverse(names.begin(), names.end());
  renamed.set_list(SortKey::FileNameAsc, names);
  renamed.fold();
  EXPECT_EQ(renamed.rows_in_order(SortKey::SampleRateAsc), rates);
  SortedLists reordered = composed->sorted_lists;
  const std::vector<std::uint32_t> desc = *reordered.list(SortKey::SampleRateDesc);
  std::vector<std::uint32_t> asc = *reordered.list(SortKey::SampleRateAsc);
  // The same for the descending list: runs of places in the old ascending list no longer fit the
  // reversed one. The descending order has to stay, and the ascending one has to be the list just
  // set.
  std::reverse(asc.begin(), asc.end());
  reordered.set_list(SortKey::SampleRateAsc, asc);
  reordered.fold();
  EXPECT_EQ(reordered.rows_in_order(SortKey::SampleRateDesc), desc);
  EXPECT_EQ(reordered.rows_in_order(SortKey::SampleRateAsc), asc);
}

TEST(SaveAndCompose, BuildEventsTimeEveryStep) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  TempDir dir;
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  orvane::testing::LogCapture log("info");
  ASSERT_TRUE(compose_index(cat, dir.path()));
  SearchIndexState state;
  ASSERT_TRUE(rebuild_all(cat, state));
  // A log message and the texts its line must contain. A field ending in "=" may have any value;
  // one with a number, such as file_count=7 for the 4 + 0 + 3 files, is checked with it.
  struct Event {
    const char* message;
    std::vector<const char*> fields;
  };
  const Event events[] = {
      {"compose 工程別内訳 (ms)",
       {"file_count=7", "lib_count=3", "meta_ms=", "load_idx_ms=", "merge_ms=", "db_ms=",
        "tag_cache_ms=", "scope_ms=", "folder_ms=", "format_ms=", "sort_num_ms=",
        "sort_fname_ms=", "sort_strmeta_ms=", "sort_folder_ms="}},
      {"rebuild_all 工程別内訳 (ms)",
       {"file_count=7", "db_load_ms=", "scope_ms=", "sorted_ms=", "folder_ms=", "total_ms="}},
  };
  const std::string& text = log.text();
  for (const auto& e : events) {
    SCOPED_TRACE(e.message);
    const auto at = text.find(e.message);
    ASSERT_NE(at, std::string::npos) << text;
    // Only the rest of this event's line is searched, so a field that both events print cannot be
    // found in the wrong one. On a last line without a newline, substr stops at the end of the
    // text.
    const std::string line = text.substr(at, text.find('\n', at) - at);
    for (const char* f : e.fields) EXPECT_NE(line.find(f), std::string::npos) << f << " in " << line;
  }
}

// Each case makes a good save and then changes the catalogue or the files. Composing must fail
// with the message of the check that is meant to notice it, and a rebuild must bring the folder
// back to use.
TEST(SaveAndCompose, FallsBackWhenTheFilesDisagreeWithTheCatalogue) {
  struct Case {
    const char* name;
    std::function<void(MemoryCatalogue&, const std::filesystem::path&)> change;
    std::string message_part;
  };
  const Case cases[] = {
      {"no global-meta", [](MemoryCatalogue&, const std::filesystem::path& d) {
         std::filesystem::remove(d / "global-meta.bin");
       }, "No such file"},
      {"catalogue gained a file", [](MemoryCatalogue& c, const std::filesystem::path&) {
         c.libs[1].files.push_back(testing::make_file(20, "n.wav", 2));
       }, "per-library 索引と DB の file 数不一致 (uuid-1): binary=4 db=5"},
      {"same count, other files", [](MemoryCatalogue& c, const std::filesystem::path&) {
         // File 9 becomes file 10 and the count stays three, so only comparing the ids finds it.
         // The row in the message counts within the library: row 1 there is row 5 of the whole
         // index.
         c.libs[3].files[1] = testing::make_file(10, "x/10.wav", 4);
       }, "per-library 索引と DB の file id 不一致 (uuid-3): row 1 binary=9 db=10"},
      {"library added after the save", [](MemoryCatalogue& c, const std::filesystem::path&) {
         c.add_library(4, "uuid-4", "New");
       }, "global-meta に library 4 (uuid-4) が未登録"},
      {"library removed after the save", [](MemoryCatalogue& c, const std::filesystem::path&) {
         // Library 2 has no files, so no row moves and no count changes; the order of the
         // libraries is all that differs.
         c.libs.erase(2);
       }, "global-meta の library 順が DB と一致しない"},
      {"crash before global-meta", [](MemoryCatalogue& c, const std::filesystem::path& d) {
         // Writes library 1's folder again without touching global-meta.bin. The folder and the
         // catalogue then agree on five files, and only global-meta still says four.
         c.libs[1].files.push_back(testing::make_file(20, "n.wav", 2));
         TagIndex tree;
         ASSERT_TRUE(load_tag_tree(c, tree));
         ASSERT_TRUE(write_library_index_files(c, c.libs[1].info, d / "libs", tree));
       }, "per-library 索引と global-meta の file 数不一致 (uuid-1): binary=5 meta=4"},
      {"damaged text cache", [](MemoryCatalogue&, const std::filesystem::path& d) {
         auto p = d / "libs" / "uuid-3" / "text_cache.bin";
         std::string bytes = read_text(p);
         bytes[60] ^= 1;
         write_text(p, bytes);
       }, "SHA-256 不一致"},
      // Files an earlier release wrote are read no further than their version.
      {"files of the previous format", [](MemoryCatalogue&, const std::filesystem::path& d) {
         for (const auto& e : std::filesystem::recursive_directory_iterator(d)) {
           if (!e.is_regular_file()) continue;
           std::string bytes = read_text(e.path());
           ASSERT_GE(bytes.size(), 8u);
           // The version is read from offset 4. Every file is changed, global-meta.bin too, so the
           // first file read already has the wrong version.
           bytes[4] = static_cast<char>(kIndexFormatVersion - 1);
           write_text(e.path(), bytes);
         }
       }, "version 不一致: expected " + std::to_string(kIndexFormatVersion)},
      {"catalogue gone", [](MemoryCatalogue& c, const std::filesystem::path&) {
         c.missing.insert("uuid-3");
       }, "library not found (deleted): uuid-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCatalogue cat;
    fill_three_libraries(cat);
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    c.change(cat, dir.path());
    auto composed = compose_index(cat, dir.path());
    ASSERT_FALSE(composed);
    EXPECT_NE(composed.error().message.find(c.message_part), std::string::npos) << composed.error().message;

    // Start-up then rebuilds and saves, so the next start composes again.
    SearchIndexState live;
    // From here on every case takes the same way back, whatever was changed.
    auto report = rebuild_and_swap(cat, live);
    ASSERT_TRUE(report) << report.error().message;
    // A library whose catalogue is gone is skipped by the rebuild and stops the save.
    EXPECT_EQ(report->skipped.empty(), cat.missing.empty());
    EXPECT_EQ(save_rebuilt_index(cat, live, *report, dir.path()).has_value(), cat.missing.empty());
    // Lets the library of the last case be read again; its save was refused, so the full save
    // below is what makes the folder match the catalogue.
    cat.missing.clear();
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    auto again = compose_index(cat, dir.path());
    ASSERT_TRUE(again) << again.error().message;
    expect_same(*again, rebuilt(cat));
  }
}

TEST(SaveAndCompose, PublishesALibraryFolderWhole) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  TempDir dir;
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  const auto lib_dir = dir.path() / "libs" / "uuid-1";
  // A file that no save writes: it can vanish only if the whole folder is replaced.
  write_text(lib_dir / "stray.bin", "from an older generation");
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  EXPECT_FALSE(std::filesystem::exists(lib_dir / "stray.bin")) << "the folder is replaced, not its files";
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "libs")) {
    // Only folders named after libraries may be left, and no working folder of the save; rfind
    // with position 0 tests the start of the name.
    EXPECT_EQ(e.path().filename().string().rfind("uuid-", 0), 0u) << e.path();
  }

  // A save that fails leaves the previous folder and global-meta.bin untouched.
  const std::string before = read_text(lib_dir / "column_store.bin");
  const std::string meta_before = read_text(dir.path() / "global-meta.bin");
  cat.libs[1].files.push_back(testing::make_file(30, "z.wav", 3));
  // Library 1 has a new file and can be read; library 3 is the one that fails. The save as a whole
  // must then fail and leave global-meta.bin as it was, byte for byte.
  cat.failing.insert("uuid-3");
  auto failed = save_all_libraries(cat, dir.path());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "disk I/O error");
  EXPECT_EQ(read_text(dir.path() / "global-meta.bin"), meta_before);
  EXPECT_TRUE(load_library_index(lib_dir)) << "whichever generation is there is complete";
}

TEST(SaveAndCompose, RemovesOrphanFoldersOnly) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "libs" / "uuid-gone");
  // Its name belongs to no library either, but it is a file: the clean-up after a save takes
  // folders only.
  write_text(dir.path() / "libs" / "uuid-file", "a plain file stays");
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "libs" / "uuid-gone"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "libs" / "uuid-file"));
}

TEST(SaveAndCompose, IncrementalSave) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  TempDir dir;
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  const std::string meta_before = read_text(dir.path() / "global-meta.bin");
  // The result has three outcomes: an error, true when the library was saved, and false when there
  // was nothing to save. Here library 3 exists but under another uuid, so it is false and
  // global-meta.bin stays the same.
  auto skipped = save_library_incremental(cat, dir.path(), 3, "uuid-other");
  ASSERT_TRUE(skipped);
  EXPECT_FALSE(*skipped);
  EXPECT_EQ(read_text(dir.path() / "global-meta.bin"), meta_before);
  EXPECT_FALSE(*save_library_incremental(cat, dir.path(), 77, "uuid-77"));

  // A new library is saved on its own as long as the others are recorded.
  cat.add_library(4, "uuid-4", "Fourth");
  cat.libs[4].files.push_back(testing::make_file(1, "k.wav", 1));
  // Library 1 has now changed as well and its saved files are behind. That does not stop library 4
  // from being saved, since library 1 is recorded in global-meta.
  cat.libs[1].files.push_back(testing::make_file(40, "n.wav", 2));
  ASSERT_TRUE(*save_library_incremental(cat, dir.path(), 4, "uuid-4"));
  ASSERT_TRUE(*save_library_incremental(cat, dir.path(), 1, "uuid-1"));
  // Library 1 grew from four files to five after library 4 was saved, so library 3 must now start
  // at row 5 and library 4 at row 8.
  auto composed = compose_index(cat, dir.path());
  ASSERT_TRUE(composed) << composed.error().message;
  expect_same(*composed, rebuilt(cat));

  // Two new libraries and only the second is saved: library 5 is not recorded, so the save gives
  // an error instead of false and the caller has to save everything.
  cat.add_library(5, "uuid-5", "Fifth");
  cat.add_library(6, "uuid-6", "Sixth");
  auto fallback = save_library_incremental(cat, dir.path(), 6, "uuid-6");
  ASSERT_FALSE(fallback);
  EXPECT_EQ(fallback.error().message,
            "増分 save 不成立: library 5 (uuid-5) が global-meta に未登録 (全量 save へフォールバック)");
}

// Makes the same edits twice, once in the live tag index and once in the catalogue, and expects
// the live index to equal a build from the edited catalogue.
TEST(TagEdits, EqualARebuildOfTheEditedTree) {
  MemoryCatalogue cat;
  fill_three_libraries(cat);
  SearchIndexState live;
  ASSERT_TRUE(rebuild_all(cat, live));
  {
    // The block gives back both the edit access and the tag lock before live.read() is called
    // below.
    auto access = live.edit();
    ASSERT_TRUE(access);
    auto tags = lock_internal(access->parts().tag_index);
    ASSERT_TRUE(tags);
    TagIndex& t = **tags;
    // Inserted before the rename, so its path starts as UCS/DOORS/Hinge. Renaming tag 1 has to
    // carry through two levels to CAT/DOORS/Hinge, which the path check at the end sees.
    t.insert_tag(TagNode{4, "Hinge", 2, child_tag_path(t.node(2), "Hinge"), std::nullopt, "inherit", {}, 0, false});
    t.rename_tag(1, "CAT");
    // Live edits name rows, catalogue edits name files: row 0 is file 3 of library 1 and row 1 is
    // its file 5.
    t.set_file_tag(0, 4);
    t.unset_file_tag(1, 3);
    t.remove_tags(3);
    // Comes last, so that the cache is made from the finished tree.
    t.rebuild_subtree_cache();
  }
  // The same edits on the catalogue's side. Every live edit above needs its counterpart here, or
  // the two indexes differ for that reason alone.
  cat.add_tag(4, "Hinge", 2);
  cat.tag_rows[0].name = "CAT";
  cat.link(1, 3, 4);
  auto& links1 = cat.libs[1].tags;
  links1.erase(std::remove(links1.begin(), links1.end(), std::pair<std::int64_t, std::uint32_t>{5, 3}),
               links1.end());
  cat.tag_rows.erase(std::remove_if(cat.tag_rows.begin(), cat.tag_rows.end(),
                                    [](const CatalogueTag& t) { return t.id == 3; }),
                     cat.tag_rows.end());
  IndexData fresh = rebuilt(cat);
  auto access = live.read();
  auto tags = lock_internal(access->parts().tag_index);
  EXPECT_EQ(links(**tags), links(fresh.tag_index));
  EXPECT_EQ((*tags)->subtree_cache, fresh.tag_index.subtree_cache);
  // Looks up each tag of the fresh build in the live index; the equal sizes checked after the loop
  // then rule out a tag left over there, such as the removed tag 3.
  for (const auto& [id, node] : fresh.tag_index.tags) {
    ASSERT_TRUE((*tags)->node(id));
    EXPECT_EQ((*tags)->node(id)->path, node.path);
  }
  EXPECT_EQ((*tags)->tags.size(), fresh.tag_index.tags.size());
}

}  // namespace
}  // namespace orvane::search_index

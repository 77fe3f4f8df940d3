/*
 * Builds small column stores, folder trees, tag trees and trigram sets by hand and compares the
 * lookups on them with answers worked out beforehand or by a slower method. The folder tests go
 * from path rows through build_scope_index to counts per subtree, then damage the built tree and
 * mark it stale so that the same questions are answered afresh. The trigram tests add rows
 * directly, or freeze sets, encode them and decode them again. Ids and row numbers in the
 * expectations follow from the order of the input, so moving a row or an insertion changes them.
 * No test leaves state for another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <unordered_set>

#include "builder_common.h"
#include "codecs.h"
#include "search_index/format_index.h"
#include "search_index/search.h"
#include "search_index/scope_index.h"
#include "search_index/tag_index.h"
#include "search_index/text.h"
#include "search_index/trigram_index.h"

namespace orvane::search_index {
namespace {

// Lists the rows in ascending order, so a set can be compared with a plain vector. The vector gets
// its full size first because toUint32Array writes into the caller's memory and does not grow it.
std::vector<std::uint32_t> values(const RowSet& s) {
  std::vector<std::uint32_t> v(s.cardinality());
  s.toUint32Array(v.data());
  return v;
}

// Values out of range are handled in two ways: a rate or channel count that does not fit becomes
// 0, while a rating is pulled to the nearest end, 9 to 5 and -2 to 0. Cut to 32 bits, the rate
// 5'000'000'000 would turn into 705'032'704, a wrong number that looks real.
TEST(ColumnStore, NarrowsCatalogueValues) {
  CatalogueFile f;
  f.extension = "FLAC";
  f.sample_rate = 5'000'000'000;
  f.channels = 300;
  f.rating = 9;
  // Spaces around the name and its capitals must not hide a float encoding.
  f.encoding = " IEEE_Float ";
  f.loop_start = 5;
  f.size_bytes = -3;
  ColumnRow r = column_row_of(f, 7);
  EXPECT_EQ(r.format, 3) << "the extension is lower-cased first";
  EXPECT_EQ(r.sample_rate, 0u);
  EXPECT_EQ(r.channels, 0);
  EXPECT_EQ(r.rating, 5);
  EXPECT_TRUE(r.is_float);
  EXPECT_FALSE(r.has_loop) << "a loop start without an end";
  EXPECT_EQ(r.size_bytes, 0);
  f.rating = -2;
  f.sample_rate = -1;
  f.encoding = "pcm";
  EXPECT_EQ(column_row_of(f, 7).rating, 0);
  EXPECT_EQ(column_row_of(f, 7).sample_rate, 0u);
  EXPECT_FALSE(column_row_of(f, 7).is_float);

  // This function expects an extension already in lower case: "FLAC" gives 255 here, while
  // column_row_of lowers it first and gets 3. 255 stands for every extension not known, the empty
  // one included, and has no label.
  EXPECT_EQ(format_code_from_ext("aif"), 1);
  EXPECT_EQ(format_code_from_ext("wave"), 255);
  EXPECT_EQ(format_code_from_ext("FLAC"), 255);
  EXPECT_EQ(format_code_from_ext(""), 255);
  EXPECT_EQ(format_label(2), "mp3");
  EXPECT_FALSE(format_label(255));
}

TEST(ColumnStore, RowsForKeysKeepsFirstPositions) {
  ColumnStore s;
  ColumnRow a;
  a.library_id = 1;
  a.file_id = 10;
  s.append(a);
  a.file_id = 11;
  s.append(a);
  // Key {1, 10} is asked for at positions 0 and 1 and matches row 0 once, with the earlier
  // position kept. {2, 5} has no row and adds nothing.
  auto found = rows_for_keys(s, {{1, 10}, {1, 10}, {2, 5}});
  EXPECT_EQ(values(found.rows), std::vector<std::uint32_t>{0});
  EXPECT_EQ(found.position_of_row.at(0), 0u);
  EXPECT_TRUE(rows_for_keys(s, {}).rows.isEmpty());
}

// Keys whose ids lie close together are looked up through a table by id,
// others by hashing: both give the same rows and first positions, for ids
// at the ends of the range, a sound in two rows and libraries that mix.
TEST(ColumnStore, RowsForKeysAgreeForCloseAndScatteredIds) {
  // With both ends of the id range in one store, a signed subtraction such as kHigh - kLow would
  // overflow, so the lookup cannot rely on plain differences between ids.
  constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min(), kHigh = std::numeric_limits<std::int64_t>::max();
  ColumnStore s;
  // A key's place in this list is its row number. {1, 11} stands at rows 1 and 6, so one key can
  // yield two rows.
  const std::vector<FileKey> rows{{1, 10}, {1, 11}, {2, 5}, {1, 12}, {2, kHigh}, {3, kLow}, {1, 11}, {2, 6}};
  for (const auto& key : rows) {
    ColumnRow r;
    r.library_id = key.library_id;
    r.file_id = key.file_id;
    s.append(r);
  }
  struct Case {
    const char* what;
    std::vector<FileKey> keys;
    std::vector<std::uint32_t> rows;
    // Maps a matched row to the first place of its key in the keys asked for, not to a place in
    // the store.
    std::map<std::uint32_t, std::uint32_t> positions;
  };
  // In the first case 12 is asked for at position 0 and is row 3; 11 is asked for at position 1
  // and is rows 1 and 6, which both get position 1. The repeat at position 2 changes nothing, and
  // 13 has no row.
  const Case cases[] = {
      {"close ids, one repeated, one absent", {{1, 12}, {1, 11}, {1, 12}, {1, 13}}, {1, 3, 6}, {{1, 1}, {3, 0}, {6, 1}}},
      {"close ids in two libraries", {{2, 6}, {1, 10}, {2, 5}, {9, 1}}, {0, 2, 7}, {{0, 1}, {2, 2}, {7, 0}}},
      {"an id far from the others", {{2, 5}, {2, kHigh}}, {2, 4}, {{2, 0}, {4, 1}}},
      {"the lowest id", {{3, kLow}, {3, kLow + 1}}, {5}, {{5, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = rows_for_keys(s, c.keys);
    EXPECT_EQ(values(found.rows), c.rows);
    // Comparing whole maps also catches an entry for a row that was not found.
    const std::map<std::uint32_t, std::uint32_t> positions(found.position_of_row.begin(), found.position_of_row.end());
    EXPECT_EQ(positions, c.positions);
  }
}

// Durations on both sides of two bucket edges are tried: 999 falls in bucket 0 and 1000 in bucket
// 1, 59999 in bucket 2 and 60000 in bucket 3. Row 4, with duration 0, is in none of these four, so
// 0 counts as unknown and not as very short.
TEST(FormatIndex, BucketsEveryKnownValue) {
  ColumnStore s;
  auto add = [&](std::uint32_t duration, std::uint8_t depth, bool fl, std::uint32_t rate) {
    ColumnRow r;
    r.duration_ms = duration;
    r.bit_depth = depth;
    r.is_float = fl;
    r.sample_rate = rate;
    s.append(r);
  };
  add(999, 24, false, 0);
  add(1000, 32, true, 48000);
  add(59999, 0, true, 48000);
  add(60000, 16, false, 44100);
  add(0, 16, false, 44100);
  FormatIndex f = build_format_index(s);
  EXPECT_EQ(values(f.by_duration[0]), std::vector<std::uint32_t>{0});
  EXPECT_EQ(values(f.by_duration[1]), std::vector<std::uint32_t>{1});
  EXPECT_EQ(values(f.by_duration[2]), std::vector<std::uint32_t>{2});
  EXPECT_EQ(values(f.by_duration[3]), std::vector<std::uint32_t>{3});
  EXPECT_EQ(values(f.by_bit_depth["32f"]), std::vector<std::uint32_t>{1});
  EXPECT_EQ(values(f.by_bit_depth["24"]), std::vector<std::uint32_t>{0});
  EXPECT_EQ(f.by_bit_depth.size(), 3u) << "a float row of unknown depth has no label";
  // Only 48000 and 44100 have a bucket; the rate 0 of row 0 is left out.
  EXPECT_EQ(f.by_sample_rate.size(), 2u);
  // The rows were added without a format or a rating, and unlike an unknown duration or rate these
  // defaults do have buckets, which hold all five rows.
  EXPECT_EQ(f.by_format[255].cardinality(), 5u);
  EXPECT_EQ(f.by_rating[0].cardinality(), 5u);
  // A group without hits keeps its entry with a count of 0; were it dropped, at() would throw.
  auto counts = intersection_counts({{1, RowSet::bitmapOf(2, 1, 2)}, {2, RowSet()}}, RowSet());
  EXPECT_EQ(counts.at(1), 0u);
  EXPECT_EQ(counts.at(2), 0u);
  EXPECT_TRUE(build_format_index(ColumnStore{}).by_format.empty());
}

// Ids are given as folders are first met: library 7 has its root 0, drums 1 and drums/snare 2,
// then library 8 gets root 3. The doubled slash in row 3 leads to folder 2 again, so drums counts
// rows 1, 2 and 3, and the root adds rows 0 and 4 to make five.
TEST(ScopeIndex, BuildsTheFolderTree) {
  BuiltScope built = build_scope_index({{"kick.wav", 0, 7},
                                        {"drums/kick.wav", 1, 7},
                                        {"drums/snare/s1.wav", 2, 7},
                                        {"drums//snare/s2.wav", 3, 7},
                                        {"drums/", 4, 7},
                                        {"other.wav", 5, 8}});
  ScopeIndex& s = built.index;
  EXPECT_EQ(s.nodes.size(), 4u);
  EXPECT_EQ(s.dir_id_for_path(7, "drums"), 1u);
  EXPECT_EQ(s.dir_id_for_path(7, "drums/snare"), 2u);
  EXPECT_FALSE(s.dir_id_for_path(7, "Drums/Snare"));
  EXPECT_FALSE(s.dir_id_for_path(8, "drums"));
  EXPECT_EQ(s.library_roots.at(8), 3u) << "two libraries share one id counter";
  EXPECT_EQ(built.dir_of_row.at(0), 0u);
  EXPECT_EQ(built.dir_of_row.at(3), 2u);
  EXPECT_EQ(built.dir_of_row.at(4), 0u) << "drums/ is a file named drums in the root";
  EXPECT_EQ(s.nodes.at(1).subtree_file_count, 3u);
  EXPECT_EQ(s.nodes.at(0).subtree_file_count, 5u);
  EXPECT_EQ(values(s.subtree_files(1)), (std::vector<std::uint32_t>{1, 2, 3}));

  // A damaged tree in which a node is its own descendant still ends.
  s.nodes.at(2).children.push_back(1);
  // Marks what was worked out before the edit as out of date. Otherwise the answer could come from
  // the earlier call and the walk would never meet the cycle.
  s.stale = true;
  EXPECT_EQ(values(s.subtree_files(1)), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(ScopeIndex, IdsFollowFirstMeetingWhetherLibrariesComeGroupedOrMixed) {
  // A parent is numbered before its child: a/b/1.wav alone creates root 0, a as 1 and a/b as 2.
  // Library 2 starts afresh with root 4, so its own a is 5 and a/b is 6, although the names are
  // the same.
  BuiltScope grouped = build_scope_index(
      {{"a/b/1.wav", 0, 1}, {"a/2.wav", 1, 1}, {"c/3.wav", 2, 1}, {"a/4.wav", 3, 2}, {"a//b/5.wav", 4, 2}});
  EXPECT_EQ(grouped.index.dir_id_for_path(1, "a/b"), 2u);
  EXPECT_EQ(grouped.index.dir_id_for_path(1, "c"), 3u);
  EXPECT_EQ(grouped.index.library_roots.at(2), 4u);
  EXPECT_EQ(grouped.index.dir_id_for_path(2, "a/b"), 6u) << "an empty component is dropped";
  EXPECT_EQ(grouped.dir_of_row, (std::vector<std::uint32_t>{2, 1, 3, 5, 6}));
  EXPECT_EQ(grouped.index.nodes.at(1).children, (IdList{2}));
  EXPECT_EQ(grouped.index.nodes.at(0).subtree_file_count, 3u);

  // When libraries alternate, a subtree's ids need not be neighbours: a is 1 and a/x is 4, with
  // library 2's folders 2 and 3 between them. Code that takes a subtree for a run of ids would
  // count wrongly here.
  BuiltScope mixed = build_scope_index({{"a/1.wav", 0, 1}, {"b/2.wav", 1, 2}, {"a/x/3.wav", 2, 1}});
  EXPECT_EQ(mixed.index.dir_id_for_path(1, "a"), 1u);
  EXPECT_EQ(mixed.index.library_roots.at(2), 2u);
  EXPECT_EQ(mixed.index.dir_id_for_path(2, "b"), 3u);
  EXPECT_EQ(mixed.index.dir_id_for_path(1, "a/x"), 4u);
  EXPECT_EQ(mixed.index.nodes.at(4).name, "x");
  EXPECT_EQ(mixed.index.nodes.at(1).subtree_file_count, 2u);

  BuiltScope odd = build_scope_index({{"/a//b//c.wav", 0, 1}, {"a/b/d.wav", 1, 1}});
  EXPECT_EQ(odd.index.nodes.size(), 3u) << "leading and doubled slashes name the same folders";
  EXPECT_EQ(odd.dir_of_row, (std::vector<std::uint32_t>{2, 2}));
  EXPECT_EQ(odd.index.nodes.at(2).path, "a/b");
}

// Each folder's hits by walking its subtree, the slow way the counts must equal.
std::vector<std::pair<std::uint32_t, std::uint32_t>> walked_counts(const ScopeIndex& s,
                                                                   const RowSet& rows) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  // Every folder id gets an entry, with 0 where nothing is hit, so the counts compared with this
  // list must hold the zeros too.
  for (auto id : s.dir_ids()) {
    // The set has to start empty for each folder. Kept between folders, it would make a later walk
    // skip whatever an earlier one had visited and count too few rows.
    std::unordered_set<std::uint32_t> visited;
    out.emplace_back(id, saturate_u32(s.subtree_files_uncached(id, visited).and_cardinality(rows)));
  }
  // Puts the pairs in order of folder id, the order in which they are compared with entries().
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScopeIndex, SubtreeCountsEqualSubtreeWalksOnSoundAndDamagedTrees) {
  struct Case {
    const char* name;
    std::function<void(ScopeIndex&)> damage;
    // Whether layout() still gives a layout after the damage. The counts must be right in both
    // cases, so subtree_counts cannot depend on having one.
    bool layout;
  };
  // The ids used here come from the rows below: root 0, drums 1, drums/snare 2 and fx 3 in library
  // 7, then root 4, other 5 and other/b 6 in library 8. With folder 2 also placed under fx, a hit
  // on row 3 counts for folders 0, 1, 2 and 3, but only once for the root: hits 0, 3 and 5 give
  // the root 2, where adding up its children would give 3.
  const Case cases[] = {
      {"sound tree", [](ScopeIndex&) {}, true},
      {"a row in two folders", [](ScopeIndex& s) { s.dir_files[2].add(5); }, false},
      {"a folder under two parents", [](ScopeIndex& s) { s.nodes.at(3).children.push_back(2); }, false},
      {"a cycle", [](ScopeIndex& s) { s.nodes.at(2).children.push_back(1); }, false},
      {"a child that is no folder", [](ScopeIndex& s) { s.nodes.at(1).children.push_back(99); }, false},
      {"files of an unknown folder", [](ScopeIndex& s) { s.dir_files[77].add(3); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltScope built = build_scope_index({{"kick.wav", 0, 7},
                                          {"drums/kick.wav", 1, 7},
                                          {"drums/snare/s1.wav", 2, 7},
                                          {"drums/snare/s2.wav", 3, 7},
                                          {"fx/hit.wav", 4, 7},
                                          {"other/a.wav", 5, 8},
                                          {"other/b/c.wav", 6, 8}});
    ScopeIndex& s = built.index;
    // Asked before the damage, so a layout already exists that the stale mark below must cause to
    // be replaced or dropped.
    EXPECT_NE(s.layout(), nullptr) << "the built tree is sound";
    c.damage(s);
    s.stale = true;
    EXPECT_EQ(s.layout() != nullptr, c.layout);
    // Row 1000 lies in no folder and must not be counted anywhere; the empty set must give a zero
    // for each folder.
    for (const RowSet& rows : {RowSet::bitmapOf(3, 0, 3, 5), RowSet::bitmapOf(2, 6, 1000), RowSet()}) {
      IdCounts counts = subtree_counts(s, rows);
      EXPECT_EQ(counts.entries(), walked_counts(s, rows));
    }
  }
}

TEST(ScopeIndex, FewHitsAmongManyFoldersCountLikeTheWalks) {
  std::vector<ScopeRow> rows;
  // The paths make 67 folders: the root, top, five below it and sixty deep ones. Row 7 touches
  // only the root, top, top/2 and its own folder, so the other 63 must still be listed with 0.
  // Rows 0 and 5 share top/0, where their hits have to add up.
  for (std::uint32_t r = 0; r < 60; ++r) {
    rows.push_back({"top/" + std::to_string(r % 5) + "/deep" + std::to_string(r) + "/f.wav", r, 1});
  }
  BuiltScope built = build_scope_index(rows);
  ScopeIndex& s = built.index;
  ASSERT_NE(s.layout(), nullptr);
  for (const RowSet& hits : {RowSet::bitmapOf(1, 7), RowSet::bitmapOf(3, 0, 5, 59), RowSet()}) {
    EXPECT_EQ(subtree_counts(s, hits).entries(), walked_counts(s, hits));
  }
}

TEST(DirFiles, FolderRowsAreSortedAndDistinctWhateverOrderThePairsCome) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  Pairs shuffled;
  // Since 37 and 200 share no factor, the loop gives each row from 0 to 199 once, but out of
  // order, and it comes back to the same folder after thirteen steps.
  for (std::uint32_t r = 0; r < 200; ++r) shuffled.emplace_back((r * 7) % 13, (r * 37) % 200);
  shuffled.emplace_back(3, (3 * 37) % 200);  // a pair given twice
  shuffled.emplace_back(3, 0);
  const struct {
    const char* name;
    Pairs pairs;
  } cases[] = {
      {"folder by folder in row order", {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {4, 4}}},
      {"rows out of order, folders met again, pairs repeated", shuffled},
      {"folder ids far apart", {{4'000'000'000u, 2}, {7, 1}, {4'000'000'000u, 0}, {7, 1}}},
      {"no pairs", {}},
  };
  for (const auto& c : cases) {
    // The expected list is sorted before unique, which drops only neighbouring equals. For the
    // folders far apart this leaves {7, 1}, {4'000'000'000, 0} and {4'000'000'000, 2}, the
    // repeated {7, 1} once.
    Pairs want = c.pairs;
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    Pairs got;
    DirFiles::from_pairs(c.pairs).for_each_row([&](std::uint32_t dir, std::uint32_t row) {
      got.emplace_back(dir, row);
    });
    // The visited pairs are not sorted first, so this also checks the order of the visit: by
    // folder, then by row.
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(FolderNameIndex, IndexesPathsNotRoots) {
  BuiltScope built = build_scope_index({{"drums/snare/s.wav", 0, 1}, {"Drums/k.wav", 1, 1}});
  // Folder 0 is the root and has no path to index, which leaves drums 1, drums/snare 2 and Drums
  // 3. Trigrams come from the whole path in folded case, so "dru" finds folder 2 through its
  // parent's name and folder 3 despite the capital.
  FolderNameIndex f = build_folder_name_index(built.index);
  EXPECT_EQ(f.paths.size(), 3u);
  EXPECT_EQ(f.paths.at(3), "Drums") << "paths keep their spelling";
  EXPECT_EQ(values(f.trigrams.at(make_trigram('d', 'r', 'u'))), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(values(f.trigrams.at(make_trigram('s', 'n', 'a'))), (std::vector<std::uint32_t>{2}));
}

TEST(TrigramIndex, LowBytesAndShortQueries) {
  TrigramIndex t;
  t.add_row_for_tests(0, {"kick.wav", "", "", "", "", ""});
  t.add_row_for_tests(1, {"Snare", "", "", "desc é", "", ""});
  t.add_row_for_tests(2, {"a b", "", "", "", "", ""});
  // The NULs after a field of three or more characters make no trigram: no
  // query holds a NUL, and the field's own trigrams hold each of its runs.
  EXPECT_FALSE(t.trigrams.count(make_trigram('a', 'v', 0)));
  EXPECT_FALSE(t.trigrams.count(make_trigram('v', 0, 0)));
  EXPECT_FALSE(t.trigrams.count(make_trigram(0, 0, 0)));
  // Row 1 is missing because of the é in its description; one character outside ASCII in any field
  // is enough.
  EXPECT_EQ(values(t.ascii_rows), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(values(t.candidates("KICK")), std::vector<std::uint32_t>{0});
  EXPECT_EQ(values(t.candidates("")), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(t.candidates("zzz").isEmpty());
  EXPECT_TRUE(t.candidates("qz").isEmpty());
  EXPECT_FALSE(t.short_run_is_common(" "));
  EXPECT_EQ(values(t.candidates(" ")), (std::vector<std::uint32_t>{1, 2}));
  // A run of two characters has no trigram of its own and is found through those that contain it,
  // here "kic" and "ick".
  EXPECT_EQ(values(t.candidates("ic")), std::vector<std::uint32_t>{0});
  EXPECT_FALSE(t.short_run_is_common("kic")) << "three characters have trigrams of their own";
  // A character in dozens of trigrams of every row makes every row a
  // candidate, to be checked row by row, rather than the union of its sets.
  TrigramIndex dense;
  std::string many;
  // Sets an "a" beside 75 different characters, '0' to 'z', to give it dozens of trigrams. '~'
  // comes after 'z' and so stays rare.
  for (char c = '0'; c <= 'z'; ++c) many += std::string("a") + c;
  dense.add_row_for_tests(0, {many, "", "", "", "", ""});
  dense.add_row_for_tests(1, {"b" + many, "", "", "", "", ""});
  dense.add_row_for_tests(2, {"~", "", "", "", "", ""});
  EXPECT_TRUE(dense.short_run_is_common("a"));
  // Row 2 holds no "a" and is still returned: candidates may be too many but never too few, and
  // the text itself has to decide.
  EXPECT_EQ(values(dense.candidates("a")), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_FALSE(dense.short_run_is_common("~"));
  EXPECT_EQ(values(dense.candidates("~")), std::vector<std::uint32_t>{2});
  // U+3069 and U+0169 share the low byte 0x69 ("i"): a candidate, not a proof.
  TrigramIndex j;
  j.add_row_for_tests(0, {"k\u3069c", "", "", "", "", ""});
  EXPECT_EQ(values(j.candidates("kic")), std::vector<std::uint32_t>{0});
  // A character whose low byte is 0 is no field's end: its trigrams stay.
  TrigramIndex zero;
  zero.add_row_for_tests(0, {"x\u4e00yz", "", "", "", "", ""});
  EXPECT_TRUE(zero.trigrams.count(make_trigram('x', 0, 'y')));
  EXPECT_EQ(values(zero.candidates("x\u4e00y")), std::vector<std::uint32_t>{0});
}

// Trigrams across the NUL between two fields are kept only where a field of
// one or two characters needs them: every one- and two-character run of every
// field still finds its row, and rows of longer fields keep none of them.
TEST(TrigramIndex, FieldSpanningTrigramsOnlyForShortFields) {
  const std::vector<RowFields> rows = {
      {"kick.wav", "Door Slam", "", "close perspective", "Foley", "DOORSlam"},
      {"ab", "x", "", "\u96e8", "\u91d1\u5c5e", "long field"},
      {"a", "", "", "", "", ""},
      {"", "", "", "", "", "yz"},
      {"ok", "go", "up", "", "", "q"},
      {"", "\u96e8\u306e", "", "", "", ""},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    TrigramIndex t;
    t.add_row_for_tests(0, rows[i]);
    // A second row holding none of the runs, so that every row as the answer shows.
    t.add_row_for_tests(1, {"mmmm", "", "", "", "", ""});
    bool all_long = true;
    for (std::string_view raw : rows[i]) {
      // Runs are cut from the normalised text by character; cutting by byte would split a
      // character and ask for text that is not UTF-8.
      const std::u32string chars = decode_utf8(normalize_text(raw));
      if (!chars.empty() && chars.size() < 3) all_long = false;
      for (std::size_t at = 0; at < chars.size(); ++at) {
        for (std::size_t len = 1; len <= 2 && at + len <= chars.size(); ++len) {
          std::string run;
          for (std::size_t k = at; k < at + len; ++k) append_utf8(run, chars[k]);
          EXPECT_TRUE(t.candidates(run).contains(0)) << run;
          // A run held to be common returns every row, and then finding row 0 would prove nothing.
          EXPECT_FALSE(t.short_run_is_common(run)) << run;
        }
      }
    }
    if (!all_long) continue;
    for (const auto& [gram, set] : t.trigrams) {
      // A trigram packs three low bytes, so a zero in one of them means a NUL between fields. That
      // holds here because the row checked is plain ASCII; a character such as U+4E00 would give a
      // zero byte of its own.
      const bool spans = (gram & 0xFF) == 0 || (gram & 0xFF00) == 0 || (gram & 0xFF0000) == 0;
      EXPECT_FALSE(spans) << std::hex << gram;
    }
  }
}

// A read file's sets are frozen a few dozen to a buffer: each reads back whole
// wherever it fell, one replaced or copied away stays right, and a copy keeps
// its sets once the index it was read into is gone.
TEST(TrigramIndex, SetsReadFromTheFileStayWholeAcrossTheirBuffers) {
  std::map<Trigram, RowSet> sets;
  for (Trigram t = 1; t <= 300; ++t) {
    RowSet rows;
    // The range stops before 70'000 and so passes 65'536, where a Roaring bitmap starts a new
    // container: one is filled whole and the next gets 4'464 rows.
    if (t % 7 == 0) rows.addRange(0, 70'000);  // dense: bitsets and runs
    for (std::uint32_t r = t; r < 150'000; r += t * 13) rows.add(r);
    sets.emplace(t * 3, std::move(rows));
  }
  TrigramIndex built;
  // Freezing consumes the map it is given, so it gets a copy and sets stays as the reference for
  // the checks below.
  std::unordered_map<Trigram, RowSet> live(sets.begin(), sets.end());
  built.trigrams = TrigramSets::freeze(std::move(live));
  built.all_rows.addRange(0, 150'000);
  built.file_count = 150'000;
  PayloadWriter w;
  encode_trigram_index(w, built);
  auto sealed = std::move(w).seal(kMagicSearch, built.file_count);
  ASSERT_TRUE(sealed);
  // The decoder reads the payload alone, so the header is cut off. The cut is made on a view of
  // the sealed bytes, which must outlive the cursor; a substr of the string itself would leave the
  // cursor on a temporary.
  PayloadCursor cursor(std::string_view(*sealed).substr(kHeaderBytes));
  auto decoded = decode_trigram_index(cursor);
  ASSERT_TRUE(decoded) << decoded.error().message;

  // Declared outside the block so that it outlives the index it is copied from.
  TrigramSets copy;
  {
    TrigramIndex read = std::move(*decoded);
    ASSERT_EQ(read.trigrams.size(), sets.size());
    EXPECT_TRUE(read.trigrams == built.trigrams);
    copy = read.trigrams;
    // A set joined in place leaves the others in their buffer untouched.
    std::unordered_map<Trigram, RowSet> more;
    // Trigram 210 is the set made for t = 70, which is dense and lacks row 149'999 (70 plus steps
    // of 910 never reach it), so the merge really changes it.
    more[3 * 70].add(149'999);
    read.trigrams.merge(std::move(more));
    sets[3 * 70].add(149'999);
    for (const auto& [t, rows] : sets) {
      const FrozenRowSet* held = read.trigrams.find(t);
      ASSERT_NE(held, nullptr) << t;
      EXPECT_EQ(values(held->thaw()), values(rows)) << "trigram " << t;
    }
  }
  // The copy was taken before the merge and must not show the added row, so the reference goes
  // back to its earlier state.
  sets[3 * 70].remove(149'999);
  for (const auto& [t, rows] : sets) {
    const FrozenRowSet* held = copy.find(t);
    ASSERT_NE(held, nullptr) << t;
    EXPECT_EQ(values(held->thaw()), values(rows)) << "copied trigram " << t;
  }
}

TEST(TagIndex, EditsKeepPathsAndLinks) {
  TagIndex t;
  t.insert_tag({1, "A", std::nullopt, "A", std::nullopt, "inherit", {}, 0, false});
  t.insert_tag({3, "C", 2, "A/B/C", std::nullopt, "inherit", {}, 0, false});  // parent not yet known
  t.insert_tag({2, "B", 1, "A/B", std::nullopt, "inherit", {}, 0, false});
  // Tag 3 was inserted before its parent and so stands among the roots; inserting tag 2 later does
  // not take it out. The next line adds it to its parent's children by hand.
  EXPECT_EQ(t.root_tag_ids, (std::vector<std::uint32_t>{1, 3}));
  t.tags[2].children.push_back(3);
  t.set_file_tags(10, {3});
  t.set_file_tags(11, {2});
  t.rebuild_subtree_cache();
  EXPECT_EQ(values(t.files_with_tag_deep(1)), (std::vector<std::uint32_t>{10, 11}));
  // Gives ancestor 1 and descendant 3, without tag 2 itself.
  EXPECT_EQ(t.lineage_ids(2), (std::vector<std::uint32_t>{1, 3}));

  // A new name changes the paths of all tags below and removes the old ones from the lookup by
  // path. It does not make the subtree cache stale, as the check a few lines on shows, because no
  // link has changed.
  t.rename_tag(1, "Z");
  EXPECT_EQ(t.tags[3].path, "Z/B/C");
  EXPECT_FALSE(t.path_to_id.count("A/B"));
  t.set_file_tag(10, 3);
  EXPECT_FALSE(t.subtree_cache_stale) << "a link that exists changes nothing";
  // File 12 never had this tag, yet taking it off marks the cache stale.
  t.unset_file_tag(12, 3);
  EXPECT_TRUE(t.subtree_cache_stale);

  // Removing a middle tag moves its child up to the parent and shortens the child's path. File 11
  // had only that tag and is left with none.
  t.remove_tags(2);
  EXPECT_EQ(t.tags[3].parent_id, 1u);
  EXPECT_EQ(t.tags[3].path, "Z/C");
  EXPECT_TRUE(t.tags_of_file(11).empty());
  // No rebuild comes before this call, so the deep lookup must give the right rows while the cache
  // is stale.
  EXPECT_EQ(values(t.files_with_tag_deep(1)), std::vector<std::uint32_t>{10});

  t.set_file_tags(10, {});
  EXPECT_TRUE(t.files_with_tag(3).isEmpty());
  t.clear();
  EXPECT_TRUE(t.files_with_tag_deep(1).isEmpty());
}

// Each tag is both parent and child of the other, so a walk up or down that did not remember
// visited tags would never return. Renaming, rebuilding and removing are called for the same
// reason: they have to come to an end.
TEST(TagIndex, WalksEndOnACycle) {
  TagIndex t;
  t.insert_tag({1, "A", 2, "A", std::nullopt, "inherit", {2}, 0, false});
  t.insert_tag({2, "B", 1, "A/B", std::nullopt, "inherit", {1}, 0, false});
  t.set_file_tags(5, {2});
  EXPECT_EQ(t.subtree_ids(1).size(), 2u);
  EXPECT_EQ(values(t.subtree_files(1)), std::vector<std::uint32_t>{5});
  EXPECT_EQ(t.lineage_ids(1).size(), 2u);
  t.rename_tag(1, "X");
  t.rebuild_subtree_cache();
  t.remove_tags(1);
  EXPECT_EQ(t.tags.size(), 1u);
}

}  // namespace
}  // namespace orvane::search_index

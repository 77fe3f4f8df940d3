/*
 * Builds small indexes in memory and checks what keyword queries, filters, sort orders, result
 * pages and facet counts return. The first tests use a fixed catalogue of four rows with answers
 * written by hand; the later ones build random catalogues from a seed and compare the index with a
 * brute-force count or a plain sort. In both, rebuild_all fills a SearchIndexState from a
 * catalogue and the checks run inside with_view. Expected values are row numbers, which follow the
 * order of libraries and of the files within them, so adding or moving a file in a catalogue
 * shifts them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "row_order.h"
#include "search_index/builder.h"
#include "search_index/search.h"
#include "search_index/state.h"
#include "search_index/text.h"
#include "support/memory_catalogue.h"

namespace orvane::search_index {
namespace {

using testing::MemoryCatalogue;

// Gives the rows in ascending order, so results can be compared with literal lists and used as the
// starting order of a stable sort.
std::vector<std::uint32_t> values(const RowSet& s) {
  std::vector<std::uint32_t> v(s.cardinality());
  s.toUint32Array(v.data());
  return v;
}

// A small fixed catalogue: two libraries, tags UCS > DOORS and Foley.
class SearchFixture : public ::testing::Test {
 protected:
  // The row numbers in the expectations below follow from the order of the add_file calls. Each
  // returned reference is filled in completely before the next file is added.
  void SetUp() override {
    cat.add_library(1, "lib-a", "Alpha");
    cat.add_library(2, "lib-b", "Beta");
    cat.add_tag(1, "UCS", std::nullopt);
    cat.add_tag(2, "DOORS", 1);
    cat.add_tag(3, "Foley", std::nullopt);
    auto& a0 = cat.add_file(1, 1, "doors/Door_Slam-Heavy.wav");  // row 0
    a0.description = "a heavy door";
    a0.ucs = "DOORS - Wood";
    // A stored 0 stands for an unknown duration; the Duration condition below has to leave this
    // row out of "less than 1000".
    a0.duration_ms = 0;
    a0.bit_depth = 32;
    a0.encoding = "float";
    a0.sample_rate = 48000;
    auto& a1 = cat.add_file(1, 2, "doors/inner/kick.wav");  // row 1
    a1.title = "Kick";
    a1.artist = "Drummer";
    a1.duration_ms = 500;
    a1.bit_depth = 32;
    // An uncommon rate on purpose: this is the one row that the sample_rate_other filter finds.
    a1.sample_rate = 12345;
    auto& a2 = cat.add_file(1, 3, "rain.flac");  // row 2
    a2.title = "Rain on a tin roof";
    // An ASCII title beside a Japanese description makes this the row that is not all ASCII.
    a2.description = "日本の雨";
    a2.duration_ms = 5000;
    a2.ucs = "RAIN";
    // File id 1 is used again in library 2, so a sound is identified only by library and file id
    // together.
    cat.add_file(2, 1, "x/empty.wav");  // row 3, no metadata at all
    // Sound 1:1 gets DOORS and sound 1:3 gets Foley. Rows 1 and 3 stay untagged, and UCS is
    // reached only through its child.
    cat.link(1, 1, 2);
    cat.link(1, 3, 3);
    ASSERT_TRUE(rebuild_all(cat, state));
  }

  template <typename F>
  auto view(F&& f, FieldMask mask = std::nullopt) {
    // The callable's result is copied out after the view has closed, so callers should return
    // plain values such as row vectors and not references into the index.
    auto r = state.with_view(mask, std::forward<F>(f));
    EXPECT_TRUE(r);
    return *r;
  }

  std::vector<std::uint32_t> search(IndexQuery q, PipelineMode mode = PipelineMode::Normal) {
    // The view gets the field mask of the query itself, so a restricted query runs on a view
    // opened for the same fields.
    return view([&](IndexView& v) { return values(run_pipeline(v, q, mode).hits); },
                search_field_mask(q.search_fields));
  }

  // Each test runs on its own fixture object, so a test that changes the catalogue or the index
  // leaves the others alone.
  MemoryCatalogue cat;
  SearchIndexState state;
};

// Whether the candidate check of a query keeps `row` (six fields parted by NUL).
bool row_kept(const QueryTerm& term, const std::string& row, const FieldMask& mask) {
  // A cache of one row made by hand: the arena is the row and the offsets mark its start and end,
  // so 20 bytes give {0, 20}. No build step normalizes the text, so the rows passed in must
  // already be in lower case.
  TextCache cache;
  cache.arena = row;
  cache.offsets = {0, static_cast<std::uint32_t>(row.size())};
  RowSet one;
  one.add(0);
  return verify_terms(one, cache, {term}, mask).contains(0);
}

// A row's text checked for a phrase in place, the whole row at once and field
// by field: each place the first word starts is tried in turn.
TEST(PhraseInRow, EveryPlaceOfTheFirstWordIsTried) {
  using namespace std::string_literals;
  // The phrase is written with one space, while the rows part the two words with a hyphen, an
  // underscore or two spaces.
  const QueryTerm phrase{"door slam", false, true, false};
  const FieldMask all;
  // The description is the fourth of the six fields, which is why rows with text there begin with
  // three NULs.
  const FieldMask description_only = std::vector<bool>{false, false, false, true, false, false};
  struct Case {
    const char* name;
    std::string row;  // six fields parted by NUL
    bool whole, description;
  };
  // The s suffix is needed because a plain C string would end at the first NUL. In "doordoor slam"
  // the first place fails, as "door" follows it, and the second, four bytes on, matches. A NUL
  // between the words is a field border and no separator, and a text ending in "sla" must be
  // refused without reading beyond the row.
  const Case cases[] = {
      {"first place", "door-slam.wav\0\0\0\0\0"s, true, false},
      {"a later place in the same field", "\0\0\0door knock, door  slam\0\0"s, true, true},
      {"a later field", "door knock\0\0\0wood door_slam\0\0"s, true, true},
      {"overlapping places", "\0\0\0doordoor slam\0\0"s, true, true},
      {"across two fields", "door\0slam\0\0\0\0"s, false, false},
      {"the text ends in the last word", "\0\0\0door door sla"s, false, false},
      {"no separator", "\0\0\0door doorslam\0\0"s, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row_kept(phrase, c.row, all), c.whole);
    EXPECT_EQ(row_kept(phrase, c.row, description_only), c.description);
  }
}

IndexQuery text_query(std::string text) {
  IndexQuery q;
  q.query_text = std::move(text);
  return q;
}

TEST_F(SearchFixture, PipelineWithoutConstraints) {
  IndexQuery q;
  EXPECT_TRUE(search(q).empty()) << "nothing asked, nothing returned";
  // The two facet modes give all four rows for the same empty query that returns nothing in Normal
  // mode.
  EXPECT_EQ(search(q, PipelineMode::IgnoreScope).size(), 4u);
  EXPECT_EQ(search(q, PipelineMode::IgnoreTags).size(), 4u);
  q.library_ids = std::vector<std::uint32_t>{};
  q.scope_dir_ids = std::vector<std::uint32_t>{};
  EXPECT_TRUE(search(q).empty());
  IndexQuery allowed;
  // Unlike the empty lists above, an empty list of allowed libraries is tried in IgnoreScope,
  // which gave all four rows before, so the empty result shows that it shuts out every library.
  allowed.allowed_library_ids = std::vector<std::uint32_t>{};
  EXPECT_TRUE(search(allowed, PipelineMode::IgnoreScope).empty());
  IndexQuery excluded;
  excluded.excluded_dir_ids = std::vector<std::uint32_t>{1};
  EXPECT_TRUE(search(excluded).empty()) << "an exclusion alone produces no candidates";
  IndexQuery scoped;
  scoped.library_ids = std::vector<std::uint32_t>{1};
  // Library 1 offers rows 0, 1 and 2. Excluding "doors" also removes row 1 in "doors/inner", which
  // leaves row 2.
  scoped.excluded_dir_ids = std::vector<std::uint32_t>{1};  // "doors"
  EXPECT_EQ(search(scoped), std::vector<std::uint32_t>{2});
}

TEST_F(SearchFixture, TextMatching) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::uint32_t> want;
  };
  // Expected rows are given in ascending order. "r-sl" finds "Door_Slam" since any separator may
  // stand between the pieces, while "on-ra" finds nothing although row 2 has both "on" and "Rain".
  // "kickdrummer" would match row 1 if title and artist were joined without a border. "AND OR"
  // leaves no term at all and so asks for nothing, and "-zzz" must also keep row 3, which has no
  // metadata.
  const Case cases[] = {
      {"plain", "kick", {1}},
      {"keywords only", "AND OR", {}},
      {"match all", "*", {0, 1, 2, 3}},
      {"match all but", "* -kick", {0, 2, 3}},
      {"negated only", "-door -rain", {1, 3}},
      {"or groups", "kick OR rain", {1, 2}},
      {"phrase over separators", "\"door slam heavy\"", {0}},
      {"phrase of short words", "\"-on a\"", {2}},
      {"short pieces across a separator", "\"r-sl\"", {0}},
      {"short pieces not next to each other", "\"on-ra\"", {}},
      {"unquoted words", "door slam", {0}},
      {"prefix wildcard", "drum*", {1}},
      {"not a prefix", "rummer*", {}},
      {"substring wildcard", "*rumm*", {1}},
      {"suffix wildcard", "*roof", {2}},
      {"across fields", "kickdrummer", {}},
      {"japanese", "雨", {2}},
      {"two ascii letters", "ki", {1}},
      {"one letter", "k", {1}},
      {"one letter in a row that is not all ASCII", "f", {2}},
      {"two letters only across words", "fr", {}},
      {"three ascii letters", "tin", {2}},
      {"empty row kept by negation", "-zzz", {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(search(text_query(c.text)), c.want);
  }
  // Row 0 has "heavy" in its file name and its description, so it is still found when only names
  // are searched.
  IndexQuery only_names = text_query("heavy");
  UiSearchFields fields;
  fields.title = fields.artist = fields.description = fields.genre = fields.ucs = false;
  only_names.search_fields = fields;
  EXPECT_EQ(search(only_names), std::vector<std::uint32_t>{0}) << "the file name has it";
  only_names.query_text = "drummer";
  EXPECT_TRUE(search(only_names).empty()) << "only in the artist";
}

TEST_F(SearchFixture, FolderNamesAddTheirFiles) {
  IndexQuery q = text_query("inner");
  UiSearchFields fields;
  // Switches the folder match on beside the other default fields. No text of row 1 holds "inner",
  // so it can only come in through its folder.
  fields.folder_path = true;
  q.search_fields = fields;
  auto hits = view([&](IndexView& v) { return run_pipeline(v, q, PipelineMode::Normal); });
  EXPECT_EQ(values(hits.hits), std::vector<std::uint32_t>{1});
  // One folder matches, "doors/inner", and it brings in one file.
  EXPECT_EQ(hits.folder_dir_hits, 1u);
  EXPECT_EQ(hits.folder_expanded_files, 1u);
  ASSERT_TRUE(hits.folder_index_ms);
  q.query_text = "do";  // two characters: every path is tested
  // "do" is part of "doors", and the match takes in the subfolder too: row 1 comes only from
  // there, while row 0 also has it in its texts.
  EXPECT_EQ(search(q), (std::vector<std::uint32_t>{0, 1}));
  q.query_text = "x";
  // One character is enough for a folder: "x" is the folder of row 3 and occurs in no text of the
  // four rows.
  EXPECT_EQ(search(q), (std::vector<std::uint32_t>{3}));
  q.search_fields.reset();
  q.query_text = "inner";
  auto plain = view([&](IndexView& v) { return run_pipeline(v, q, PipelineMode::Normal); });
  EXPECT_FALSE(plain.folder_dir_hits) << "figures only when the folder match ran";
}

TEST_F(SearchFixture, TagsFormatsAndWhereConditions) {
  IndexQuery tags;
  // Tag 99 does not exist and is passed over, leaving UCS, which row 0 holds through DOORS.
  tags.tag_ids = std::vector<std::uint32_t>{1, 99};
  EXPECT_EQ(search(tags), std::vector<std::uint32_t>{0}) << "UCS holds DOORS";
  tags.tag_ids = std::vector<std::uint32_t>{99};
  EXPECT_TRUE(search(tags).empty()) << "an unknown tag alone is no filter, so nothing is asked";
  tags.tag_ids = std::vector<std::uint32_t>{2, 3};
  // Now a row needs both tags. DOORS is on row 0 and Foley on row 2, so no row qualifies.
  tags.tag_mode_any = false;
  EXPECT_TRUE(search(tags).empty());

  IndexQuery formats;
  formats.format_filters = FormatFilters{};
  EXPECT_TRUE(search(formats).empty()) << "an empty block is no filter";
  // Only row 1 has a known rate outside the usual ones; rows 2 and 3 were given no rate and are
  // not counted as "other".
  formats.format_filters->sample_rate_other = true;
  EXPECT_EQ(search(formats), std::vector<std::uint32_t>{1});
  // The parts of the block must hold together: row 1 passes the rate but does not have this format
  // code.
  formats.format_filters->formats = {6};
  EXPECT_TRUE(search(formats).empty());

  // Runs a single condition as the whole query, so each expectation below shows that condition
  // alone.
  auto where = [&](WhereFilter w) {
    IndexQuery q;
    q.where_filters = std::vector<WhereFilter>{w};
    return search(q);
  };
  EXPECT_EQ(where({WhereKind::Duration, 0, {CompareKind::Lt, 1000, 0, {}}, {}}),
            std::vector<std::uint32_t>{1})
      << "a duration of 0 is unknown, never less";
  // Row 0 is marked as float and row 1 is not; the bit depth condition takes both.
  EXPECT_EQ(where({WhereKind::BitDepth, 0, {CompareKind::Eq, 32, 0, {}}, {}}),
            (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(where({WhereKind::UcsCategory, 0, {}, {"doors"}}), std::vector<std::uint32_t>{0});
  // Row 2 has "RAIN" and passes. Rows 1 and 3 have no UCS text, so there is nothing that could
  // differ from "doors".
  EXPECT_EQ(where({WhereKind::UcsCategory, 1, {}, {"doors"}}), std::vector<std::uint32_t>{2})
      << "negated, rows without UCS text stay out";
  EXPECT_EQ(where({WhereKind::Untagged, 0, {}, {}}), (std::vector<std::uint32_t>{1, 3}));
  // The 1 is no negation here, which would give rows 0 and 2. It lets in row 2 with its Foley tag,
  // while row 0 with a tag below UCS stays out.
  EXPECT_EQ(where({WhereKind::Untagged, 1, {}, {}}), (std::vector<std::uint32_t>{1, 2, 3}));
  // With match_any a row needs one of the conditions: the format code finds row 2 and the duration
  // row 1. No row meets both, so the same filters find nothing once match_any is off.
  IndexQuery either;
  either.match_any = true;
  either.where_filters = std::vector<WhereFilter>{
      {WhereKind::Format, 0, {CompareKind::Eq, 3, 0, {}}, {}},
      {WhereKind::Duration, 0, {CompareKind::Eq, 500, 0, {}}, {}}};
  EXPECT_EQ(search(either), (std::vector<std::uint32_t>{1, 2}));
  either.match_any = false;
  EXPECT_TRUE(search(either).empty());
}

TEST_F(SearchFixture, FacetsIgnoreTheirOwnDimension) {
  IndexQuery q = text_query("*");
  auto facets = view([&](IndexView& v) { return facet_counts(v, q); });
  EXPECT_TRUE(facets.no_selection);
  EXPECT_EQ(facets.library_hits.at(1), 3u);
  // No file is linked to UCS directly; the hit is the DOORS link of row 0 counted for its parent.
  EXPECT_EQ(facets.tag_hits.at(1), 1u);
  q.library_ids = std::vector<std::uint32_t>{2};
  facets = view([&](IndexView& v) { return facet_counts(v, q); });
  EXPECT_FALSE(facets.no_selection);
  EXPECT_EQ(facets.library_hits.at(1), 3u) << "the library scope is ignored for library counts";
  // The entry is present with a count of 0, since at() would throw for a missing tag.
  EXPECT_EQ(facets.tag_hits.at(1), 0u) << "tag counts stay within the library";
  auto [counts, members] = view([&](IndexView& v) {
    // Members are positions in this list and not rows: 2:1 is 0, the unknown 9:9 still uses up 1,
    // and 1:3 is 2.
    return facet_counts_for_keys(v, {{2, 1}, {9, 9}, {1, 3}});
  });
  EXPECT_EQ(counts.library_hits.at(1), 1u);
  EXPECT_EQ(members.library_members.at(2), std::vector<std::uint32_t>{0});
  EXPECT_EQ(members.library_members.at(1), std::vector<std::uint32_t>{2});
  EXPECT_EQ(members.tag_members.at(3), std::vector<std::uint32_t>{2});

  // Folder members list input positions in ascending row order, up to the library root.
  auto [dirs, dir_members] = view([&](IndexView& v) {
    // Positions 0, 1 and 3 are rows 2, 1 and 0. Position 2 is unknown and position 4 repeats 1:2.
    // In row order the library root lists 3, 1, 0; the repeat is neither listed nor counted.
    return facet_counts_for_keys(v, {{1, 3}, {1, 2}, {7, 7}, {1, 1}, {1, 2}});
  });
  // Looks the folder up by path, so the expectations do not depend on how folder ids are numbered.
  auto dir = [&](std::uint32_t library, const char* path) {
    return *view([&](IndexView& v) { return v.scope_index.dir_id_for_path(library, path); });
  };
  EXPECT_EQ(dir_members.dir_members.at(dir(1, "")), (std::vector<std::uint32_t>{3, 1, 0}));
  EXPECT_EQ(dir_members.dir_members.at(dir(1, "doors")), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(dir_members.dir_members.at(dir(1, "doors/inner")), std::vector<std::uint32_t>{1});
  EXPECT_FALSE(dir_members.dir_members.contains(dir(2, ""))) << "no member, no entry";
  EXPECT_EQ(dirs.dir_hits.at(dir(1, "")), 3u);
  EXPECT_EQ(dirs.dir_hits.at(dir(2, "x")), 0u) << "every folder is present";
  // Library 1 has its root, "doors" and "doors/inner"; library 2 has its root and "x". Counts
  // cover all five, member lists only folders with a member.
  EXPECT_EQ(dirs.dir_hits.size(), 5u);
}

// --- Brute force against random small indexes ---

struct RandomIndex {
  MemoryCatalogue cat;
  SearchIndexState state;
  // A copy of the catalogue's files indexed by row, which lets the brute-force checks read a row's
  // data without going through the index.
  std::vector<CatalogueFile> rows;  // by row
  std::vector<std::uint32_t> library_of_row;
};

// Everything random here is drawn from the seed, so a seed printed by a failing check leads back
// to the same index.
std::unique_ptr<RandomIndex> random_index(std::uint32_t seed) {
  auto idx = std::make_unique<RandomIndex>();
  std::mt19937 rng(seed);
  const char* const folders[] = {"", "a/", "a/b/", "c/", "c/d/e/"};
  idx->cat.add_tag(1, "UCS", std::nullopt);
  idx->cat.add_tag(2, "DOORS", 1);
  // Three levels, UCS over DOORS over WOOD, so a link on WOOD has to count for two ancestors.
  idx->cat.add_tag(3, "WOOD", 2);
  idx->cat.add_tag(4, "Mood", std::nullopt);
  const std::uint32_t libraries = 1 + rng() % 3;
  for (std::uint32_t l = 1; l <= libraries; ++l) {
    // The names run against the ids (library 1 is "Lib 3", library 3 is "Lib 1") and library 2 has
    // none, so sorting by id instead of by name would not pass unnoticed.
    idx->cat.add_library(l, "uuid-" + std::to_string(l), l == 2 ? "" : "Lib " + std::to_string(4 - l));
    // From 0 to 59 files, so a library can be empty.
    const std::uint32_t files = rng() % 60;
    for (std::uint32_t i = 0; i < files; ++i) {
      // Only 50 different names are possible, so equal names occur often and the later tie-breaks
      // are put to use.
      std::string name = "f" + std::to_string(rng() % 25) + (rng() % 2 ? "_x" : "") + ".wav";
      auto f = testing::make_file(i + 1, std::string(folders[rng() % 5]) + name, rng());
      idx->cat.libs[l].files.push_back(f);
      if (rng() % 3 == 0) idx->cat.link(l, i + 1, 1 + rng() % 4);
    }
  }
  // Walks libraries and files in the order in which the build numbers its rows; rows and
  // library_of_row are only right as long as the two orders agree.
  for (const auto& [id, lib] : idx->cat.libs) {
    for (const auto& f : lib.files) {
      idx->rows.push_back(f);
      idx->library_of_row.push_back(id);
    }
  }
  EXPECT_TRUE(rebuild_all(idx->cat, idx->state));
  return idx;
}

// Every row in the order of the field comparator, one comparison at a time.
std::vector<std::uint32_t> compared_order(const IndexView& v, SortKey key) {
  std::vector<std::uint32_t> rows(v.column_store.row_count);
  std::iota(rows.begin(), rows.end(), 0u);
  // A sort key holds a direction and a field, and the comparator needs them apart.
  std::stable_sort(rows.begin(), rows.end(), field_comparator(v, key_is_desc(key), field_of_key(key)));
  return rows;
}

// The built lists rank texts once and break ties by file-name position; they
// must equal sorting each key with the comparison rules directly.
TEST(SortedListsProperty, EqualOneKeyAtATimeSorting) {
  // Other seeds than the page and facet tests use, so the sorted lists are checked on indexes of
  // their own.
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    auto idx = random_index(seed + 200);
    auto ok = idx->state.with_view(std::nullopt, [&](IndexView& v) {
      for (int p = 0; p < kSortKeyCount; ++p) {
        const auto key = static_cast<SortKey>(p);
        if (p == 12 || p == 13 || p >= 32) continue;  // built by their own routines
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " key " << p);
        const auto rows = v.sorted_lists.rows_in_order(key);  // folded or whole
        // An ASSERT leaves only the lambda it stands in, so a missing list ends the check for this
        // seed while the next seeds still run.
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(*rows, compared_order(v, key));
      }
    });
    ASSERT_TRUE(ok);
  }
}

// Texts that share a long beginning and differ only well after it: the
// build orders by a few leading key bytes first and must fall back to the
// whole natural order for exactly these.
TEST(SortedListsProperty, TextsAlikeForTheirFirstBytesSortByTheWholeText) {
  const std::string stem = "Door Wood Creak Long Take ";
  // Numbers with and without leading zeros, letters that differ only in case or width, Japanese
  // followed by digits, an empty tail and "10" twice. They give both near neighbours and real ties
  // after the shared stem.
  const char* const tails[] = {"2",  "10", "02", "002", "1b",   "01b",  "a",    "A",   "\uFF41",
                               "\uFF11\uFF10", "9", "",  "\u96E8", "\u96E82", "\u96E810", "2 x", "2x", "10"};
  MemoryCatalogue cat;
  cat.add_library(1, "uuid-1", "Lib");
  std::vector<std::string> names;
  std::int64_t id = 0;
  for (const char* tail : tails) {
    for (const char* folder : {"a/", "b/"}) {  // every name twice: runs of equal names
      ++id;
      auto f = testing::make_file(id, folder + stem + tail + ".wav", static_cast<std::uint32_t>(id));
      f.title = stem + tail;
      f.description = stem + stem + tail;
      cat.libs[1].files.push_back(f);
      // One library filled in order means that the position in names is the row number.
      names.push_back(normalize_text(f.file_name));
    }
  }
  SearchIndexState state;
  ASSERT_TRUE(rebuild_all(cat, state));
  auto ok = state.with_view(std::nullopt, [&](IndexView& v) {
    std::vector<std::uint32_t> asc(names.size());
    for (std::uint32_t r = 0; r < asc.size(); ++r) asc[r] = r;
    // Sorted separately and not made by reversing asc: rows 0 and 1 share a name, so row 0 comes
    // first in both directions, and a reversal would put row 1 first.
    std::vector<std::uint32_t> desc = asc;
    // Sorts with natural_cmp on the normalized names alone, so this reference does not use the
    // index or its comparator.
    std::sort(asc.begin(), asc.end(), [&](std::uint32_t x, std::uint32_t y) {
      const auto c = natural_cmp(names[x], names[y]);
      return c != 0 ? c < 0 : x < y;
    });
    // Descending keeps equal names in ascending row order.
    std::sort(desc.begin(), desc.end(), [&](std::uint32_t x, std::uint32_t y) {
      const auto c = natural_cmp(names[x], names[y]);
      return c != 0 ? c > 0 : x < y;
    });
    EXPECT_EQ(v.sorted_lists.rows_in_order(SortKey::FileNameAsc), asc);
    EXPECT_EQ(v.sorted_lists.rows_in_order(SortKey::FileNameDesc), desc);
    for (const SortKey key : {SortKey::TitleAsc, SortKey::TitleDesc, SortKey::DescriptionAsc,
                              SortKey::DescriptionDesc}) {
      SCOPED_TRACE(::testing::Message() << "key " << static_cast<int>(key));
      EXPECT_EQ(v.sorted_lists.rows_in_order(key), compared_order(v, key));
    }
  });
  ASSERT_TRUE(ok);
}

TEST(OrderedPageProperty, EqualsAFullSortForEveryFieldAndDirection) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    auto idx = random_index(seed);
    // The candidates come from a generator of their own, apart from the one that built the
    // catalogue.
    std::mt19937 rng(seed * 31);
    auto ok = idx->state.with_view(std::nullopt, [&](IndexView& v) {
      const std::uint32_t n_rows = v.column_store.row_count;
      // Runs over the enum values from 0 to Folder; a field placed after Folder would not be
      // reached.
      for (int f = 0; f <= static_cast<int>(SortField::Folder); ++f) {
        for (bool desc : {false, true}) {
          for (std::uint32_t n : {1u, 3u, 50u}) {
            RowSet candidates;
            // Between 1 and 100 percent of the rows become candidates. At 100 every row is taken,
            // at 1 often none, so pages are drawn from sparse and full sets alike.
            const std::uint32_t density = 1 + rng() % 100;
            for (std::uint32_t r = 0; r < n_rows; ++r) {
              if (rng() % 100 < density) candidates.add(r);
            }
            const auto field = static_cast<SortField>(f);
            std::vector<std::uint32_t> all = values(candidates);
            // Reference: a plain full sort with the field comparator.
            std::stable_sort(all.begin(), all.end(), field_comparator(v, desc, field));
            // A page is the beginning of the full order, and it is shorter than n when there are
            // fewer candidates.
            if (all.size() > n) all.resize(n);
            auto page = ordered_page(v, candidates, desc, field, n);
            // The strategy in the trace tells which way of making the page produced the wrong
            // order.
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " field " << f << " desc "
                                              << desc << " n " << n << " strategy "
                                              << int(page.strategy));
            EXPECT_EQ(page.rows, all);
          }
        }
      }
    });
    ASSERT_TRUE(ok);
  }
}

TEST(OrderedPageProperty, ComparatorFollowsTheRules) {
  auto idx = random_index(5);
  auto ok = idx->state.with_view(std::nullopt, [&](IndexView& v) {
    const auto& rows = idx->rows;
    // Normalized here from the catalogue's own file name, so the tie-break is checked without the
    // index's stored name order.
    auto name = [&](std::uint32_t r) { return normalize_text(rows[r].file_name); };
    // Duration: value, then name, then row; descending reverses the value only.
    auto less = field_comparator(v, true, SortField::Duration);
    // All ordered pairs, a row with itself included: there want is false, as sorting requires of a
    // comparator.
    for (std::uint32_t x = 0; x < rows.size(); ++x) {
      for (std::uint32_t y = 0; y < rows.size(); ++y) {
        const std::uint32_t dx = v.column_store.duration_ms[x];
        const std::uint32_t dy = v.column_store.duration_ms[y];
        // With durations 500 and 200 the 500 comes first because the order is descending; with
        // equal durations the name and then the row decide, both ascending.
        bool want = dx != dy ? dx > dy
                             : (natural_cmp(name(x), name(y)) != 0 ? natural_cmp(name(x), name(y)) < 0
                                                                    : x < y);
        ASSERT_EQ(less(x, y), want) << x << " " << y;
      }
    }
    // Title: empty titles last ascending, first descending.
    auto asc = field_comparator(v, false, SortField::Title);
    auto dsc = field_comparator(v, true, SortField::Title);
    for (std::uint32_t x = 0; x < rows.size(); ++x) {
      for (std::uint32_t y = 0; y < rows.size(); ++y) {
        // Field 1 is the title; field 0 is the file name.
        const bool ex = v.text_cache.text_field(x, 1).empty();
        const bool ey = v.text_cache.text_field(y, 1).empty();
        if (ex && !ey) {
          ASSERT_FALSE(asc(x, y));
          ASSERT_TRUE(dsc(x, y));
        }
      }
    }
    // File name ascending (compared through the stored positions): natural
    // order, then row, with empty names last like every text.
    auto by_name = field_comparator(v, false, SortField::Filename);
    for (std::uint32_t x = 0; x < rows.size(); ++x) {
      for (std::uint32_t y = 0; y < rows.size(); ++y) {
        const std::string_view nx = v.text_cache.file_name_text(x);
        const std::string_view ny = v.text_cache.file_name_text(y);
        // If just one name is empty, x comes first only when y is the empty one. Two names of the
        // same kind are compared in natural order, then by row.
        bool want = nx.empty() != ny.empty() ? ny.empty()
                    : natural_cmp(nx, ny) != 0 ? natural_cmp(nx, ny) < 0
                                               : x < y;
        ASSERT_EQ(by_name(x, y), want) << x << " " << y;
      }
    }
  });
  ASSERT_TRUE(ok);
}

// An empty path is the library root and takes every row of that library. Otherwise the row's
// folder must be the path itself or begin with the path and a slash: for "a" the folder "a/b"
// counts, while "ab" would not.
bool row_in_subtree(const RandomIndex& idx, std::uint32_t row, const DirNode& dir) {
  if (idx.library_of_row[row] != dir.library_id) return false;
  const std::string& p = idx.rows[row].relative_path;
  std::string folder = p.rfind('/') == std::string::npos ? "" : p.substr(0, p.rfind('/'));
  return dir.path.empty() || folder == dir.path || folder.rfind(dir.path + "/", 0) == 0;
}

TEST(FacetCountsProperty, EqualBruteForceCounting) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    auto idx = random_index(seed + 100);
    std::mt19937 rng(seed);
    IndexQuery q;
    const char* const texts[] = {"", "kick", "door OR rain", "-glass", "*"};
    q.query_text = texts[rng() % 5];
    // The library asked for may be missing from an index with fewer than three; no row is then in
    // scope and the tag counts must all be 0.
    if (rng() % 2) q.library_ids = std::vector<std::uint32_t>{1 + static_cast<std::uint32_t>(rng() % 3)};
    if (rng() % 2) q.tag_ids = std::vector<std::uint32_t>{1 + static_cast<std::uint32_t>(rng() % 4)};
    if (rng() % 2) {
      q.format_filters = FormatFilters{};
      q.format_filters->formats = {0, 3};
    }
    // Tests each field on its own, so a match can never run from one field into the next.
    auto text_ok = [&](std::uint32_t r) {
      const auto& f = idx->rows[r];
      std::vector<std::string> fields = {f.file_name, f.title.value_or(""), f.artist.value_or(""),
                                         f.description.value_or(""), f.genre.value_or(""), f.ucs.value_or("")};
      auto has = [&](const char* t) {
        for (auto& x : fields) {
          if (normalize_text(x).find(t) != std::string::npos) return true;
        }
        return false;
      };
      std::string t = *q.query_text;
      if (t.empty() || t == "*") return true;
      if (t == "kick") return has("kick");
      if (t == "door OR rain") return has("door") || has("rain");
      // The last branch stands for "-glass". A text added to the list above needs its own branch,
      // or it would be counted as this one.
      return !has("glass");
    };
    auto ok = idx->state.with_view(std::nullopt, [&](IndexView& v) {
      auto tag_ok = [&](std::uint32_t r, std::uint32_t tag) {
        // Takes the rows from the index's deep tag sets, so links on child tags count for the
        // parent, as they do in the facets.
        return v.tag_index.files_with_tag_deep(tag).contains(r);
      };
      auto format_ok = [&](std::uint32_t r) {
        if (!q.format_filters) return true;
        auto code = v.column_store.format[r];
        // The same two codes as in the filter set up above; the two places have to change
        // together.
        return code == 0 || code == 3;
      };
      auto library_ok = [&](std::uint32_t r) {
        return !q.library_ids || (*q.library_ids)[0] == idx->library_of_row[r];
      };
      auto tags_ok = [&](std::uint32_t r) { return !q.tag_ids || tag_ok(r, (*q.tag_ids)[0]); };
      auto facets = facet_counts(v, q);
      const std::uint32_t n = v.column_store.row_count;
      for (const auto& [library, count] : facets.library_hits) {
        std::uint32_t want = 0;
        for (std::uint32_t r = 0; r < n; ++r) {
          // Leaves out library_ok, because a library's count ignores the library scope. Each true
          // adds 1 to want.
          want += idx->library_of_row[r] == library && text_ok(r) && tags_ok(r) && format_ok(r);
        }
        EXPECT_EQ(count, want) << "seed " << seed << " library " << library;
      }
      for (const auto& [dir, count] : facets.dir_hits) {
        std::uint32_t want = 0;
        const DirNode& node = *v.scope_index.dir_entry(dir);
        for (std::uint32_t r = 0; r < n; ++r) {
          // Folder counts ignore the library scope as well; text, tags and formats still apply.
          want += row_in_subtree(*idx, r, node) && text_ok(r) && tags_ok(r) && format_ok(r);
        }
        EXPECT_EQ(count, want) << "seed " << seed << " dir " << node.path;
      }
      // All four tags are present, those without hits included.
      EXPECT_EQ(facets.tag_hits.size(), 4u);
      for (const auto& [tag, count] : facets.tag_hits) {
        std::uint32_t want = 0;
        for (std::uint32_t r = 0; r < n; ++r) {
          // The reverse of the two counts above: the library scope applies and the tag filter is
          // left out.
          want += tag_ok(r, tag) && text_ok(r) && library_ok(r) && format_ok(r);
        }
        EXPECT_EQ(count, want) << "seed " << seed << " tag " << tag;
      }
      // The reply's counts: the same figures, ids with hits alone, ascending.
      auto with_hits = [](const auto& counts) {
        // Turns the counts {3: 0, 4: 1, 1: 2} into the entries (1, 2) and (4, 1): zeros are
        // dropped and the rest is sorted by id.
        std::vector<IdCounts::Entry> out;
        for (const auto& [id, count] : counts) {
          if (count != 0) out.emplace_back(id, count);
        }
        std::sort(out.begin(), out.end());
        return out;
      };
      const FacetHits hits = facet_hits(v, q);
      EXPECT_EQ(hits.library_hits, with_hits(facets.library_hits)) << "seed " << seed;
      EXPECT_EQ(hits.dir_hits, with_hits(facets.dir_hits)) << "seed " << seed;
      EXPECT_EQ(hits.tag_hits, with_hits(facets.tag_hits)) << "seed " << seed;
      EXPECT_EQ(hits.no_selection, facets.no_selection) << "seed " << seed;
    });
    ASSERT_TRUE(ok);
  }
}

}  // namespace
}  // namespace orvane::search_index

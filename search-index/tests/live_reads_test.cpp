// The public reads and structural edits of the live index: what each answers
// for sounds, rows and tags it holds and does not hold, and that a poisoned
// part is reported rather than read.
#include "search_index/live_reads.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "builder_common.h"
#include "search_index/builder.h"
#include "search_index/patches.h"
#include "search_index/text.h"
#include "search_index/text_cache.h"
#include "support/memory_catalogue.h"

namespace orvane::search_index {
namespace {

using testing::MemoryCatalogue;

// The text field that the visiting tests ask for. Sounds 1 and 3 are given different ucs texts, so
// a visit can tell their rows apart.
constexpr int kUcsField = 5;

// Library 1 holds sounds 1..3 (lengths 500, 1500, 2500 ms, ratings 0, 2, 5,
// UCS "DOORS - Wood", none, "RAIN"); library 2 holds sound 7 (4000 ms, rating
// 3). Tag 11 (Doors/Wood) sits below tag 10 (Doors); 1:1 links to 11 and 2:7
// to 10.
SearchIndexState live_index() {
  MemoryCatalogue cat;
  cat.add_library(1, "u1", "One");
  cat.add_library(2, "u2", "Two");
  const std::uint32_t lengths[] = {500, 1500, 2500};
  const std::int64_t ratings[] = {0, 2, 5};
  const char* const ucs[] = {"DOORS - Wood", "", "RAIN"};
  // Ids count from 1 and the arrays from 0, hence the i - 1. All three sounds sit in the folder
  // "Doors", while sound 7 lies in no folder; the folder test relies on that.
  for (std::int64_t i = 1; i <= 3; ++i) {
    CatalogueFile f = testing::make_file(i, "Doors/f" + std::to_string(i) + ".wav",
                                         static_cast<std::uint32_t>(i));
    f.duration_ms = lengths[i - 1];
    f.rating = ratings[i - 1];
    f.ucs = ucs[i - 1];
    cat.libs[1].files.push_back(std::move(f));
  }
  CatalogueFile g = testing::make_file(7, "g.wav", 7);
  g.duration_ms = 4000;
  g.rating = 3;
  cat.libs[2].files.push_back(std::move(g));
  cat.add_tag(10, "Doors", std::nullopt);
  cat.add_tag(11, "Wood", 10);
  cat.link(1, 1, 11);
  cat.link(2, 7, 10);
  // The built data is moved into the state, so each call gives a test its own index to edit or
  // poison.
  return SearchIndexState(std::move(build_from_catalogue(cat)->data));
}

// Tests look rows up rather than assume the order the builder numbers them in. The fallback 0 can
// be a real row, so the recorded EXPECT failure is what marks a lookup that went wrong.
std::uint32_t row_of(IndexAccess& access, FileKey key) {
  auto rows = rows_of_sounds(access, {key});
  EXPECT_TRUE(rows && (*rows)[0]);
  return rows && (*rows)[0] ? *(*rows)[0] : 0;
}

// Both length bounds are inclusive. A list of exact ratings, when not empty, takes precedence over
// min_rating.
LengthAndRating lengths_and_ratings(std::uint32_t shortest, std::uint32_t longest, bool by_rating,
                                    std::uint8_t min_rating, std::vector<std::uint8_t> ratings) {
  LengthAndRating out;
  out.shortest_ms = shortest;
  out.longest_ms = longest;
  out.by_rating = by_rating;
  out.min_rating = min_rating;
  out.ratings = std::move(ratings);
  return out;
}

// Rows are numbered from 0, so the count doubles as the first row number past the columns, and the
// tests use it that way.
std::uint32_t row_count(IndexAccess& access) {
  return (*lock_internal(access.parts().column_store))->row_count;
}

TEST(LiveReads, RowsAndSoundsTranslateBothWays) {
  SearchIndexState index = live_index();
  auto access = index.read();
  ASSERT_TRUE(access);
  const std::uint32_t past = row_count(*access);
  const std::uint32_t r2 = row_of(*access, {1, 2});
  const std::uint32_t r7 = row_of(*access, {2, 7});

  auto every = every_indexed_row(*access);
  ASSERT_TRUE(every);
  EXPECT_EQ(every->cardinality(), 4u);

  // Answers stand in the positions of the rows asked for, so an absent row must leave an empty
  // place rather than shift those after it.
  struct Case {
    const char* name;
    std::vector<std::uint32_t> rows;
    std::vector<std::optional<FileKey>> want;
  };
  const Case cases[] = {
      {"in the rows' order", {r7, r2}, {FileKey{2, 7}, FileKey{1, 2}}},
      {"a row past the columns holds nothing", {past, r2}, {std::nullopt, FileKey{1, 2}}},
      {"a row given twice is read twice", {r2, r2}, {FileKey{1, 2}, FileKey{1, 2}}},
      {"no rows", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = sounds_at_rows(*access, c.rows);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }

  // The rows go in unsorted, but a row set has no memory of that. The expected pairs are therefore
  // put in order with min and max, whichever of the two rows the builder numbered lower.
  RowSet some;
  some.add(r7);
  some.add(past);
  some.add(r2);
  auto all_of_them = sounds_of_row_set(*access, some);
  ASSERT_TRUE(all_of_them);
  const std::vector<std::pair<std::uint32_t, FileKey>> ascending{
      {std::min(r2, r7), r2 < r7 ? FileKey{1, 2} : FileKey{2, 7}},
      {std::max(r2, r7), r2 < r7 ? FileKey{2, 7} : FileKey{1, 2}}};
  EXPECT_EQ(*all_of_them, ascending) << "ascending, the row past the columns left out";
  // The optional filter keeps sounds of the libraries listed; with library 2 alone, sound 1:2
  // falls away and 2:7 remains.
  const std::unordered_set<std::uint32_t> second{2};
  auto of_library = sounds_of_row_set(*access, some, &second);
  ASSERT_TRUE(of_library);
  EXPECT_EQ(*of_library, (std::vector<std::pair<std::uint32_t, FileKey>>{{r7, FileKey{2, 7}}}));

  // position_of_row leads from a row back to the place of its key in the request: 2:7 was asked
  // first, so its row maps to 0. The unknown key 9:9 adds no row and is no failure.
  auto found = find_rows_of_sounds(*access, {{2, 7}, {9, 9}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->rows.cardinality(), 1u);
  EXPECT_EQ(found->position_of_row.at(r7), 0u);

  // Library membership is read in two ways, from the column of each row and from the scope index.
  // Library 1 gives 3 rows by the first, and libraries 1 and 2 give 3 + 1 = 4 by the second.
  auto by_column = rows_whose_library_is(*access, {1});
  ASSERT_TRUE(by_column);
  EXPECT_EQ(by_column->cardinality(), 3u);
  EXPECT_FALSE(by_column->contains(r7));
  auto by_scope = files_of_libraries(*access, {1, 2, 5});
  ASSERT_TRUE(by_scope);
  EXPECT_EQ(by_scope->cardinality(), 4u) << "an unknown library adds nothing";
}

TEST(LiveReads, IndexedSoundsCarryTheirRatingAndTagsOfOneMoment) {
  SearchIndexState index = live_index();
  // Sound 1:3 was built with rating 5 and no tag, so the rating 1 and the tag 10 found below can
  // come from nowhere but these patches. Both are finished before the read access is taken.
  ASSERT_TRUE(patch_ratings(index, {{{1, 3}, 1}}));
  ASSERT_TRUE(patch_tag_links(index, {{{1, 3}, 10, true}}));
  auto access = index.read();
  auto got = indexed_sounds(*access, {{1, 1}, {9, 9}, {1, 3}, {1, 1}});
  ASSERT_TRUE(got);
  // Four keys give four answers, with the unknown one empty and the repeated one answered again,
  // so callers can match them by position.
  ASSERT_EQ(got->size(), 4u);
  ASSERT_TRUE((*got)[0]);
  EXPECT_EQ((*got)[0]->rating, 0);
  EXPECT_EQ((*got)[0]->tag_ids, std::vector<std::uint32_t>{11});
  EXPECT_FALSE((*got)[1]) << "a sound the index does not hold";
  ASSERT_TRUE((*got)[2]);
  EXPECT_EQ((*got)[2]->rating, 1) << "the patched rating, not the built one";
  EXPECT_EQ((*got)[2]->tag_ids, std::vector<std::uint32_t>{10});
  ASSERT_TRUE((*got)[3]);
  EXPECT_EQ((*got)[3]->row, (*got)[0]->row) << "a key given again names the same row";
}

TEST(LiveReads, ColumnsAndLengthRatingFilter) {
  SearchIndexState index = live_index();
  auto access = index.read();
  const std::uint32_t r1 = row_of(*access, {1, 1}), r2 = row_of(*access, {1, 2}),
                      r3 = row_of(*access, {1, 3}), r7 = row_of(*access, {2, 7});
  const std::uint32_t past = row_count(*access);

  // Here a row past the columns has empty fields, not zeros. The length and rating filter further
  // down treats the same row as 0 ms with rating 0.
  auto columns = columns_at_rows(*access, std::vector<std::uint32_t>{r3, past});
  ASSERT_TRUE(columns);
  ASSERT_EQ(columns->size(), 2u);
  EXPECT_EQ((*columns)[0].duration_ms, 2500u);
  EXPECT_EQ((*columns)[0].rating, 5);
  EXPECT_TRUE((*columns)[0].channels);
  EXPECT_FALSE((*columns)[1].duration_ms || (*columns)[1].rating || (*columns)[1].sample_rate ||
               (*columns)[1].channels)
      << "a row past the columns has none of them";
  // The visitor is also called for the row past the columns, so a caller gets one call per
  // requested row, in the order given.
  std::vector<std::uint32_t> visited;
  ASSERT_TRUE(for_each_row_columns(
      *access, std::vector<std::uint32_t>{r3, past}, [&](std::uint32_t row, const RowColumns& c) {
        visited.push_back(row);
        EXPECT_EQ(c.duration_ms, row == r3 ? std::optional<std::uint32_t>(2500) : std::nullopt);
      }));
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{r3, past}));

  RowSet all;
  for (auto r : {r1, r2, r3, r7, past}) all.add(r);
  struct Case {
    const char* name;
    LengthAndRating wanted;
    std::vector<std::uint32_t> kept;
  };
  // Each expectation follows from the four built sounds. For "both at once", r1 is too short at
  // 500 ms, r2 has rating 2, and r3 (2500 ms, rating 5) and r7 (4000 ms, rating 3) pass. In the
  // case of the exact set {0, 2}, r3 is dropped although its 5 meets the minimum, and the row past
  // the columns passes with rating 0.
  const std::vector<Case> cases{
      {"from 1 ms: the row past the columns counts as 0 ms",
       lengths_and_ratings(1, 0xFFFFFFFFu, false, 0, {}),
       {r1, r2, r3, r7}},
      {"length bounds are inclusive", lengths_and_ratings(1500, 2500, false, 0, {}), {r2, r3}},
      {"a row past the columns is 0 ms long",
       lengths_and_ratings(0, 600, false, 0, {}),
       {r1, past}},
      {"at least a rating", lengths_and_ratings(0, 0xFFFFFFFFu, true, 3, {}), {r3, r7}},
      {"an exact set of ratings wins over the minimum",
       lengths_and_ratings(0, 0xFFFFFFFFu, true, 5, {0, 2}),
       {r1, r2, past}},
      {"both at once", lengths_and_ratings(1000, 0xFFFFFFFFu, true, 0, {3, 5}), {r3, r7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = rows_by_length_and_rating(*access, all, c.wanted);
    ASSERT_TRUE(kept);
    RowSet want;
    for (auto r : c.kept) want.add(r);
    EXPECT_EQ(*kept, want);
  }
}

TEST(LiveReads, TextVisitsStopWhenAsked) {
  SearchIndexState index = live_index();
  auto access = index.read();
  RowSet all = *every_indexed_row(*access);
  std::vector<std::string> seen;
  auto walked =
      visit_text_field(*access, all, kUcsField, [&](std::uint32_t, std::string_view text) {
        seen.emplace_back(text);
        // After the second text the size is 2, so the answer is false and the walk ends with rows
        // left over. Ending early still counts as success.
        return seen.size() < 2;
      });
  ASSERT_TRUE(walked);
  EXPECT_EQ(seen.size(), 2u);

  const std::uint32_t r3 = row_of(*access, {1, 3}), r1 = row_of(*access, {1, 1});
  seen.clear();
  // A list of rows, unlike a row set, keeps its order and repeats, so r3 must be read both before
  // and after r1.
  const std::vector<std::uint32_t> order{r3, r1, r3};
  ASSERT_TRUE(visit_text_field(*access, std::span<const std::uint32_t>(order), kUcsField,
                               [&](std::uint32_t, std::string_view text) {
                                 seen.emplace_back(text);
                                 return true;
                               }));
  ASSERT_EQ(seen.size(), 3u) << "the caller's order, repeats included";
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_NE(seen[0], seen[1]);
}

TEST(LiveReads, FoldersAndTags) {
  SearchIndexState index = live_index();
  auto access = index.read();
  auto doors = dir_id_for_path(*access, 1, "Doors");
  // Lookups here answer on two levels: the outer result says whether the read worked, the inner
  // one whether the thing exists. Both must be checked before the double dereference.
  ASSERT_TRUE(doors && *doors);
  auto location = dir_location(*access, **doors);
  ASSERT_TRUE(location && *location);
  EXPECT_EQ((*location)->library_id, 1u);
  EXPECT_EQ((*location)->path, "Doors");
  // An id that belongs to no folder is a successful read with an empty answer, not an error.
  auto nowhere = dir_location(*access, 999999);
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(*nowhere);
  auto under = files_under_dir(*access, **doors);
  ASSERT_TRUE(under);
  EXPECT_EQ(under->cardinality(), 3u);

  auto folder = folder_of_sound(*access, {1, 2});
  ASSERT_TRUE(folder && *folder);
  EXPECT_EQ((*folder)->dir_id, *doors);
  auto unknown = folder_of_sound(*access, {9, 9});
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown) << "a sound the index does not hold has no folder entry at all";

  EXPECT_TRUE(*has_tag(*access, 11));
  EXPECT_FALSE(*has_tag(*access, 12));
  // The deep set joins 2:7, linked to tag 10 itself, with 1:1, linked to its child 11. The counts
  // on the next line take direct links alone, so tag 10 has 1 there.
  EXPECT_EQ(files_with_tag_deep(*access, 10)->cardinality(), 2u) << "its own file and its child's";
  // Counts follow the order of the ids asked for, and unknown tag 12 gets a 0 in its place. The
  // map of paths leaves that tag out instead.
  EXPECT_EQ(*tagged_file_counts(*access, {10, 12, 11}), (std::vector<std::uint64_t>{1, 0, 1}));
  EXPECT_EQ(*tag_paths(*access, {11, 12}),
            (std::map<std::uint32_t, std::string>{{11, "Doors/Wood"}}));
}

TEST(LiveEdits, TagTreeEditsKeepPathsAndLinks) {
  SearchIndexState index = live_index();
  {
    auto access = index.edit();
    // Tag 21 names tag 20 as its parent, which is created in this same call. Its path must be
    // built on "Doors/Metal", a path that did not exist before the call.
    ASSERT_TRUE(insert_new_tags(
        *access, {{20, "Metal", 10}, {21, "Heavy", 20}, {22, "Loose", std::nullopt}}));
  }
  {
    auto access = index.read();
    EXPECT_EQ(*tag_paths(*access, {20, 21, 22}),
              (std::map<std::uint32_t, std::string>{
                  {20, "Doors/Metal"}, {21, "Doors/Metal/Heavy"}, {22, "Loose"}}))
        << "a child made in the same call takes its new parent's path";
    // Removing the middle of Doors/Metal/Heavy must both relink the child to tag 10 and rewrite
    // its path; a stored path left alone would still name the removed tag.
    ASSERT_TRUE(remove_tag(*access, 20));
    EXPECT_FALSE(*has_tag(*access, 20));
    EXPECT_EQ(*tag_paths(*access, {21}),
              (std::map<std::uint32_t, std::string>{{21, "Doors/Heavy"}}))
        << "its child moves up to its parent";
  }
  // The caller supplies finished paths with the nodes, so a rename has to be written into the
  // paths of the children as well, as with "Gates/Wood" below.
  TagNode renamed;
  renamed.id = 10;
  renamed.name = "Gates";
  renamed.path = "Gates";
  TagNode child;
  child.id = 11;
  child.name = "Wood";
  child.parent_id = 10;
  child.path = "Gates/Wood";
  const std::uint64_t epoch = index.edit_epoch();
  // The given list is the whole new tree: tag 22 is not in it and so has no path afterwards.
  ASSERT_TRUE(replace_tag_tree(index, {renamed, child}));
  EXPECT_GT(index.edit_epoch(), epoch) << "an edit, so a build running meanwhile is not swapped in";
  auto access = index.read();
  EXPECT_EQ(*tag_paths(*access, {10, 11, 22}),
            (std::map<std::uint32_t, std::string>{{10, "Gates"}, {11, "Gates/Wood"}}));
  EXPECT_EQ(files_with_tag_deep(*access, 10)->cardinality(), 2u)
      << "the links stay, the deep cache follows";
}

// A reader that saw the epoch while an edit was under way (after it began,
// before its patch landed) sees it move once the edit lets go, so an order it
// kept from the old values is not taken for current.
TEST(LiveEdits, EpochMovesWhenAnEditBeginsAndWhenItEnds) {
  SearchIndexState index = live_index();
  const std::uint64_t before = index.edit_epoch();
  std::uint64_t during = 0;
  {
    auto editing = index.edit();
    ASSERT_TRUE(editing);
    // The first move happens as soon as the edit is taken, before anything has been changed.
    during = index.edit_epoch();
    EXPECT_GT(during, before);
    auto moved = std::move(*editing);  // handed on, still one edit
  }
  // Both the original handle and the one moved from it are destroyed at the end of the block, yet
  // the epoch rises by exactly one. The emptied handle must not count as a second end.
  EXPECT_EQ(index.edit_epoch(), during + 1);
  { auto reading = index.read(); }
  EXPECT_EQ(index.edit_epoch(), during + 1) << "a plain read moves nothing";
}

TEST(LiveEdits, LibraryRenameAndFolderNames) {
  SearchIndexState index = live_index();
  ASSERT_TRUE(rename_library(index, 2, "Ärger"));
  {
    auto access = index.read();
    auto names = lock_internal(access->parts().library_names);
    // Names are held in normalized form, so the expected name goes through the same function
    // instead of being compared as typed.
    EXPECT_EQ((**names).at(2), normalize_text("Ärger"));
  }
  {
    // A part it needs is poisoned: the rename fails whole, the name stays.
    auto access = index.read();
    // The poison belongs to the part and not to this access, so it is still there when the rename
    // below runs.
    access->parts().sorted_lists.lock()->poison_for_tests();
  }
  EXPECT_FALSE(rename_library(index, 2, "Zorn"));
  {
    auto access = index.read();
    auto names = lock_internal(access->parts().library_names);
    EXPECT_EQ((**names).at(2), normalize_text("Ärger"));
    // Cleared on the part itself, so that the steps after this one no longer meet the poison.
    access->parts().sorted_lists.clear_poison_for_tests();
  }
  // Emptying the folder names first, and checking that they are gone, proves that the paths found
  // at the end come from the rebuild.
  ASSERT_TRUE(clear_folder_names(index));
  {
    auto access = index.read();
    EXPECT_TRUE((*lock_internal(access->parts().folder_name_index))->paths.empty());
  }
  ASSERT_TRUE(rebuild_folder_names(index));
  auto access = index.read();
  EXPECT_FALSE((*lock_internal(access->parts().folder_name_index))->paths.empty());
}

// Every read over a poisoned part answers the part's failure instead of data.
TEST(LiveReads, APoisonedPartIsReportedByEveryReadOfIt) {
  using Read = std::function<bool(IndexAccess&)>;  // true: it failed with the poisoned-lock message
  // Generic because the reads return results of different types. Matching the start of the message
  // matters: a read that failed for some other reason would not satisfy the case.
  auto failed = [](const auto& result) {
    return !result && result.error().starts_with("internal lock poisoned: ");
  };
  struct Case {
    const char* name;
    std::function<void(IndexParts&)> poison;
    Read read;
  };
  // Each of these takes the part's lock, poisons it and lets the lock go at the end of the
  // statement, so the read that follows meets a free but poisoned part.
  auto poison_columns = [](IndexParts& p) { p.column_store.lock()->poison_for_tests(); };
  auto poison_tags = [](IndexParts& p) { p.tag_index.lock()->poison_for_tests(); };
  auto poison_scope = [](IndexParts& p) { p.scope_index.lock()->poison_for_tests(); };
  const std::vector<std::uint32_t> rows{0};
  const Case cases[] = {
      {"sounds at rows", poison_columns,
       [&](IndexAccess& a) { return failed(sounds_at_rows(a, rows)); }},
      {"indexed sounds", poison_tags,
       [&](IndexAccess& a) {
         return failed(indexed_sounds(a, {{1, 1}}));
       }},
      {"columns at rows", poison_columns,
       [&](IndexAccess& a) { return failed(columns_at_rows(a, rows)); }},
      {"library column", poison_columns,
       [&](IndexAccess& a) { return failed(rows_whose_library_is(a, {1})); }},
      {"folder of a sound", poison_columns,
       [&](IndexAccess& a) {
         return failed(folder_of_sound(a, {1, 1}));
       }},
      {"library files", poison_scope,
       [&](IndexAccess& a) { return failed(files_of_libraries(a, {1})); }},
      {"tag tree", poison_tags,
       [&](IndexAccess& a) {
         // The callback must not run at all: a failure reported after it had already seen the tag
         // index would come too late.
         return failed(read_tag_tree(a, [](const TagIndex&) { ADD_FAILURE() << "ran"; }));
       }},
      {"tag counts", poison_tags,
       [&](IndexAccess& a) { return failed(tagged_file_counts(a, {10})); }},
      {"new tags", poison_tags,
       [&](IndexAccess& a) {
         // This one is an edit: it too must report the poison rather than add to a tag index in
         // doubt.
         return failed(insert_new_tags(a, {{30, "X", std::nullopt}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Poison stays in a part until it is cleared, so each case gets a new index and cannot fail
    // because of the one before.
    SearchIndexState index = live_index();
    auto access = index.read();
    c.poison(access->parts());
    EXPECT_TRUE(c.read(*access));
  }
}

}  // namespace
}  // namespace orvane::search_index

/*
 * Exercises the live index holder through swaps, lock failures and background builds. A swap is
 * expected to move everything at once: readers see one generation or the next, a refused swap
 * changes nothing, and each success raises the generation by one. The build tests drive compose
 * and rebuild against catalogues that edit, fail or throw while being read, then check the rows,
 * the generation and the count of active rebuilds. Helper threads stand in for searches and tag
 * commands, and are joined before results that depend on them are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "builder_common.h"
#include "search_index/builder.h"
#include "search_index/state.h"
#include "support/memory_catalogue.h"
#include "test_support/deadline.h"
#include "test_support/temp_dir.h"

namespace orvane::search_index {
namespace {

using orvane::testing::TempDir;
using testing::MemoryCatalogue;

// Files get ids 1 to `files`, which are also their seeds, so pushing them in this order keeps the
// library ascending by id as the catalogue requires. The row count equals `files`, which lets a
// test recognise a generation by its size.
IndexData index_of(std::uint32_t files) {
  MemoryCatalogue cat;
  cat.add_library(1, "u1", "One");
  for (std::uint32_t i = 1; i <= files; ++i) cat.libs[1].files.push_back(testing::make_file(i, "f.wav", i));
  return std::move(build_from_catalogue(cat)->data);
}

// Dereferences the result of with_view, so it fits only a state whose parts can all be locked;
// with a poisoned part with_view gives no value.
std::uint32_t rows_of(SearchIndexState& s) {
  return *s.with_view(std::nullopt, [](IndexView& v) { return v.column_store.row_count; });
}

// The exception leaves the inner block while the guard is alive, so the guard is destroyed during
// unwinding and the mutex is marked as poisoned. Catching it here lets the test go on with the
// poisoned part.
void poison(PoisonableMutex<TagIndex>& m) {
  try {
    auto g = m.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(SearchIndexState, StartsEmptyAndSwapsWhole) {
  SearchIndexState live;
  EXPECT_EQ(live.generation(), 0u);
  EXPECT_EQ(live.active_rebuilds(), 0u);
  EXPECT_EQ(rows_of(live), 0u);
  {
    // The access and the context lock both end with this block, before the swap below is tried.
    auto access = live.read();
    auto ctx = lock_internal(access->parts().last_search_context);
    EXPECT_FALSE((*ctx)->has_value());
    **ctx = std::string("last search");
  }
  // The incoming state starts at generation 0 itself, yet the live one goes from 0 to 1: the
  // counter belongs to the holder and is not taken over from the source.
  ASSERT_TRUE(replace_with(live, SearchIndexState(index_of(5))));
  EXPECT_EQ(live.generation(), 1u);
  EXPECT_EQ(rows_of(live), 5u);
  auto access = live.read();
  EXPECT_FALSE((*lock_internal(access->parts().last_search_context))->has_value())
      << "a swapped-in index carries no search context";
}

TEST(SearchIndexState, PoisonedPartsDoNotStopTheSwap) {
  SearchIndexState live(index_of(3));
  {
    auto access = live.read();
    poison(access->parts().tag_index);
    auto tags = lock_internal(access->parts().tag_index);
    ASSERT_FALSE(tags);
    EXPECT_EQ(tags.error(), "internal lock poisoned: poisoned lock: another task failed inside");
    EXPECT_FALSE(lock_internal(access->parts().tag_index)) << "it stays poisoned";
  }
  // The callback touches nothing, but with_view still fails, because the view is handed out only
  // when the parts behind it could be locked.
  EXPECT_FALSE(live.with_view(std::nullopt, [](IndexView&) {}));
  ASSERT_TRUE(replace_with(live, SearchIndexState(index_of(4))));
  EXPECT_EQ(rows_of(live), 4u) << "the whole generation was replaced, poisoned part included";

  SearchIndexState bad_source(index_of(9));
  {
    auto access = bad_source.read();
    poison(access->parts().tag_index);
  }
  // Here the source holds the poisoned part. The error names the source, and the live index keeps
  // the 4 rows of the earlier swap and its generation of 1.
  auto refused = replace_with(live, std::move(bad_source));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "internal lock poisoned (replace_with source): poisoned lock: another task failed inside");
  EXPECT_EQ(rows_of(live), 4u);
  EXPECT_EQ(live.generation(), 2u - 1u) << "a refused swap moves nothing";
}

// Row counts go 10, 13, 7, 13 and so on, so every swap changes the size. A reader that got parts
// from two neighbouring generations would therefore find unequal counts.
TEST(SearchIndexState, ReadersNeverSeeTwoGenerationsMixed) {
  SearchIndexState live(index_of(10));
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        auto ok = live.with_view(std::nullopt, [&](IndexView& v) {
          const auto n = v.column_store.row_count;
          if (v.trigram_index.all_rows.cardinality() != n || v.text_cache.row_count() != n ||
              v.sorted_lists.filename_position.size() != n) {
            ++mixed;
          }
        });
        // Counted only when the view was obtained. The check that reads is above zero keeps the
        // test from passing with no comparison made.
        if (ok) ++reads;
      }
    });
  }
  // All 40 are built before the first swap, so no build time separates the swaps and readers meet
  // them in quick succession.
  std::vector<IndexData> generations;
  for (int i = 0; i < 40; ++i) generations.push_back(index_of(i % 2 ? 7 : 13));
  for (auto& g : generations) ASSERT_TRUE(replace_with(live, SearchIndexState(std::move(g))));
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(live.generation(), 40u);
}

// A catalogue in which a tag command runs while a build reads it: the command
// writes the catalogue, then mirrors the change into the live index from its
// own thread (waiting while a swap holds the guard).
class EditingCatalogue : public MemoryCatalogue {
 public:
  // While this is null, read_files acts like the base class, so a test can run its first build and
  // its save without edits.
  SearchIndexState* live = nullptr;
  // Counts down by one per read and also gives the tag id: starting from 5, the edits use tags 14,
  // 13 and 12. Distinct ids make each edit add one more tag to the file.
  int edits_left = 0;
  std::vector<std::thread> commands;
  Result<void, CatalogueError> read_files(const std::string& uuid, LibraryRowSink& sink) override {
    if (live && edits_left > 0) {
      --edits_left;
      const std::uint32_t tag = 10 + static_cast<std::uint32_t>(edits_left);
      {
        // add_tag and link take no lock themselves, so it is taken here. It must be released
        // before the base read_files runs, which locks the same non-recursive mutex.
        std::lock_guard lock(mutex);
        add_tag(tag, "Edited" + std::to_string(tag), std::nullopt);
        link(1, 1, tag);
      }
      // Shared with the thread because the wait below gives up after 200 rounds. This call may
      // then return while the command is still blocked in edit(), and a local flag would be gone
      // when the thread sets it.
      auto started = std::make_shared<std::atomic<bool>>(false);
      commands.emplace_back([this, tag, started] {
        auto access = live->edit();
        *started = true;
        // Row 0 is the row of file 1, the only file in the test that uses this class.
        auto tags = lock_internal(access->parts().tag_index);
        (*tags)->set_file_tag(0, tag);
      });
      // Let the mirror land before the build goes on, unless the guard holds it.
      for (int i = 0; i < 200 && !*started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return MemoryCatalogue::read_files(uuid, sink);
  }
};

// A search's keyword match holds no part of the index: it runs to its end
// while another search holds every part it locks.
TEST(SearchIndexState, AKeywordMatchWaitsForNoPartLock) {
  MemoryCatalogue cat;
  cat.add_library(1, "u1", "One");
  // Odd ids get the door name, 20 of the 40, which is the lower bound checked below. It is only a
  // lower bound because make_file also puts "door" into other texts for some seeds.
  for (std::uint32_t i = 1; i <= 40; ++i)
    cat.libs[1].files.push_back(testing::make_file(i, i % 2 ? "d/door.wav" : "d/wind.wav", i));
  SearchIndexState live(std::move(build_from_catalogue(cat)->data));
  auto reader = live.read();
  ASSERT_TRUE(reader);
  auto everything = LockedView::lock(reader->parts(), std::nullopt);
  ASSERT_TRUE(everything);
  IndexQuery q;
  q.query_text = "door OR door";
  // Runs on another thread while this one keeps `everything` locked. If the match needed one of
  // those locks it could not finish, and the bounded wait would report it.
  auto matched = std::async(std::launch::async, [&] { return text_stage(reader->parts(), q); });
  orvane::testing::require_within(matched, "the keyword match while every part is held");
  auto text = matched.get();
  ASSERT_TRUE(text);
  ASSERT_TRUE(text->text_hits);
  EXPECT_GE(text->text_hits->cardinality(), 20u);
  // The same query run on the locked view must give the same rows, so doing without locks does not
  // change the answer.
  EXPECT_EQ(*text->text_hits, *text_stage(everything->view(), q.query_text, q.search_fields).text_hits);
}

TEST(BackgroundBuild, EditsMadeDuringTheBuildAreKept) {
  for (int edits : {1, 5}) {
    SCOPED_TRACE(edits);
    EditingCatalogue cat;
    cat.add_library(1, "u1", "One");
    cat.libs[1].files.push_back(testing::make_file(1, "a.wav", 1));
    SearchIndexState live;
    ASSERT_TRUE(rebuild_all(cat, live));
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    // Set only after the first rebuild and the save, so the edits fall into compose_and_swap
    // alone.
    cat.live = &live;
    cat.edits_left = edits;  // 5 outlasts the optimistic tries
    ASSERT_TRUE(compose_and_swap(cat, live, dir.path()));
    // A command may still be waiting for its edit access when the swap returns. Only after the
    // join has its tag surely been set.
    for (auto& c : cat.commands) c.join();
    auto access = live.read();
    auto tags = lock_internal(access->parts().tag_index);
    // With 5 edits allowed, 2 are left over, so 3 were made; with 1 allowed, none is left.
    const auto made = static_cast<std::size_t>(edits - cat.edits_left);
    EXPECT_EQ(made, edits == 1 ? 1u : 3u) << "one edit per build attempt, the last under the guard";
    EXPECT_EQ((*tags)->tags_of_file(0).size(), made)
        << "every edit made while composing is in the swapped-in index";
    EXPECT_EQ(live.active_rebuilds(), 0u);
  }
}

TEST(BackgroundBuild, FailuresLeaveTheLiveIndexServing) {
  MemoryCatalogue cat;
  cat.add_library(1, "u1", "One");
  cat.libs[1].files.push_back(testing::make_file(1, "a.wav", 1));
  SearchIndexState live(index_of(3));
  TempDir dir;
  // Nothing has been saved to the directory yet, so composing fails on the missing file and the 3
  // old rows stay live.
  auto composed = compose_and_swap(cat, live, dir.path());
  ASSERT_FALSE(composed);
  EXPECT_NE(composed.error().message.find("global-meta.bin"), std::string::npos);
  EXPECT_EQ(rows_of(live), 3u);
  EXPECT_EQ(live.generation(), 0u);

  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  // Both run side by side and both must succeed. Whichever swaps last, the generation ends at 2
  // and the single catalogue file gives 1 row.
  orvane::testing::DeadlineThread a([&] { EXPECT_TRUE(compose_and_swap(cat, live, dir.path())); });
  orvane::testing::DeadlineThread b([&] { EXPECT_TRUE(rebuild_and_swap(cat, live)); });
  a.join_within("the compose never finished beside a rebuild");
  b.join_within("the rebuild never finished beside a compose");
  EXPECT_EQ(live.generation(), 2u);
  EXPECT_EQ(rows_of(live), 1u);
  EXPECT_EQ(live.active_rebuilds(), 0u);
}

class ThrowingCatalogue : public MemoryCatalogue {
 public:
  Result<std::vector<CatalogueLibrary>, CatalogueError> libraries() override {
    throw std::runtime_error("feeder bug");
  }
};

TEST(BackgroundBuild, AFailedHolderPoisonsTheRebuildLock) {
  ThrowingCatalogue cat;
  SearchIndexState live;
  // The exception passes through to the caller, yet the active count is back at 0. The second call
  // returns an error where the catalogue would throw again, so it stops before asking the
  // catalogue.
  EXPECT_THROW((void)rebuild_and_swap(cat, live), std::runtime_error);
  EXPECT_EQ(live.active_rebuilds(), 0u);
  auto again = rebuild_and_swap(cat, live);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "rebuild_lock poisoned during rebuild_and_swap");
}

}  // namespace
}  // namespace orvane::search_index

// Analysis rows and the loop-point backfill.
#include "domain_scratch/analysis_records.h"

#include <gtest/gtest.h>

#include "domain_scratch/add_pipeline.h"
#include "scratch_fixture.h"

namespace orvane::domain::scratch {
namespace {

using testing::make_wav;

class AnalysisRecordsTest : public testing::ScratchTest {
 protected:
  // The sound goes through the real add, so its row and its copy both exist. An add that takes
  // nothing makes at(0) throw here, before a test can use a wrong id.
  std::uint32_t add_sound(const char* name) {
    make_wav(tmp / "in" / name, 0.2);
    ScratchAddRequest r;
    r.path = (tmp / "in" / name).string();
    return add_scratch_items(*store, {r}, {})->added.at(0);
  }
};

TEST_F(AnalysisRecordsTest, EmbeddingsRoundTripAndJobsSayWhatIsMissing) {
  const std::uint32_t a = add_sound("a.wav");
  const std::uint32_t b = add_sound("b.wav");
  // One star opens the result and leaves an optional: an item without an embedding is an empty
  // answer, not an error.
  EXPECT_FALSE(*load_scratch_embedding(*store, a));
  const std::vector<std::byte> value = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  ASSERT_TRUE(store_scratch_embedding(*store, a, value));
  EXPECT_EQ(**load_scratch_embedding(*store, a), value);
  ASSERT_TRUE(store_scratch_waveform(*store, a, value, std::nullopt));
  auto jobs = scratch_analysis_jobs(*store);
  ASSERT_TRUE(jobs);
  // Item a now has its waveform and its embedding and drops out of the list; b has neither and
  // stays with both flags set.
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].id, b);
  EXPECT_TRUE((*jobs)[0].needs_waveform && (*jobs)[0].needs_embedding);
}

TEST_F(AnalysisRecordsTest, FormatUpdateKeepsAnalysedAtUnlessAsked) {
  const std::uint32_t a = add_sound("a.wav");
  // The format is emptied as well, so that the first call has something to fill in while the stamp
  // of 5 must stay.
  exec("UPDATE items SET analyzed_at = 5, format_type = NULL");
  ASSERT_TRUE(update_scratch_format(*store, a, false));
  EXPECT_EQ(scalar("SELECT analyzed_at FROM items"), 5);
  EXPECT_EQ(scalar("SELECT format_type = 'wav' FROM items"), 1);
  ASSERT_TRUE(update_scratch_format(*store, a, true));
  EXPECT_GT(scalar("SELECT analyzed_at FROM items"), 5);
}

TEST_F(AnalysisRecordsTest, BackfillReadsUncheckedRowsAndLeavesChangedOnesAlone) {
  add_sound("a.wav");
  add_sound("b.wav");
  add_sound("c.wav");
  exec("UPDATE items SET loop_checked_at = NULL");
  // Ids count up from 1 in a new store, so 3 is c.wav. Its row stays but its copy is gone.
  fs::remove_all(scratch_item_dir(store->root(), 3));
  auto first = backfill_scratch_loop_points(*store);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filled, 2u);
  EXPECT_EQ(first->with_loop, 0u);
  EXPECT_EQ(first->unreadable, 1u);
  // The row that could not be read keeps its empty stamp, so a later run tries it again.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM items WHERE loop_checked_at IS NULL"), 1);
  // Nothing left to read but the missing copy.
  EXPECT_EQ(backfill_scratch_loop_points(*store)->filled, 0u);
}

}  // namespace
}  // namespace orvane::domain::scratch

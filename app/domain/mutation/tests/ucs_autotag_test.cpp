/*
 * Runs the UCS tagging over libraries 1 and 2 of a test database and reads the resulting
 * attachments back as text. The set-up seeds the values, run() starts one run, and tagged() turns
 * what is attached now into lines to compare. The database, index and history belong to the
 * fixture and carry over from one run to the next within a test. Hence the order of steps matters:
 * a second run finds the tags and the undo step that the first one left.
 */
#include <gtest/gtest.h>

#include "catalogue_holder.h"
#include "domain_mutation/ucs_autotag.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
using testing::MutationTest;

class UcsAutotag : public MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // File 2 yields a single level, UCS/AMBIENCE, because its second part is n/a. File 3 starts
    // with #n/a and yields no tag at all, so library 1 has three values but two files to tag.
    lib_exec(db(), lib_uuid(1), "INSERT INTO file_metadata (file_id, key, value) VALUES "
                                "(1, 'ucs', 'air - blow'), (2, 'ucs', 'AMBIENCE - n/a'), (3, 'ucs', '#n/a - x')");
    // Differs from library 1's value in case alone, which makes the second library reuse a path
    // the first one created.
    lib_exec(db(), lib_uuid(2), "INSERT INTO file_metadata (file_id, key, value) VALUES (1, 'ucs', 'AIR - BLOW')");
  }
  // Library 1 comes before library 2, so its spelling names the shared tags. `claim` decides by
  // library id whether the run may work on that library; null sets no such check.
  Result<UcsAutotagOutcome, MutError> run(UcsJournalMode mode, std::function<bool(std::uint32_t)> claim = nullptr) {
    UcsAutotagContext ctx{db(), index, history, {std::move(claim), nullptr}, nullptr};
    return run_ucs_autotag(ctx, {1, 2}, mode);
  }
  // Gives one line per attachment as library:file=path, for example "1:1=UCS/air/blow".
  std::string tagged() {
    std::string out;
    for (int lib : {1, 2}) {
      auto read = infra::database::db::with_library(db(), lib_uuid(lib), [&](infra::database::Connection& c)
                                                                              -> Result<void, DbError> {
        // Climbs from a tag to its root while keeping the starting id: blow goes "blow",
        // "air/blow", "UCS/air/blow". Rows that still have a parent are partial paths, so the join
        // takes the one whose parent_id is null. The sort makes the text comparable.
        auto stmt = c.prepare("WITH RECURSIVE up(id, parent_id, path) AS (SELECT t.id, t.parent_id, t.name FROM tags t "
                              "UNION ALL SELECT up.id, p.parent_id, p.name || '/' || up.path FROM up JOIN tags p "
                              "ON p.id = up.parent_id) SELECT ft.file_id || '=' || up.path FROM lib.file_tags ft "
                              "JOIN up ON up.id = ft.tag_id AND up.parent_id IS NULL ORDER BY 1");
        while (*stmt->step()) out += std::to_string(lib) + ":" + *stmt->get_text(0) + "\n";
        return {};
      });
      // A failed read must leave a mark, or it would pass for a library without tags where a test
      // expects "".
      if (!read) out += "unreadable\n";
    }
    return out;
  }
};

// Names are the first value's own spelling, as the window tags them too;
// "air - blow" and "AIR - BLOW" are one path under the sibling name rule.
TEST_F(UcsAutotag, FilesAreTaggedAsTheirValuesSpellThemAndUndoDetachesThem) {
  // An older step is in place, so the undo below can detach the tags only if the run stored its
  // own step over this one.
  history.set({WatchSet{"x", false, true}});
  auto done = run(UcsJournalMode::RecordIfChanged);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(tagged(), "1:1=UCS/air/blow\n1:2=UCS/AMBIENCE\n2:1=UCS/air/blow\n");
  EXPECT_EQ(done->created_tags, 4u) << "UCS once, then air, blow and AMBIENCE; AIR - BLOW finds air/blow";
  EXPECT_EQ(done->new_attachments, 3u);
  EXPECT_TRUE(done->undo_available);

  UndoRedoContext ctx{db(), index, history};
  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Undo));
  EXPECT_EQ(tagged(), "");
  // The run created 4 of these 7 tags; undo removes attachments, not tags.
  EXPECT_EQ(testing::core_rows(db(), "SELECT COUNT(*) || '' FROM tags"), "7\n") << "the created tags stay";

  ASSERT_TRUE(undo_redo(ctx, UndoDirection::Redo));
  // Taken after the redo, so that a difference further down can come from the repeated runs alone.
  const auto generation = history.current().generation;
  // With everything attached again, even AlwaysRecord has nothing to record and must not replace
  // the step.
  for (UcsJournalMode mode : {UcsJournalMode::RecordIfChanged, UcsJournalMode::AlwaysRecord}) {
    auto again = run(mode);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->new_attachments, 0u);
    EXPECT_FALSE(again->undo_available);
    EXPECT_EQ(history.current().generation, generation) << "attaching nothing keeps the undo step";
  }
}

TEST_F(UcsAutotag, BusyLibrariesAreSkippedAndAllBusyIsUnavailable) {
  // The claim is refused for library 2 only, so the run succeeds and reports that library as
  // failed.
  auto one_busy = run(UcsJournalMode::RecordIfChanged, [](std::uint32_t id) { return id != 2; });
  ASSERT_TRUE(one_busy);
  ASSERT_EQ(one_busy->failed_libraries.size(), 1u);
  EXPECT_EQ(one_busy->failed_libraries[0].second, "a scan or export of this library is in progress");
  EXPECT_EQ(tagged(), "1:1=UCS/air/blow\n1:2=UCS/AMBIENCE\n");

  // With no library left to work on, the run itself is an error instead of an outcome with two
  // failures.
  auto all_busy = run(UcsJournalMode::AlwaysRecord, [](std::uint32_t) { return false; });
  ASSERT_FALSE(all_busy);
  EXPECT_EQ(all_busy.error().kind, MutErrorKind::Unavailable);

  auto counted = count_ucs_files(db(), 1);
  ASSERT_TRUE(counted);
  // Two files that yield a tag, out of three that have a value: file 3 makes the difference.
  EXPECT_EQ(*counted, (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
}

// A library whose catalogue another program holds past the wait is named as
// held, its file in the words every change uses (not as unwritable), and the
// others are tagged; all of them held, the run is busy.
TEST_F(UcsAutotag, ALibraryAnotherProgramHoldsIsNamedAsHeldAndTheOthersAreTagged) {
  using infra::database::testing::CatalogueHolder;
  {
    // The block ends this holder before tagged() reads library 2 and before another holder is set
    // on it.
    CatalogueHolder kept(db(), lib_uuid(2), CatalogueHolder::Then::KeepsIt);
    auto one_held = run(UcsJournalMode::RecordIfChanged);
    ASSERT_TRUE(one_held) << one_held.error().debug();
    ASSERT_EQ(one_held->failed_libraries.size(), 1u);
    EXPECT_EQ(one_held->failed_libraries[0].first, 2u);
    // The expected text comes from the shared wording function, so the two cannot drift apart; "?"
    // stands in if it gives no reason.
    EXPECT_EQ(one_held->failed_libraries[0].second,
              library_failure_reason("database is locked (libs/" + lib_uuid(2) + "/meta.db)").value_or("?"));
    // A held library is listed here as well as among the failed ones, which sets it apart from one
    // whose claim was refused.
    EXPECT_EQ(one_held->held_libraries, std::vector<std::uint32_t>{2});
  }
  EXPECT_EQ(tagged(), "1:1=UCS/air/blow\n1:2=UCS/AMBIENCE\n");
  CatalogueHolder first(db(), lib_uuid(1), CatalogueHolder::Then::KeepsIt);
  CatalogueHolder second(db(), lib_uuid(2), CatalogueHolder::Then::KeepsIt);
  auto all_held = run(UcsJournalMode::RecordIfChanged);
  ASSERT_FALSE(all_held);
  // Busy, where refused claims for all libraries give Unavailable.
  EXPECT_EQ(all_held.error().kind, MutErrorKind::Busy);
}

// Without a journal, by mode: the command line's unrecorded run gives up the
// undo step it made stale, the window's leaves it alone; both report each
// library and its rows as they go.
TEST_F(UcsAutotag, UnjournalledModesAndWhatTheRunReports) {
  struct Case {
    UcsJournalMode mode;
    bool undo_step_kept;
  };
  for (const Case& c : {Case{UcsJournalMode::NoJournal, false}, Case{UcsJournalMode::Unrecorded, true}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Both passes must start with nothing attached, or the second would report new=0.
    lib_exec(db(), lib_uuid(1), "DELETE FROM file_tags");
    lib_exec(db(), lib_uuid(2), "DELETE FROM file_tags");
    // Set again for each mode, since the NoJournal pass drops the step.
    history.set({WatchSet{"x", false, true}});
    std::vector<std::string> seen;
    UcsAutotagContext ctx{db(), index, history, {[](std::uint32_t id) { return id != 2; }, nullptr}, nullptr};
    ctx.reporting.rows = [&](const UcsRowProgress& r) {
      seen.push_back("rows " + std::to_string(r.library_id) + " " + std::to_string(r.processed) + "/" +
                     std::to_string(r.total));
    };
    // `index` is the place in the requested list, counted from 0, so library 2 reports as "1:2".
    ctx.reporting.library_done = [&](const UcsLibraryReport& r) {
      seen.push_back("done " + std::to_string(r.index) + ":" + std::to_string(r.library_id) + " tagged=" +
                     std::to_string(r.tagged_files) + " new=" + std::to_string(r.new_attachments) +
                     " failure=" + std::to_string(static_cast<int>(r.failure)));
    };
    auto done = run_ucs_autotag(ctx, {1, 2}, c.mode);
    ASSERT_TRUE(done) << done.error().debug();
    EXPECT_FALSE(done->undo_available);
    EXPECT_EQ(history.current().exists, c.undo_step_kept);
    EXPECT_EQ(tagged(), "1:1=UCS/air/blow\n1:2=UCS/AMBIENCE\n");
    // The total is 2 and not 3 because file 3 yields no tag. The refused library reports no rows,
    // yet still gets its closing report, with a failure set.
    EXPECT_EQ(seen, (std::vector<std::string>{"rows 1 1/2", "rows 1 2/2", "done 0:1 tagged=2 new=2 failure=0",
                                              "done 1:2 tagged=0 new=0 failure=1"}));
  }
}

}  // namespace
}  // namespace orvane::domain::mutation

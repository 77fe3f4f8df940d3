/*
 * Runs tag and rating writes against per-library SQLite catalogues and checks both the returned
 * outcome and the rows left behind. Most tests seed rows with raw SQL through `lib_exec`, call a
 * writer, then compare its changes, written sounds and failures with the expected lists. Failures
 * inside one library are provoked by triggers that abort on a chosen file, or by naming library 9,
 * which is reported as a failure; lock contention comes from `CatalogueHolder`. A library fails or
 * succeeds as a unit, so one call can return success and still list failures.
 */
#include <gtest/gtest.h>

#include <functional>

#include "catalogue_holder.h"
#include "database/files.h"
#include "database/full_scan.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/rating_change.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/tag_clearing.h"
#include "mutation_fixture.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::CatalogueHolder;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
using testing::MutationTest;

// The uuid defaults to none, the form in which predictions and `apply_file_tag_changes` results
// are compared; the changes in an applied journal record are compared with a uuid such as "t3".
TagChange tc(std::int32_t lib, std::int64_t file, std::int32_t tag, bool attached,
             std::optional<std::string> uuid = std::nullopt) {
  return TagChange{lib, file, tag, attached, std::move(uuid)};
}

// A scan that runs to its end.
class ScanNeverCancelled : public infra::database::ScanCoordinatorAccess {
 public:
  bool is_scanning(std::uint32_t) override { return true; }
  // The epoch stays at 1, so a caller comparing it at two moments sees one and the same scan.
  std::uint64_t scan_epoch(std::uint32_t) override { return 1; }
  bool cancel_requested(std::uint32_t) override { return false; }
};

class SoundChanges : public MutationTest {
 protected:
  // Each row becomes `seq:committed:payload`, so a committed first record starts with "1:1:".
  std::vector<std::string> journal_rows() {
    std::vector<std::string> out;
    infra::database::db::with_undo(db(), [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT seq, committed, payload FROM journal_ops ORDER BY seq");
      while (*stmt->step()) {
        out.push_back(std::to_string(*stmt->get_i64(0)) + ":" + std::to_string(*stmt->get_i64(1)) + ":" +
                      *stmt->get_text(2));
      }
    });
    return out;
  }
};

TEST_F(SoundChanges, AttachingTakesOffLineageTagsAndJournalsWhatReallyChanged) {
  // File 1 carries tag 3 and file 3 already carries tag 1, so attaching tag 1 meets a replacement,
  // a plain attachment (file 2) and a sound that needs nothing.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 3), (3, 1)");
  const std::vector<SoundTarget> targets{{1, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 99}, {9, 1}};
  // Attaching tag 1 takes tag 3 off the same file. The detachment is listed before the attachment,
  // as the expected changes for file 1 show.
  const TagLineage lineage{{1, {3}}};

  // Predicting must not write: the apply below reports the same three changes, which it could not
  // do if the tags had already moved.
  auto predicted = predict_tag_changes(db(), targets, {1}, lineage, true);
  ASSERT_TRUE(predicted);
  const std::vector<TagChange> expected{tc(1, 1, 3, false), tc(1, 1, 1, true), tc(1, 2, 1, true)};
  EXPECT_EQ(*predicted, expected) << "repeated, missing and already-tagged sounds change nothing";

  auto session = begin_journal(db());
  ASSERT_TRUE(session);
  auto outcome = apply_tag_changes(db(), *session, index, 1, targets, {1}, lineage, true);
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->failures.size(), 1u);
  EXPECT_EQ(outcome->failures[0], (LibraryFailure{9, std::string(kLibraryGone)}));
  // Same changes and order as predicted, now with the uuid of each tag filled in.
  const std::vector<TagChange> stamped{tc(1, 1, 3, false, "t3"), tc(1, 1, 1, true, "t1"), tc(1, 2, 1, true, "t1")};
  EXPECT_EQ(std::get<TagChanges>(outcome->record).changes, stamped);
  EXPECT_EQ(attachments(1), (std::vector<std::string>{"1:1", "2:1", "3:1"}));
  ASSERT_EQ(journal_rows().size(), 1u);
  // The payload has to equal the JSON of the returned record, so the journal holds the three real
  // changes and not the six requested targets.
  EXPECT_EQ(journal_rows()[0], "1:1:" + *op_record_to_json(outcome->record)) << "committed with the real changes";
}

TEST_F(SoundChanges, DetachingAndEmptyRequests) {
  // The one attachment in library 2. The case that removes it comes last, so the three before it
  // run while there is still something they could wrongly take off.
  lib_exec(db(), lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 2)");
  struct Case {
    std::string name;
    std::vector<SoundTarget> targets;
    std::vector<std::uint32_t> tags;
    std::vector<TagChange> changes;
  };
  const Case cases[] = {
      {"a tag that is not there", {{2, 2}}, {2}, {}},
      {"an unknown tag id", {{2, 1}}, {77}, {}},
      {"no targets", {}, {2}, {}},
      {"a tag that is there", {{2, 1}, {2, 2}}, {2}, {tc(2, 1, 2, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = apply_file_tag_changes(db(), c.targets, c.tags, {}, false);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->changes, c.changes);
    // An absent tag, an unknown tag id and an empty target list all count as success with no
    // changes, not as failures.
    EXPECT_TRUE(written->failures.empty());
  }
  EXPECT_TRUE(attachments(2).empty());
}

TEST_F(SoundChanges, ALibraryThatFailsHalfwayKeepsNothingAndTheOthersGoOn) {
  // The trigger aborts only on file 2, so file 1 of the same library can be inserted first and the
  // rollback has something to undo.
  lib_exec(db(), lib_uuid(2), "CREATE TRIGGER lib.fail_second BEFORE INSERT ON file_tags WHEN NEW.file_id = 2 "
                              "BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  auto written = apply_file_tag_changes(db(), {{2, 1}, {2, 2}, {1, 1}}, {2}, {}, true);
  // The call itself succeeds although library 2 failed; a caller has to look at `failures` to
  // learn about it.
  ASSERT_TRUE(written);
  EXPECT_EQ(written->changes, (std::vector<TagChange>{tc(1, 1, 2, true)}));
  ASSERT_EQ(written->failures.size(), 1u);
  EXPECT_EQ(written->failures[0].library_id, 2u);
  EXPECT_EQ(written->written, (std::vector<SoundTarget>{{1, 1}})) << "a failed library's sounds are not written";
  EXPECT_TRUE(attachments(2).empty()) << "file 1's attachment was rolled back with the library";
  EXPECT_EQ(attachments(1), (std::vector<std::string>{"1:2"}));
}

// Every write of a user's change to a library's catalogue takes its write lock
// when it begins, so another program's writer is waited for (a write that read
// first would be refused at once, the busy handler never asked); past the wait
// the failure names the held catalogue by its file.
TEST_F(SoundChanges, EveryWriteToACatalogueWaitsForAnotherWriterAndNamesTheFileItGaveUpOn) {
  // Gives the writers real work: file 2 has tag 2 to take off, file 3 has tag 1 to clear, and file
  // 1 gets the metadata the auto-tag reads. File 1's tag 1 is not seeded; the first writer
  // attaches it, and the later take-back removes it, so the order of the list matters.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (2, 2), (3, 1)");
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_metadata (file_id, key, value) VALUES (1, 'ucs', 'AMBIENCE - FOREST')");
  struct Writer {
    const char* name;
    // The failure's detail, or none when it wrote.
    std::function<std::optional<std::string>()> write;
  };
  auto first_failure = [](const std::vector<LibraryFailure>& failures) -> std::optional<std::string> {
    if (failures.empty()) return std::nullopt;
    return failures.front().message;
  };
  const Writer writers[] = {
      {"attaching a tag", [&] { return first_failure(apply_file_tag_changes(db(), {{1, 1}}, {1}, {}, true)->failures); }},
      {"taking a tag off", [&] { return first_failure(apply_file_tag_changes(db(), {{1, 2}}, {2}, {}, false)->failures); }},
      {"a rating", [&] { return first_failure(write_rating(db(), {{1, 1, 0}}, 4)->failures); }},
      {"clearing the tags", [&] { return first_failure(clear_sound_tags(db(), index, {{1, 3}}, nullptr)->failures); }},
      {"taking back an attachment",
       [&]() -> std::optional<std::string> {
         // This writer answers with a plain error instead of a list of failures, so the error text
         // itself is passed on.
         auto reverted = revert_tag_changes(db(), {tc(1, 1, 1, true)});
         if (reverted) return std::nullopt;
         return reverted.error();
       }},
      {"the scan's UCS auto-tag",
       [&]() -> std::optional<std::string> {
         ScanNeverCancelled scan;
         auto tagged = infra::database::apply_scan_ucs_autotag(db(), 1, {1}, scan);
         if (tagged) return std::nullopt;
         return tagged.error().display();
       }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    {
      // First round: the other writer releases the catalogue, so the write must succeed. `asked()`
      // being at least 1 proves that the write really ran into the lock rather than slipping past
      // it.
      CatalogueHolder holder(db(), lib_uuid(1), CatalogueHolder::Then::LetsGo);
      EXPECT_EQ(w.write(), std::nullopt) << "it did not wait for the other writer";
      EXPECT_GE(holder.asked(), 1);
    }
    // Second round: the same write again with the lock kept. Its work was already done in the
    // first round, yet it must still fail, because the lock is taken before anything is read. The
    // result lives outside the inner scope so the holder is gone before the checks.
    std::optional<std::string> failed;
    {
      CatalogueHolder holder(db(), lib_uuid(1), CatalogueHolder::Then::KeepsIt);
      failed = w.write();
    }
    ASSERT_TRUE(failed.has_value()) << "a write went through a held catalogue";
    if (std::string_view(w.name) == "taking back an attachment") continue;  // says only how many pairs stayed
    const auto reason = library_failure_reason(*failed);
    ASSERT_TRUE(reason.has_value()) << *failed;
    // The text must name library 1's own file and not core.db, or the user would be sent to the
    // wrong catalogue.
    EXPECT_NE(reason->find("libs/" + lib_uuid(1) + "/meta.db"), std::string::npos) << *reason;
    EXPECT_EQ(reason->find("core.db"), std::string::npos) << *reason;
  }
}

TEST_F(SoundChanges, TheWrittenSoundsAreThoseWithARowEachOnce) {
  // File 1 of library 1 twice (once already carrying the tag), a file without a row.
  ASSERT_TRUE(apply_file_tag_changes(db(), {{1, 1}}, {2}, {}, true));
  auto written = apply_file_tag_changes(db(), {{1, 1}, {1, 2}, {1, 1}, {1, 999}}, {2}, {}, true);
  ASSERT_TRUE(written);
  // `written` and `changes` answer different questions: 1:1 already had the tag, so it counts as
  // written but appears in no change, while 1:999 appears in neither.
  EXPECT_EQ(written->written, (std::vector<SoundTarget>{{1, 1}, {1, 2}}));
  EXPECT_EQ(written->changes, (std::vector<TagChange>{tc(1, 2, 2, true)}));
}

TEST_F(SoundChanges, ClearingTakesEveryTagOffLibraryByLibraryAndTellsOnce) {
  // Collects the announced plans so that their number can be checked as well as their content.
  struct Announcements : ChangeAnnouncer {
    std::vector<MutationBroadcastPlan> plans;
    void announce(const MutationBroadcastPlan& plan) override { plans.push_back(plan); }
  } told;
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (1, 2), (2, 3), (3, 1)");
  lib_exec(db(), lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 2), (2, 2)");
  // A link to a tag that no longer exists goes too: the sound is cleared, not its known tags.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (2, 77)");
  // Clearing library 2 fails at file 2, so file 1's link must come back too, even though its own
  // deletion is allowed.
  lib_exec(db(), lib_uuid(2), "CREATE TRIGGER lib.fail_clear BEFORE DELETE ON file_tags WHEN OLD.file_id = 2 "
                              "BEGIN SELECT RAISE(ABORT, 'injected'); END;");

  auto cleared = clear_sound_tags(db(), index, {{2, 1}, {2, 2}, {1, 2}, {1, 1}, {1, 2}, {1, 999}, {9, 1}}, &told);
  ASSERT_TRUE(cleared) << cleared.error();
  // Kept in order of first appearance: 1:2 is asked for before 1:1, and its repeat is dropped.
  EXPECT_EQ(cleared->written, (std::vector<SoundTarget>{{1, 2}, {1, 1}})) << "each sound with a row, once";
  ASSERT_EQ(cleared->failures.size(), 2u);
  EXPECT_EQ(cleared->failures[0].library_id, 2u);
  EXPECT_NE(cleared->failures[0].message.find("injected"), std::string::npos);
  EXPECT_EQ(cleared->failures[1].library_id, 9u);
  EXPECT_EQ(attachments(1), (std::vector<std::string>{"3:1"})) << "only the sounds asked for";
  EXPECT_EQ(attachments(2), (std::vector<std::string>{"1:2", "2:2"})) << "a failed library keeps every link";
  // One plan covers the whole request, however many libraries it touched and although two of them
  // failed.
  ASSERT_EQ(told.plans.size(), 1u);
  EXPECT_TRUE(told.plans[0].tags);
  EXPECT_FALSE(told.plans[0].collections);
}

TEST_F(SoundChanges, ARatingChangeAboveFiveIsRefusedWithTheRatingGiven) {
  search_index::SearchIndexState index;
  RatingChangeRequest request;
  request.targets = {{1, 1, 0}};
  request.rating = 7;
  auto refused = change_ratings(db(), index, request, RatingJournalling{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error.message, kRatingOutOfRange);
  // The refused value is returned on its own as text, and again at the end of the composed reason.
  EXPECT_EQ(refused.error().error.echo, std::optional<std::string>("7"));
  EXPECT_EQ(refused.error().reason, "rating は 0-5 の範囲です: 7");
}

TEST_F(SoundChanges, RatingsAreWrittenPerLibraryAndRestoredLowestValueFirst) {
  // The range is checked even when there are no targets, so a rating of 6 is refused with nothing
  // to write.
  auto refused = write_rating(db(), {}, 6);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "rating は 0-5 の範囲です: 6");

  // These targets read file, library, ordinal. File 2 of library 1 is given twice and keeps its
  // first ordinal, 7; file 99 of library 1 has no row; file 1 of library 2 gives ordinal 3; and
  // library 9 is the one that fails.
  auto written = write_rating(db(), {{2, 1, 7}, {2, 1, 8}, {99, 1, 9}, {1, 2, 3}, {1, 9, 0}}, 2);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->written_ordinals, (std::vector<std::uint32_t>{7, 3}))
      << "repeated once; a file already at 2 counts as written; a missing file does not";
  ASSERT_EQ(written->failures.size(), 1u);
  EXPECT_EQ(written->failures[0].library_id, 9u);
  EXPECT_EQ(written->written_libraries, (std::vector<std::uint32_t>{1, 2}));

  // Logs each new rating in the order the updates happen, which the final row values alone could
  // not show.
  lib_exec(db(), lib_uuid(1), "CREATE TABLE lib.seen (rating INTEGER); "
                              "CREATE TRIGGER lib.log AFTER UPDATE ON files BEGIN "
                              "INSERT INTO seen VALUES (NEW.rating); END;");
  // Each row reads library, file, value before, value after. File 2 stands at 2 from the write
  // above, not at the 5 in its row, and is restored all the same.
  ASSERT_TRUE(restore_ratings(db(), {{1, 1, 3, 5}, {1, 2, 0, 5}, {1, 3, 3, 5}}, true));
  std::string seen;
  auto read = infra::database::db::with_library(db(), lib_uuid(1), [&](infra::database::Connection& c)
                                                                        -> Result<void, DbError> {
    auto stmt = c.prepare("SELECT rating FROM lib.seen ORDER BY rowid");
    while (*stmt->step()) seen += std::to_string(*stmt->get_i64(0));
    return {};
  });
  ASSERT_TRUE(read);
  // File 2's 0 is written first although its row comes second, then the two 3s of files 1 and 3.
  EXPECT_EQ(seen, "033");
}

TEST_F(SoundChanges, CompensationTakesBackNewestFirstAndReportsWhatFailed) {
  // Puts the catalogue in the state the first two records describe: tag 2 attached to file 1 and
  // its rating at 4.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 2); "
                              "UPDATE files SET rating = 4 WHERE id = 1");
  // The newest record names library 9 and is therefore the first to be taken back and to fail; the
  // two older ones must still be reversed.
  const std::vector<OpRecord> made{TagChanges{{tc(1, 1, 2, true, "t2")}}, Ratings{{{1, 1, 0, 4}}},
                                   Ratings{{{9, 1, 0, 4}}}};
  auto r = compensate_sound_ops(db(), index, made);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "rating write failed for 1 libraries");
  EXPECT_TRUE(attachments(1).empty()) << "the failing rating record did not stop the tag record";
  EXPECT_NE(dump().find("rating 1:1=0"), std::string::npos);
}

}  // namespace
}  // namespace orvane::domain::mutation

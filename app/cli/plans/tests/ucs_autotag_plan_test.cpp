// The UCS auto-tagging plan of update libraries on a real catalogue: which
// libraries it selects, what it counts (and that the real tagging does what
// it predicted), and the reply of a run.
#include <gtest/gtest.h>

#include "cli_plans/ucs_autotag_plan.h"
#include "mutation_fixture.h"

namespace orvane::cli::plans {
namespace {

namespace mut = domain::mutation;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;

// Fixture with two tagged-up libraries and nested folders. `plan` only counts, `tag` runs the real
// tagging on the same catalogue, so a test can hold the prediction against the outcome.
class UcsAutotagPlans : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    // Has to run first: the statements below update library rows that must already exist.
    MutationTest::SetUp();
    core_exec(db(), "INSERT INTO organizing_folders (id, name, created_at, uuid) VALUES (1, 'Field', 0, 'f1'), (2, 'Empty', 0, 'f2'), "
                    "(3, 'Inner', 0, 'f3')");
    core_exec(db(), "UPDATE organizing_folders SET parent_folder_id = 1 WHERE id = 3");
    // Library 2 sits in Inner, which sits in Field. Naming Field therefore finds it only if the
    // folders below are searched too.
    core_exec(db(), "UPDATE libraries SET parent_folder_id = 3 WHERE id = 2");
    // Library 1: a usable value twice over, a placeholder subcategory, and a
    // blank-led n/a that the query lets through but that makes no path.
    lib_exec(db(), lib_uuid(1), "INSERT INTO file_metadata (file_id, key, value) VALUES (1, 'ucs', 'AMBIENCE - FOREST - DAY'), "
                                "(2, 'ucs', 'AMBIENCE - N/A'), (3, 'ucs', ' n/a')");
    lib_exec(db(), lib_uuid(2), "INSERT INTO file_metadata (file_id, key, value) VALUES (1, 'ucs', 'AMBIENCE - FOREST - DAY'), "
                                "(2, 'ucs', '#N/A')");
  }
  Result<UcsAutotagPlan, CmdError> plan(std::vector<std::string> refs, bool dry_run = true) {
    return plan_ucs_autotag(db(), refs, dry_run);
  }
  // Runs the tagging and returns its outcome. It uses EXPECT because gtest's ASSERT macros need a
  // function returning void; after a failure the default outcome lets the caller go on.
  mut::UcsAutotagOutcome tag(const std::vector<std::uint32_t>& ids) {
    mut::UcsAutotagContext context{db(), index, history, {}, {}};
    auto ran = mut::run_ucs_autotag(context, ids, mut::UcsJournalMode::AlwaysRecord);
    EXPECT_TRUE(ran);
    return ran ? *ran : mut::UcsAutotagOutcome{};
  }
};

// One bad reference refuses the whole plan, even beside a good one as in the second case. A null
// message means that only the code is checked.
TEST_F(UcsAutotagPlans, RefusalsComeBeforeAnyCount) {
  struct Case {
    std::vector<std::string> refs;
    const char* code;
    const char* message;
  } cases[] = {
      {{}, "badArgs", "give the libraries to tag (library:<name>, library:#<id> or libfolder:<name>)"},
      {{"library:Lib1", "tag:A"}, "wrongKind",
       "update libraries --autotag-ucs takes libraries (library:\u2026) or library folders (libfolder:\u2026), got a tag reference"},
      {{"library:Nowhere"}, "notFound", nullptr},
  };
  for (const auto& c : cases) {
    auto p = plan(c.refs);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().code, c.code);
    if (c.message) {
      EXPECT_EQ(p.error().message, c.message);
    }
  }
}

// Lib2 is named directly and again through Field. It is kept once, at the place where it was first
// named, so the order is Lib2, Lib1.
TEST_F(UcsAutotagPlans, ALibraryNamedTwiceIsCountedOnce) {
  auto p = plan({"library:Lib2", "libfolder:Field", "library:Lib1"});
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_EQ(p->libraries.size(), 2u);
  EXPECT_EQ(p->libraries[0].name, "Lib2");
  EXPECT_EQ(p->libraries[1].name, "Lib1");
  // Library 2's "#N/A" is no UCS value; library 1 counts all three rows.
  EXPECT_EQ(p->ucs_sounds, 4u);
  // Library 1 gives two attachments, since its blank-led value makes no path, and library 2 gives
  // one. That is 3 attachments from 4 counted sounds.
  EXPECT_EQ(p->attached, 3u);
  // The two counts have different units: `matched` is libraries, `changed` is tag attachments.
  // This is how changed can be larger than matched.
  EXPECT_EQ(p->result["matched"], 2);
  EXPECT_EQ(p->result["changed"], 3);
  EXPECT_EQ(p->result["unchanged"], 0);
  EXPECT_EQ(p->result["dry_run"], true);
  EXPECT_EQ(p->result["libraries"][0], (SortedJson{{"id", 2}, {"uuid", lib_uuid(2)}, {"name", "Lib2"}}));
  // Without warnings the key is left out altogether, so a reader must not expect an empty array.
  EXPECT_FALSE(p->result.contains("warnings"));
  EXPECT_EQ(autotag_plan_log_line(*p), "libraries=2 ucs_sounds=4 attach=3");

  // A folder that exists but holds no library is a valid selection of nothing, unlike an unknown
  // name, which is notFound.
  auto empty = plan({"libfolder:Empty"});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty->result["matched"], 0);
  EXPECT_EQ(empty->result["changed"], 0);
  // Must be an empty array and not null, so that readers can loop over it in every case.
  EXPECT_EQ(empty->result["libraries"], SortedJson::array());
}

// The count is what the tagging then does: a sound that already carries its
// tag is not counted again.
TEST_F(UcsAutotagPlans, TheCountPredictsTheTagging) {
  auto before = plan({"library:Lib1"});
  ASSERT_TRUE(before) << before.error().message;
  // The full value and the one with a placeholder subcategory each give one attachment; the third
  // row gives none.
  EXPECT_EQ(before->attached, 2u);
  const auto done = tag({1});
  EXPECT_EQ(done.new_attachments, before->attached);

  // Library 2's sound now finds its tag made, and library 1 has nothing left.
  auto after = plan({"library:Lib1", "library:Lib2"});
  ASSERT_TRUE(after) << after.error().message;
  // Library 1 now adds 0 and library 2 adds 1. That the tag itself already exists does not lower
  // the count, because attachments are counted and not tags.
  EXPECT_EQ(after->attached, 1u);
  EXPECT_EQ(tag({1, 2}).new_attachments, 1u);
  auto again = plan({"library:Lib1", "library:Lib2"});
  ASSERT_TRUE(again);
  // Once everything is attached the plan predicts zero, so running the command again has nothing
  // to do.
  EXPECT_EQ(again->attached, 0u);
}

// Checks the reply for each mix of skipped libraries and a failed index rebuild, without a
// database.
TEST(UcsAutotagReply, NamesSkippedLibrariesAndAnIndexNotRebuilt) {
  UcsAutotagPlan plan;
  plan.libraries = {{1, "u1", "Foley"}, {2, "u2", "Ambience"}};
  plan.ucs_sounds = 9;
  // Just past the limit for undo, so a warning about it is expected in each case of the table.
  // That is the 1 in the "done" row; a failed rebuild adds the second.
  plan.attached = 100001;
  mut::UcsAutotagOutcome outcome;
  outcome.new_attachments = 100001;
  outcome.created_tags = 2;
  const std::string kRebuilt =
      "the tags were applied, but the search index could not be rebuilt, so searches may not show them yet; re-scan the library in the app";
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::string>> failed;
    bool rebuild_failed;
    const char* code;  // nullptr: done
    std::size_t warnings;
  } cases[] = {
      {"done", {}, false, nullptr, 1},
      {"skipped", {{2, "a scan or export of this library is in progress"}, {7, "gone"}}, false, "partial", 1},
      {"index", {}, true, "internal", 2},
      {"skipped and index", {{2, "busy"}}, true, "partial", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    outcome.failed_libraries = c.failed;
    auto reply = autotag_run_reply(plan, outcome, c.rebuild_failed);
    // An error does not replace the result: the reply carries both, so the counts of what was done
    // stay readable.
    EXPECT_EQ(reply.error.has_value(), c.code != nullptr);
    if (reply.error) {
      EXPECT_EQ(reply.error->code, c.code);
    }
    ASSERT_TRUE(reply.result["warnings"].is_array());
    EXPECT_EQ(reply.result["warnings"].size(), c.warnings);
    EXPECT_EQ(reply.result["changed"], 100001);
    EXPECT_EQ(reply.result["created_tags"], 2);
    if (c.rebuild_failed) {
      // The rebuild warning comes last, after the one about undo.
      EXPECT_EQ(reply.result["warnings"].back(), kRebuilt);
    }
  }
  outcome.failed_libraries = {{2, "busy"}, {7, "gone"}};
  auto partial = autotag_run_reply(plan, outcome, false);
  EXPECT_EQ(partial.error->message, "2 of 2 libraries could not be tagged (see failed_libraries); the others were tagged");
  EXPECT_EQ(partial.error->hint, "if a scan or export is running, wait for it to finish and run the command again for those libraries");
  // A library the plan did not name has no name to show.
  EXPECT_EQ(partial.result["failed_libraries"][1], (SortedJson{{"id", 7}, {"name", ""}, {"reason", "gone"}}));
  // The reference is built from the id, in a form the command takes, so it can be passed back to
  // retry that library.
  EXPECT_EQ(partial.result["failed"][0], (SortedJson{{"code", "internal"}, {"message", "busy"}, {"ref", "library:#2"}}));
  // Nothing attached: no undo warning even past the limit.
  outcome.new_attachments = 0;
  // `plan.attached` is still 100001 here, so the missing warning shows that the reply goes by what
  // the run attached and not by the prediction.
  outcome.failed_libraries.clear();
  EXPECT_FALSE(autotag_run_reply(plan, outcome, false).result.contains("warnings"));
}

// A library another program held is busy naming its file, with what to do
// about it; beside a library a scan held, both hints.
TEST(UcsAutotagReply, AHeldLibraryIsBusyWithItsOwnHint) {
  UcsAutotagPlan plan;
  plan.libraries = {{1, "u1", "Foley"}, {2, "u2", "Ambience"}, {3, "u3", "Fx"}};
  const std::string held = "the library's catalogue (libs/u2/meta.db in Orvane's data folder) is held by another program";
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::string>> failed;
    // Ids of the failed libraries that another program held. They also stand in `failed`; this
    // list only changes their code and the hint.
    std::vector<std::uint32_t> held;
    std::string hint;
  } cases[] = {
      {"held", {{2, held}}, {2},
       "wait until the other program has finished with Orvane's data folder and run the command again for those libraries"},
      {"held and scanned",
       {{2, held}, {3, "a scan or export of this library is in progress"}},
       {2},
       "wait until the other program has finished with Orvane's data folder; if a scan or export is running, wait for it "
       "to finish and run the command again for those libraries"},
  };
  // The overall code stays "partial" in both cases. Only the entry of the held library says
  // "busy", while the scanned one keeps "internal".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mut::UcsAutotagOutcome outcome;
    outcome.failed_libraries = c.failed;
    outcome.held_libraries = c.held;
    auto reply = autotag_run_reply(plan, outcome, false);
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->code, "partial");
    // With both causes present the two pieces of advice are joined into one sentence that ends in
    // a single request to run the command again.
    EXPECT_EQ(reply.error->hint, c.hint);
    EXPECT_EQ(reply.result["failed"][0], (SortedJson{{"code", "busy"}, {"message", held}, {"ref", "library:#2"}}));
    if (c.failed.size() > 1) {
      EXPECT_EQ(reply.result["failed"][1]["code"], "internal");
    }
  }
}

}  // namespace
}  // namespace orvane::cli::plans

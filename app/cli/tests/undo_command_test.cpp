// undo and redo on the command line against a real catalogue and undo step.
#include "cli/undo_command.h"

#include <gtest/gtest.h>

#include "mutation_fixture.h"

namespace orvane::cli {
namespace {

using domain::mutation::MutErrorKind;
using domain::mutation::UndoDirection;

// These tests call cli_undo_redo directly, without a runner or windows, and compare its outcome
// with the catalogue and the history. change() records one undo step, run() undoes, redoes or
// previews it, and dump() taken before and after shows whether the data moved. The last test needs
// no fixture: it checks how a mutation error is turned into a command line error.
class UndoVerbs : public domain::mutation::testing::MutationTest {
 protected:
  UndoStates states() { return UndoStates{true, &db(), &index, &history, {}}; }
  ChangeOutcome run(UndoDirection direction, bool dry_run = false) { return cli_undo_redo(states(), dry_run, direction); }
  bool change() { return domain::mutation::testing::run_three_record_change(db(), index, history); }
};

TEST_F(UndoVerbs, MissingPartsOfTheProgramAreNamedInOrder) {
  struct Case {
    UndoStates states;
    const char* message;
  };
  // Each row after the first supplies one part more than the row before. The second lacks all
  // three pointers, yet only the database is named, so the answer stops at the first missing part.
  const Case cases[] = {
      {{false, &db(), &index, &history, {}}, "the app is not ready yet"},
      {{true, nullptr, nullptr, nullptr, {}}, "the database is not ready yet"},
      {{true, &db(), nullptr, nullptr, {}}, "the search index is not ready yet"},
      {{true, &db(), &index, nullptr, {}}, "the undo history is not ready yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto got = cli_undo_redo(c.states, false, UndoDirection::Undo);
    // An ASSERT, because the error is dereferenced on the next lines.
    ASSERT_EQ(got.kind, ChangeOutcome::Kind::Failed);
    EXPECT_EQ(got.error->code, "internal");
    EXPECT_EQ(got.error->message, c.message);
    EXPECT_FALSE(got.error->hint);
  }
}

TEST_F(UndoVerbs, NothingToDoAnswersZeroWithoutAnError) {
  for (auto direction : {UndoDirection::Undo, UndoDirection::Redo}) {
    for (bool dry_run : {false, true}) {
      auto got = run(direction, dry_run);
      ASSERT_EQ(got.kind, ChangeOutcome::Kind::Done);
      // The whole text is compared, so an added or renamed key fails too; only dry_run differs
      // between the passes.
      EXPECT_EQ(got.result.dump(), std::string(R"({"dry_run":)") + (dry_run ? "true" : "false") +
                                       R"(,"operation":null,"recorded":0,"reverted":0,"skipped":0,"undo_available":false})");
      EXPECT_EQ(got.summary, "reverted=0 skipped=0");
    }
  }
  // Now there is a step, but it is in its done state, and a redo needs one that was undone first.
  ASSERT_TRUE(change());
  auto redo = run(UndoDirection::Redo);
  EXPECT_TRUE(redo.result["operation"].is_null()) << "a step that is not undone cannot be redone";
}

TEST_F(UndoVerbs, DryRunDescribesTheStepAndChangesNothing) {
  ASSERT_TRUE(change());
  // Taken after the change: the preview must leave the changed data as it is, not the data from
  // before.
  const std::string after = dump();
  auto got = run(UndoDirection::Undo, true);
  ASSERT_EQ(got.kind, ChangeOutcome::Kind::Done);
  EXPECT_EQ(got.result["operation"], "a change made through MCP (2 rating changes, 2 tag changes, 2 collection item changes)");
  // The step holds 2 rating, 2 tag and 2 collection item changes, so 6 are recorded, while
  // reverted stays 0 because nothing is put back.
  EXPECT_EQ(got.result["recorded"], 6);
  EXPECT_EQ(got.result["reverted"], 0);
  EXPECT_EQ(got.result["dry_run"], true);
  EXPECT_EQ(dump(), after);
  EXPECT_FALSE(history.current().undone);
}

TEST_F(UndoVerbs, UndoThenRedoGiveBackEachState) {
  const std::string before = dump();
  ASSERT_TRUE(change());
  // The description is tied to the step by its generation and takes the place of the generated "a
  // change made through MCP (…)" text.
  history.describe(history.current().generation, "tagged from the command line");
  const std::string after = dump();

  auto undone = run(UndoDirection::Undo);
  // The message is read only if the assertion fails, so a successful outcome needs no error.
  ASSERT_EQ(undone.kind, ChangeOutcome::Kind::Done) << undone.error->message;
  EXPECT_EQ(undone.result["reverted"], 6);
  EXPECT_EQ(undone.result["operation"], "tagged from the command line");
  EXPECT_EQ(undone.summary, "reverted=6 skipped=0");
  EXPECT_EQ(dump(), before);

  // This undo finds nothing, and it must also leave the undone step alone, since the redo below
  // still needs it.
  auto again = run(UndoDirection::Undo);
  EXPECT_TRUE(again.result["operation"].is_null()) << "one level only";

  auto redone = run(UndoDirection::Redo);
  ASSERT_EQ(redone.kind, ChangeOutcome::Kind::Done);
  // A redo reports its count under "reverted" as well, here the same 6 changes.
  EXPECT_EQ(redone.result["reverted"], 6);
  EXPECT_EQ(dump(), after);
}

TEST(MutErrorToCmdError, CodeAndHintFollowTheKind) {
  struct Case {
    MutErrorKind kind;
    const char* code;
    const char* hint;
  };
  // Several kinds share a code but not a hint: Invalid, OutOfRange and Cycle all give badArgs, and
  // only Cycle explains itself. A null hint means that none is expected.
  const Case cases[] = {
      {MutErrorKind::Invalid, "badArgs", nullptr},
      {MutErrorKind::OutOfRange, "badArgs", nullptr},
      {MutErrorKind::NotFound, "notFound", "check the reference with orvane get \u2026"},
      {MutErrorKind::Conflict, "nameTaken", "choose another name, or rename the existing one first"},
      {MutErrorKind::Locked, "locked", "unlock the collection in the app, then retry"},
      {MutErrorKind::WrongKind, "wrongKind", nullptr},
      {MutErrorKind::Cycle, "badArgs", "a folder cannot be moved into itself or into one of its folders"},
      {MutErrorKind::TooMany, "tooMany", "split the change into several commands"},
      {MutErrorKind::RolledBack, "internal", "nothing was changed; see the app's log for the reason"},
      {MutErrorKind::Partial, "partial",
       "part of the change may remain; check the result in the app (see the app's log for the reason)"},
      {MutErrorKind::Unavailable, "internal", "see the app's log for the reason"},
      {MutErrorKind::StoreFailed, "internal", "see the app's log for the reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // With no third value the message is the bare error text.
    auto e = mut_error_to_cmd_error({c.kind, "tag-not-found", std::nullopt});
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, "tag-not-found");
    EXPECT_EQ(e.hint, c.hint ? std::optional<std::string>(c.hint) : std::nullopt);
  }
  // A third value is added after a colon: "name-taken" with "Drums" becomes "name-taken: Drums".
  EXPECT_EQ(mut_error_to_cmd_error({MutErrorKind::Conflict, "name-taken", std::string("Drums")}).message, "name-taken: Drums");
}

}  // namespace
}  // namespace orvane::cli

// update sound and update sounds over a real catalogue, its index, the undo
// journal and the undo step: targets and their refusals, the change and its
// reply, the dry run, and every journal or index step failing in turn.
#include <gtest/gtest.h>

#include "catalogue_holder.h"
#include "domain_mutation/startup_recovery.h"
#include "sound_update_fixture.h"

namespace orvane::cli_verbs::testing {
namespace {

namespace mut = domain::mutation;
using q::testing::kAmbience;
using q::testing::kFoley;

const FlagMap kFoleyIn = {{"in", {"library:Foley"}}};

// Takes the options by value, so kFoleyIn itself stays as it is for the other tests. Values
// already stored under the name are replaced, not added to.
FlagMap with(FlagMap flags, const std::string& name, std::vector<std::string> values) {
  flags[name] = std::move(values);
  return flags;
}

// Several rows would break more than one rule or could be caught at more than one stage, so the
// message shows which check answered. In the last row "sfx/door" and "tag:#2" differ as text and
// are found to be the same tag only once both are resolved to id 2; the path is matched without
// regard to case.
TEST_F(SoundUpdateTest, PrepareRefusalsInTheirOrder) {
  struct Case {
    const char* target;
    std::vector<std::string> refs;
    FlagMap flags;
    const char* code;
    const char* message;
  } cases[] = {
      {"sound", {}, {{"rating", {"3"}}}, "badArgs", "update sound takes exactly one sound"},
      {"sound", {"scratch:#1"}, {{"rating", {"3"}}}, "scratchReadOnly", "scratch sounds have no rating or tags (as in the app)"},
      {"sound", {"selection:"}, {{"rating", {"3"}}}, "badArgs", "update sound takes one sound, got: selection:"},
      {"sound", {"/nowhere/x.wav"}, {{"rating", {"3"}}}, "notFound", "no registered sound matches: /nowhere/x.wav"},
      // The options are read before the reference.
      {"sound", {"/nowhere/x.wav"}, {{"rating", {"7"}}}, "badArgs", "--rating expects 0 to 5 (0 = no rating), got: 7"},
      {"sounds", {}, {{"in", {"scratch:"}}, {"rating", {"3"}}}, "scratchReadOnly",
       "scratch sounds have no rating or tags (as in the app)"},
      {"sounds", {}, with(kFoleyIn, "add-tag", {"Missing"}), "notFound", "no tag at: Missing"},
      {"sounds", {}, with(kFoleyIn, "add-tag", {"tag:#99"}), "notFound", "no tag has the id 99: it no longer exists, or never did"},
      {"sounds", {}, with(kFoleyIn, "add-tag", {"SFX", "SFX/Door"}), "badArgs",
       "--add-tag has both a tag and its parent (or child); a sound cannot have both"},
      {"sounds", {}, with(with(kFoleyIn, "add-tag", {"sfx/door"}), "remove-tag", {"tag:#2"}), "badArgs",
       "the same tag is both added and removed: tag:#2"},
  };
  for (const auto& c : cases) {
    auto p = prepare(c.target, c.refs, c.flags);
    ASSERT_FALSE(p) << c.message;
    EXPECT_EQ(p.error().code, c.code) << c.message;
    EXPECT_EQ(p.error().message, c.message);
  }
  // Removing a tag together with its child is fine.
  auto both = prepare("sounds", {}, with(kFoleyIn, "remove-tag", {"SFX", "SFX/Door"}));
  ASSERT_TRUE(both) << both.error().message;
  // Unlike --add-tag, removal accepts a parent with its child, as a sound that loses both breaks
  // no rule. The paths arrive in the plan as ids 1 and 2.
  EXPECT_EQ(both->plan.remove_tag_ids, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(SoundUpdateTest, AnIdReferenceChangesThatSoundOnly) {
  // This plan is never run. It only turns the path into a key, from which the loader gives the
  // public id that the real request below uses as its reference.
  auto plan = plan_of("sound", {"/data/foley/Doors/door.wav"}, {{"rating", {"3"}}});
  auto loader = q::SoundRowLoader::load(*db, nullptr);
  ASSERT_TRUE(loader);
  auto rows = loader->rows(plan.keys);
  ASSERT_TRUE(rows);
  const std::string id = rows->front().fields["id"].get<std::string>();
  auto one = run("sound", {id}, {{"rating", {"3"}}});
  ASSERT_EQ(one.kind, SoundUpdateRun::Kind::Done) << (one.error ? one.error->message : "");
  EXPECT_EQ(one.result["changed"], 1);
  EXPECT_EQ(one.result["id"], id);
  EXPECT_EQ(one.result["path"], "/data/foley/Doors/door.wav");
  EXPECT_EQ(stored_rating(kFoley, 2), 3);
  // File 1 is in the same library and keeps its 2, so the id did not widen to its neighbours.
  EXPECT_EQ(stored_rating(kFoley, 1), 2);
}

TEST_F(SoundUpdateTest, TakeKeepsTheFirstMatchesAndScratchIsNeverSkipped) {
  auto p = prepare("sounds", {}, with(kFoleyIn, "take", {"2"}));
  ASSERT_FALSE(p);  // nothing to change yet
  auto two = prepare("sounds", {}, with(with(kFoleyIn, "take", {"2"}), "rating", {"1"}));
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->plan.keys.size(), 2u);
  // Foley holds three sounds, yet matched is 2: it counts what is left after the take.
  EXPECT_EQ(two->plan.matched, 2u);
  // Scratch items come last: cut off by the take, they refuse nothing.
  FlagMap mixed = {{"in", {"library:Foley", "scratch:"}}, {"rating", {"1"}}};
  // The three Foley sounds fill a take of 3, so no scratch item is reached. A take of 4 lets the
  // first one in, and the whole request is refused rather than that item being passed over.
  EXPECT_TRUE(prepare("sounds", {}, with(mixed, "take", {"3"})));
  auto refused = prepare("sounds", {}, with(mixed, "take", {"4"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "scratchReadOnly");
}

// Foley starts with the ratings 2, 5 and 0 for files 1, 2 and 3. Setting 5 therefore changes files
// 1 and 3 and leaves file 2 unchanged: matched 3, changed 2, unchanged 1.
TEST_F(SoundUpdateTest, RatingChangesOnlyWhatDiffersAsOneUndoStep) {
  auto r = run("sounds", {}, with(kFoleyIn, "rating", {"5"}));
  ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Done) << (r.error ? r.error->message : "");
  EXPECT_EQ(r.result["matched"], 3);
  EXPECT_EQ(r.result["changed"], 2);
  EXPECT_EQ(r.result["unchanged"], 1);
  EXPECT_EQ(r.result["rating"], (SortedJson{{"set", 2}, {"failed_libraries", SortedJson::array()}}));
  // The reply has no tags part when no tag change was asked for.
  EXPECT_FALSE(r.result.contains("tags"));
  EXPECT_EQ(r.summary, "matched=3 changed=2 failed_libraries=0");
  EXPECT_FALSE(r.nothing_changed);
  for (std::int64_t file : {1, 2, 3}) {
    EXPECT_EQ(stored_rating(kFoley, file), 5);
    EXPECT_EQ(indexed_rating(1, file), 5);
  }
  EXPECT_EQ(stored_rating(kAmbience, 7), 1);
  auto step = history.current();
  ASSERT_EQ(step.records.size(), 1u);
  // The undo record holds the two sounds that really changed; file 2, already at 5, must not be in
  // it.
  EXPECT_EQ(std::get<mut::Ratings>(step.records[0]).changes.size(), 2u);
  EXPECT_EQ(journal_state(), mut::JournalState::Applied);
  ASSERT_TRUE(r.effects);
  EXPECT_EQ(r.effects->ratings_by_value.at(5).size(), 2u);
}

TEST_F(SoundUpdateTest, NothingToChangeKeepsThePreviousStep) {
  // An earlier step is put in place so that its loss would show. The generation identifies the
  // step: if it is the same after the run, the step was not replaced.
  history.set({mut::Ratings{{{2, 7, 0, 1}}}}, "earlier");
  const auto before = history.current().generation;
  auto r = run("sound", {"/data/foley/Doors/door.wav"}, {{"rating", {"5"}}});
  ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Done);
  EXPECT_EQ(r.result["changed"], 0);
  // A single sound is answered with its rating before and after, where the form for several sounds
  // gives a count under "set".
  EXPECT_EQ(r.result["rating"], (SortedJson{{"before", 5}, {"after", 5}}));
  EXPECT_TRUE(r.nothing_changed);
  EXPECT_FALSE(r.effects);
  EXPECT_EQ(history.current().generation, before);
  // The run must find out that nothing differs before it opens the journal, so no record is left
  // behind.
  EXPECT_EQ(journal_records(), 0u);

  // An empty match is no error either.
  auto none = run("sounds", {}, {{"in", {"library:Foley"}}, {"q", {"nothing-like-this"}}, {"rating", {"1"}}});
  ASSERT_EQ(none.kind, SoundUpdateRun::Kind::Done) << (none.error ? none.error->message : "");
  EXPECT_EQ(none.result["matched"], 0);
  EXPECT_EQ(history.current().generation, before);
}

// The door starts with the tag SFX and the rating 5, so each of the three requests has something
// to change. All of them go into one step, which lets a single undo take back the whole command.
TEST_F(SoundUpdateTest, RemoveAddAndRatingAreThreeRecordsOfOneStep) {
  auto r = run("sound", {"/data/foley/Doors/door.wav"},
               {{"remove-tag", {"SFX"}}, {"add-tag", {"Delivery/Approved"}}, {"rating", {"1"}}});
  ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Done) << (r.error ? r.error->message : "");
  EXPECT_EQ(r.result["tags_added"], SortedJson::array({"Delivery/Approved"}));
  EXPECT_EQ(r.result["tags_removed"], SortedJson::array({"SFX"}));
  EXPECT_EQ(r.result["rating"], (SortedJson{{"before", 5}, {"after", 1}}));
  // Counts sounds, not changes: one sound with three changes is still 1.
  EXPECT_EQ(r.result["changed"], 1);
  auto journal = mut::load_journal_ops(*db);
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->ops.size(), 3u);
  // Sequence numbers start at 1, so the record at index 0 has seq 1. The rating comes last, after
  // the tag records.
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(journal->ops[i].seq, i + 1);
  EXPECT_TRUE(std::holds_alternative<mut::Ratings>(*journal->ops[2].payload));
  EXPECT_EQ(history.current().records.size(), 3u);
  ASSERT_TRUE(r.effects);
  EXPECT_TRUE(r.effects->tags);
}

TEST_F(SoundUpdateTest, DryRunPredictsTheRunAndChangesNothing) {
  const FlagMap flags = {{"in", {"library:Foley"}}, {"add-tag", {"SFX/Door"}}, {"rating", {"2"}}};
  // The preview has to come before the real run, which would otherwise leave nothing to predict.
  // In between, the catalogue, the journal and the history are checked to be untouched.
  auto preview = run("sounds", {}, flags, true);
  ASSERT_EQ(preview.kind, SoundUpdateRun::Kind::Done) << (preview.error ? preview.error->message : "");
  EXPECT_EQ(preview.result["dry_run"], true);
  EXPECT_EQ(stored_rating(kFoley, 2), 5);
  EXPECT_EQ(journal_records(), 0u);
  EXPECT_FALSE(history.current().exists);

  auto real = run("sounds", {}, flags);
  ASSERT_EQ(real.kind, SoundUpdateRun::Kind::Done) << (real.error ? real.error->message : "");
  // The door's SFX goes, as the parent of the tag it gets.
  const SortedJson tags = {{"attached", 3}, {"detached", 0}, {"auto_detached", 1}, {"failed_libraries", SortedJson::array()}};
  EXPECT_EQ(preview.result["tags"], tags);
  EXPECT_EQ(real.result["tags"], tags);
  EXPECT_EQ(real.result["auto_detached"], 1);
  for (const char* key : {"matched", "changed", "unchanged", "rating"}) EXPECT_EQ(preview.result[key], real.result[key]) << key;
}

TEST_F(SoundUpdateTest, KeysGoneFromTheIndexAreUnmatchedNotUnchanged) {
  auto plan = plan_of("sounds", {}, with(kFoleyIn, "rating", {"4"}));
  // File 99 does not exist in library 1. It stands for a sound that vanished between planning and
  // running, and the plan's matched count is raised to 4 to include it.
  plan.keys.push_back({1, 99});
  plan.matched = plan.keys.size();
  // The dry run goes first on purpose: once the real run has set every rating to 4, the same plan
  // would report changed 0. Of the four keys, three are found and differ from 4 (they have 2, 5
  // and 0), and one is moved from matched to unmatched.
  for (bool dry_run : {true, false}) {
    auto r = run_sound_update(states(), plan, dry_run);
    ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Done) << (r.error ? r.error->message : "");
    EXPECT_EQ(r.result["matched"], 3) << dry_run;
    EXPECT_EQ(r.result["unmatched"], 1) << dry_run;
    EXPECT_EQ(r.result["changed"], 3) << dry_run;
    EXPECT_EQ(r.result["unchanged"], 0) << dry_run;
    ASSERT_TRUE(r.result.contains("warnings"));
  }
}

// With several references, one that names no sound only gives a warning, and the others are still
// changed. The single form refuses the same mistake as notFound, since nothing else would be left
// to do.
TEST_F(SoundUpdateTest, AReferenceThatNamesNoSoundIsUnmatched) {
  auto r = run("sounds", {"/data/foley/Doors/door.wav", "/data/foley/not-scanned-yet.wav"}, {{"rating", {"4"}}});
  ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Done) << (r.error ? r.error->message : "");
  EXPECT_EQ(r.result["matched"], 1);
  EXPECT_EQ(r.result["unmatched"], 1);
  EXPECT_EQ(r.result["unchanged"], 0);
  EXPECT_EQ(r.result["warnings"], SortedJson::array({"no sound matches: /data/foley/not-scanned-yet.wav"}));
}

TEST_F(SoundUpdateTest, AnUnwritableLibraryIsAPartialFailure) {
  auto plan = plan_of("sounds", {}, {{"in", {"library:Foley", "library:Ambience"}}, {"rating", {"4"}}});
  // The damage comes after planning, so the fault is met by the run itself and not by the
  // preparation.
  damage(kAmbience);
  auto r = run_sound_update(states(), plan, false);
  // A partial run carries both an error and a result, and the tests read the two together.
  ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Partial);
  EXPECT_EQ(r.error->code, "partial");
  EXPECT_EQ(r.error->message, "--rating could not be made in 1 library; the other requested changes were made where needed");
  // Found damaged while the change ran, and said to be so.
  ASSERT_EQ(r.result["failed_libraries"].size(), 1u) << r.result.dump();
  EXPECT_EQ(r.result["failed_libraries"][0]["code"], "damaged") << r.result.dump();
  EXPECT_EQ(r.result["failed_libraries"][0]["library"], "Ambience");
  EXPECT_EQ(r.result["changed"], 3);
  EXPECT_EQ(stored_rating(kFoley, 1), 4);
  EXPECT_EQ(history.current().records.size(), 1u);
  // The two Ambience sounds stay in matched although they could not be changed: 3 + 2 = 5 matched,
  // 3 changed, 1 library failed.
  EXPECT_EQ(r.summary, "matched=5 changed=3 failed_libraries=1");
}

// With the only library failing, the answer is Failed and not Partial, and the library's own code
// becomes the code of the error. The earlier undo step must survive, because there is no new
// change to undo.
TEST_F(SoundUpdateTest, NoWritableLibraryChangesNothingAndKeepsTheStep) {
  history.set({mut::Ratings{{{2, 7, 0, 1}}}}, "earlier");
  const auto before = history.current().generation;
  auto plan = plan_of("sounds", {}, {{"in", {"library:Ambience"}}, {"rating", {"4"}}});
  damage(kAmbience);
  auto r = run_sound_update(states(), plan, false);
  ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Failed);
  EXPECT_EQ(r.error->code, "damaged");
  // rfind with position 0 tests that the message starts with this text; the rest of it is left
  // open.
  EXPECT_EQ(r.error->message.rfind("nothing was changed: the library's catalogue (libs/" + std::string(kAmbience) + "/meta.db", 0), 0u)
      << r.error->message;
  ASSERT_TRUE(r.error->details);
  EXPECT_EQ((*r.error->details)["failed_libraries"].size(), 1u);
  EXPECT_EQ(history.current().generation, before);
}

// Another program writing a library's catalogue: the tags wait for it and go
// on once it lets go; kept past the wait, the library is named with the busy
// code and the file it waited for, as the whole answer when it was the only one.
TEST_F(SoundUpdateTest, AHeldCatalogueIsWaitedForAndPastTheWaitAnsweredBusyNamingTheFile) {
  using infra::database::testing::CatalogueHolder;
  // The exact text is shared by all the busy cases below: it is the whole answer after "nothing
  // was changed: " when no other library is involved, and the message of the library's entry in
  // the list.
  const std::string reason = "the library's catalogue (libs/" + std::string(kAmbience) +
                             "/meta.db in Orvane's data folder) is held by another program (a backup tool or an "
                             "sqlite3 shell, for example) for longer than Orvane waits (5 seconds), so nothing was "
                             "changed in it; try again once it has let go";
  {
    auto plan = plan_of("sounds", {}, {{"in", {"library:Ambience"}}, {"add-tag", {"Delivery/Approved"}}});
    // Each plan is made before its holder starts, so only the run meets the held catalogue. The
    // holder lives until the end of its block, which frees the file for the next block.
    CatalogueHolder waited(*db, kAmbience, CatalogueHolder::Then::LetsGo);
    auto r = run_sound_update(states(), plan, false);
    // Without this check the test could pass although the two writers never met.
    EXPECT_GE(waited.asked(), 1) << "it did not wait for the other writer";
    ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Done) << (r.error ? r.error->message : "");
    EXPECT_EQ(r.result["changed"], 2);
  }
  const auto step = history.current().generation;
  {
    // The first block gave both Ambience sounds this tag, so there is something to remove and the
    // run really has to write. If it had not, the run would have nothing to do and could not be
    // stopped by the holder.
    auto plan = plan_of("sounds", {}, {{"in", {"library:Ambience"}}, {"remove-tag", {"Delivery/Approved"}}});
    CatalogueHolder kept(*db, kAmbience, CatalogueHolder::Then::KeepsIt);
    auto r = run_sound_update(states(), plan, false);
    ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Failed);
    EXPECT_EQ(r.error->code, "busy");
    EXPECT_EQ(r.error->message, "nothing was changed: " + reason);
    ASSERT_TRUE(r.error->details);
    EXPECT_EQ((*r.error->details)["failed_libraries"],
              SortedJson::array({{{"code", "busy"}, {"library", "Ambience"}, {"message", reason}}}));
    EXPECT_EQ(history.current().generation, step);
  }
  {
    // Foley can be written, so the same busy library now makes the run Partial and no longer
    // Failed, with an identical entry in the list.
    auto plan = plan_of("sounds", {}, {{"in", {"library:Foley", "library:Ambience"}}, {"rating", {"4"}}});
    CatalogueHolder kept(*db, kAmbience, CatalogueHolder::Then::KeepsIt);
    auto r = run_sound_update(states(), plan, false);
    ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Partial);
    EXPECT_EQ(r.result["failed_libraries"],
              SortedJson::array({{{"code", "busy"}, {"library", "Ambience"}, {"message", reason}}}));
  }
  EXPECT_EQ(stored_rating(kFoley, 1), 4) << "the other library was changed";
  EXPECT_EQ(stored_rating(kAmbience, 7), 1) << "the held one was not";
}

// Each journal or index step failing in turn: what the run answers and what
// stays of the change, the journal and the undo step.
TEST_F(SoundUpdateTest, EveryStepFailingInTurn) {
  // Nothing means the old rating 2 is back in both the catalogue and the index. Change means the
  // new rating 4 stays and the run counts as done. PartOfIt means the run failed but the 4 is
  // still in the catalogue.
  enum class Stays { Nothing, Change, PartOfIt };
  struct Case {
    const char* name;
    std::function<void(SoundUpdateSteps&)> fault;
    SoundUpdateRun::Kind kind;
    const char* message;  // of the error, if any
    Stays stays;
    bool undo_step;  // this change is the undo step
  };
  auto db_error = [] { return unexpected(infra::database::DbError::other("injected")); };
  // What SQLite answers when the data folder's disk has no room left.
  auto disk_full = [] {
    // 13 is SQLite's code for a full database or disk. It must reach the run as such, because a
    // full disk gets its own message, code and hint, where any other database error is reported as
    // a failed journal write.
    return unexpected(infra::database::DbError(infra::database::SqliteError::failure(13, 13, "database or disk is full")));
  };
  // The order follows how far the run gets. Faults up to the index step undo everything. A failing
  // commit or a failing applied mark alone does not lose the change: the run still ends Done with
  // its undo step.
  std::vector<Case> cases = {
      {"begin on a full disk", [&](SoundUpdateSteps& s) { s.begin = [&](mut::Db&) -> Result<mut::JournalSession, mut::DbError> { return disk_full(); }; },
       SoundUpdateRun::Kind::Failed, "the disk of the data folder is full", Stays::Nothing, false},
      {"put on a full disk", [&](SoundUpdateSteps& s) { s.put = [&](auto&, auto&, auto, auto&) -> Result<void, mut::DbError> { return disk_full(); }; },
       SoundUpdateRun::Kind::Failed, "the disk of the data folder is full", Stays::Nothing, false},
      {"begin", [&](SoundUpdateSteps& s) { s.begin = [&](mut::Db&) -> Result<mut::JournalSession, mut::DbError> { return db_error(); }; },
       SoundUpdateRun::Kind::Failed, "undo journal write failed", Stays::Nothing, false},
      {"put", [&](SoundUpdateSteps& s) { s.put = [&](auto&, auto&, auto, auto&) -> Result<void, mut::DbError> { return db_error(); }; },
       SoundUpdateRun::Kind::Failed, "undo journal write failed", Stays::Nothing, false},
      {"in-memory", [](SoundUpdateSteps& s) { s.index_ratings = [](auto&, auto&, auto&, auto) -> Result<void, std::string> { return unexpected(std::string("poisoned")); }; },
       SoundUpdateRun::Kind::Failed, "rating set failed", Stays::Nothing, false},
      {"commit", [&](SoundUpdateSteps& s) { s.commit = [&](auto&, auto&, auto, auto&) -> Result<void, mut::DbError> { return db_error(); }; },
       SoundUpdateRun::Kind::Done, nullptr, Stays::Change, true},
      {"applied", [&](SoundUpdateSteps& s) { s.mark_applied = [&](auto&, auto&) -> Result<void, mut::DbError> { return db_error(); }; },
       SoundUpdateRun::Kind::Done, nullptr, Stays::Change, true},
      {"applied and clear", [&](SoundUpdateSteps& s) {
         // When the applied mark fails, clearing the journal is the way out that still keeps the
         // change, as the case before shows. Only with both failing is the change rolled back,
         // since the journal would otherwise still say the change is under way.
         s.mark_applied = [&](auto&, auto&) -> Result<void, mut::DbError> { return db_error(); };
         s.clear = [&](auto&, auto&) -> Result<void, mut::DbError> { return db_error(); };
       },
       SoundUpdateRun::Kind::Failed, "undo-journal-write-failed (the mutation was rolled back)", Stays::Nothing, false},
      {"applied, clear and compensation", [&](SoundUpdateSteps& s) {
         s.mark_applied = [&](auto&, auto&) -> Result<void, mut::DbError> { return db_error(); };
         s.clear = [&](auto&, auto&) -> Result<void, mut::DbError> { return db_error(); };
         // With the rollback failing too, nothing is left to try in this run, so the rating stays
         // at 4 and the journal stays in Applying. The resets in the loop do not clear the
         // journal, so this case belongs at the end.
         s.compensate = [](auto&, auto&, auto&) -> Result<void, std::string> { return unexpected(std::string("injected")); };
       },
       SoundUpdateRun::Kind::Failed, "sound update stopped part way and could not roll back (state may be partial)",
       Stays::PartOfIt, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases may have left file 1 at 4. It is set back to 2 in the catalogue, and the
    // rebuild brings the index in line with it; at 4 the next run would find nothing to change and
    // never reach its fault.
    run_lib(kFoley, "UPDATE files SET rating = 2 WHERE id = 1");
    rebuild();
    // Set anew for each case, so that the generation compared below belongs to this case and not
    // to a step left by the one before.
    history.set({mut::Ratings{{{2, 7, 0, 1}}}}, "earlier");
    const auto before = history.current().generation;
    // Starts again from the real steps, otherwise the faults of earlier cases would add up.
    steps = real_sound_update_steps();
    c.fault(steps);
    auto r = run("sound", {"/data/foley/Rain/rain_01.wav"}, {{"rating", {"4"}}});
    EXPECT_EQ(r.kind, c.kind);
    if (c.message) {
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->message, c.message);
      if (std::string_view(c.message) == mut::kDiskFull) {
        EXPECT_EQ(r.error->code, "writeFailed");
        EXPECT_EQ(r.error->hint, "free some space on the drive of the data folder, then retry");
      }
    }
    // Follows the catalogue, not the kind of answer: the last case fails and still leaves 4.
    EXPECT_EQ(stored_rating(kFoley, 1), c.stays == Stays::Nothing ? 2 : 4);
    if (c.stays == Stays::Nothing) {
      // The index is changed apart from the catalogue, so a rollback has to reach it as well.
      EXPECT_EQ(indexed_rating(1, 1), 2);
    }
    if (c.undo_step) {
      EXPECT_NE(history.current().generation, before);
      EXPECT_EQ(history.current().records.size(), 1u);
    } else if (c.stays == Stays::PartOfIt) {
      // The state is uncertain, so no undo step is offered, not even the earlier one. The journal
      // keeps saying Applying, which is what the next start acts on.
      EXPECT_FALSE(history.current().exists);
      EXPECT_EQ(journal_state(), mut::JournalState::Applying);
    } else {
      // After a clean rollback the earlier step is still the one to undo.
      EXPECT_EQ(history.current().generation, before);
    }
  }
}

TEST_F(SoundUpdateTest, AChangeLeftApplyingIsRolledBackAtTheNextStart) {
  steps.mark_applied = [](auto&, auto&) -> Result<void, mut::DbError> { return unexpected(infra::database::DbError::other("stop")); };
  // Both steps have the same signature, so one failing function serves for both. With compensation
  // failing as well, the run stops with the change made and the journal open.
  steps.clear = steps.mark_applied;
  steps.compensate = [](auto&, auto&, auto&) -> Result<void, std::string> { return unexpected(std::string("stop")); };
  auto r = run("sounds", {}, {{"in", {"library:Foley"}}, {"rating", {"4"}}, {"add-tag", {"Delivery"}}});
  ASSERT_EQ(r.kind, SoundUpdateRun::Kind::Failed);
  // The code is "partial" although the kind is Failed: it tells of a state that may be half
  // changed, not of a library that was left out.
  EXPECT_EQ(r.error->code, "partial");
  ASSERT_EQ(journal_state(), mut::JournalState::Applying);
  EXPECT_EQ(stored_rating(kFoley, 1), 4);

  // Works from the journal in the database alone, without the fixture's history or index, as a new
  // start would. The ratings return to 2, 5 and 0, each sound to its own old value.
  mut::recover_journal_at_startup(*db);
  EXPECT_EQ(stored_rating(kFoley, 1), 2);
  EXPECT_EQ(stored_rating(kFoley, 2), 5);
  EXPECT_EQ(stored_rating(kFoley, 3), 0);
  // Recovery was given only the database, so the index has to be rebuilt before it can be asked
  // again.
  rebuild();
  // The dry run is used as a probe: had one sound kept Delivery, attached would be 2. It also has
  // no need of the journal steps, which still fail in this test.
  auto tagged = run("sounds", {}, {{"in", {"library:Foley"}}, {"add-tag", {"Delivery"}}}, true);
  EXPECT_EQ(tagged.result["tags"]["attached"], 3);  // none kept the tag
}

// A count that is missing, negative or not a number reads as 0, and so does everything when the
// result is not an object. Failed libraries are counted by the length of the list, whatever its
// entries are: {1, 2} gives 2.
TEST(SoundUpdateSummary, ReadsOnlyWellFormedCounts) {
  EXPECT_EQ(sound_update_summary(SortedJson{{"matched", 3}, {"changed", 1}}), "matched=3 changed=1 failed_libraries=0");
  EXPECT_EQ(sound_update_summary(SortedJson{{"matched", -2}, {"changed", "x"}, {"failed_libraries", SortedJson::array({1, 2})}}),
            "matched=0 changed=0 failed_libraries=2");
  EXPECT_EQ(sound_update_summary(SortedJson::array()), "matched=0 changed=0 failed_libraries=0");
}

TEST(FailedLibraryEntry, NamesTheLibraryOrItsNumber) {
  EXPECT_EQ(failed_library_entry({2, "busy"}, {{2, "Ambience"}})["library"], "Ambience");
  // Library 9 has no name in the map, so its number stands in and the entry can still be told
  // apart.
  EXPECT_EQ(failed_library_entry({9, "busy"}, {{2, "Ambience"}})["library"], "library:#9");

  std::vector<SoundOpResult> ops(2);
  ops[0].kind = SoundOpKind::AddTags;
  ops[0].failed = {{7, "busy"}, {2, "busy"}};
  ops[1].kind = SoundOpKind::RemoveTags;
  // The failures of one kind must not show up under another: no rating step is in the list, so the
  // rating has none.
  EXPECT_TRUE(failed_libraries_of_kind(ops, SoundOpKind::Rating, {{2, "Foley"}}).empty()) << "only tag steps failed";
  auto tags = failed_libraries_of_kind(ops, SoundOpKind::AddTags, {{2, "Foley"}});
  ASSERT_EQ(tags.size(), 2u);
  // The entries keep the order in which the failures were recorded, 7 before 2, and are not sorted
  // by number or name.
  EXPECT_EQ(tags[0]["library"], "library:#7");
  EXPECT_EQ(tags[1]["library"], "Foley");
}

}  // namespace
}  // namespace orvane::cli_verbs::testing

// Sound plans over a real catalogue and its index: the selects read once at
// the start, the ops as one undo step, the report, and the all-or-nothing
// run (one library that cannot be written, a step failing half way).
#include <gtest/gtest.h>

#include "catalogue_holder.h"
#include "cli_plans/sound_plan.h"
#include "domain_mutation/undo_redo.h"
#include "sound_update_fixture.h"

namespace orvane::cli::plans {
namespace {

namespace mut = domain::mutation;
namespace v = cli_verbs;
namespace q = queries;
using q::testing::kAmbience;
using q::testing::kFoley;

// Fixture for running plans against a real catalogue. The base supplies the database, the index
// state, the undo history and the replaceable `steps`; this class adds three collections and
// helpers that read the stored rows back, so a test can compare the reply with what was really
// written.
class SoundPlans : public v::testing::SoundUpdateTest {
 protected:
  SoundPlans() {
    core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (10, 'c10', 'collection', 'Picks', 0, 0), "
         "(11, 'c11', 'collection', 'Kept', 0, 0)");
    // The smart collection keeps its conditions in `query` and gets no list_items rows, which is
    // why adding to it has to be refused by kind.
    core("INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES (12, 'c12', 'smart', 'Auto', '{}', 0, 0)");
    core("UPDATE lists SET locked = 1 WHERE id = 11");
    // Picks starts with one member, so `members(10)` reads "2:8" until a plan changes it. The
    // tests use that string as the untouched state.
    core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 2, 8, 1024, 0)");
  }
  // Parses the text, then resolves it against the catalogue, and returns the first error of either
  // stage. Kept apart from `run` so that a test can change the catalogue between preparing a plan
  // and applying it.
  Result<SoundPlan, CmdError> prepare_plan(const std::string& text, bool dry_run = false) {
    auto ops = read_plan_input(PlanKind::Sounds, text);
    ORVANE_TRY(ops);
    v::ServicesSource source = [this]() -> Result<q::QueryServices, CmdError> { return services(); };
    return prepare_sound_plan(source, *ops, dry_run);
  }
  // Prepares and applies in one go. The states are gathered anew on each call, so a test may swap
  // functions in `steps` between two runs and the next run uses them.
  Result<AppliedPlan, CmdError> run(const std::string& text, bool dry_run = false) {
    auto plan = prepare_plan(text, dry_run);
    ORVANE_TRY(plan);
    SoundPlanStates s{db.get(), state.get(), &history, steps};
    return apply_sound_plan(s, std::move(*plan));
  }
  // Lists the members as "library:file" pairs in position order, joined by spaces, so one string
  // comparison checks membership and order together. An empty collection gives an empty string.
  std::string members(int list) {
    std::string out;
    auto done = infra::database::db::with_core(*db, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
      auto stmt = c.prepare("SELECT library_id || ':' || file_id FROM list_items WHERE list_id = ?1 ORDER BY position");
      ORVANE_TRY(stmt);
      (void)stmt->bind(1, std::int64_t{list});
      while (*stmt->step()) out += (out.empty() ? "" : " ") + *stmt->get_text(0);
      return {};
    });
    // A failed read throws instead of returning what was gathered so far, since an empty string
    // would look like a collection without members.
    if (!done) throw std::runtime_error(done.error().display());
    return out;
  }
  // Tells whether the library's own catalogue holds the file and tag pair. It reads the stored row
  // and not the search index.
  bool tagged(const char* uuid, std::int64_t file, int tag) {
    bool found = false;
    run_lib_read(uuid, "SELECT 1 FROM lib.file_tags WHERE file_id = " + std::to_string(file) + " AND tag_id = " + std::to_string(tag),
                 found);
    return found;
  }
  // The answer goes out through `found` because the callback's return value is taken up by the
  // database error. A query without rows leaves it false.
  void run_lib_read(const char* uuid, const std::string& sql, bool& found) {
    auto done = infra::database::db::with_library(*db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
      auto stmt = c.prepare(sql);
      ORVANE_TRY(stmt);
      found = *stmt->step();
      return {};
    });
    if (!done) throw std::runtime_error(done.error().display());
  }
};

const char* kFoleySelect = R"({"in":"library:Foley"})";

std::string op(const std::string& body) { return "{" + body + "}"; }
// Builds the plan JSON from finished op objects. The flag puts a comma before each op but the
// first; with no ops the result is {"ops":[]}.
std::string plan_text(std::initializer_list<std::string> ops) {
  std::string out = R"({"ops":[)";
  bool first = true;
  for (const auto& o : ops) {
    out += (first ? "" : ",") + o;
    first = false;
  }
  return out + "]}";
}

// Runs the same three ops as a dry run and then for real, compares the two replies, and takes the
// real run back with one undo.
TEST_F(SoundPlans, EveryOpIsOneRecordOfOneUndoStep) {
  const std::string text = plan_text({
      op(R"("op":"rating_set","select":)" + std::string(kFoleySelect) + R"(,"rating":5)"),
      op(R"("op":"tag_apply","select":)" + std::string(kFoleySelect) + R"(,"tags":["SFX/Door"])"),
      op(R"("op":"collection_add_items","target":"collection:Picks","select":{"q":"rain"})"),
  });
  auto preview = run(text, true);
  ASSERT_TRUE(preview) << preview.error().message;
  // The dry run must leave the catalogue, the collection and the history alone, otherwise the real
  // run below would start from other values and its counts would differ.
  EXPECT_EQ(stored_rating(kFoley, 1), 2);
  EXPECT_EQ(members(10), "2:8");
  EXPECT_FALSE(history.current().exists);
  // A collection op counts its one collection here and not its sounds: matched is 3 + 3 + 1 = 7
  // and changed is 2 + 3 + 1 = 6. The sounds of a collection op are in its own `added` and
  // `sounds_matched`.
  EXPECT_EQ(preview->summary, "plan=sounds ops=3 matched=7 changed=6");

  auto real = run(text);
  ASSERT_TRUE(real) << real.error().message;
  EXPECT_TRUE(real->changed);
  const SortedJson& ops = real->reply["ops"];
  // Foley's three sounds start with the ratings 2, 5 and 0. Setting 5 changes the first and the
  // third, and the second already has it, so it counts as unchanged.
  EXPECT_EQ(ops[0]["changed"], 2);
  EXPECT_EQ(ops[0]["unchanged"], 1);
  EXPECT_EQ(ops[0]["rating"], (SortedJson{{"set", 2}}));
  // The door's SFX comes off as the parent of the tag it gets.
  EXPECT_EQ(ops[1]["tags"], (SortedJson{{"attached", 3}, {"detached", 0}, {"auto_detached", 1}}));
  EXPECT_EQ(ops[1]["auto_detached"], 1);
  EXPECT_EQ(ops[2]["added"], 2);
  // `items` is the size after the op: the one member Picks started with plus the two added.
  EXPECT_EQ(ops[2]["items"], 3);
  EXPECT_EQ(ops[2]["sounds_matched"], 2);
  // Op numbers in the reply count from 1, as they do in error messages.
  EXPECT_EQ(ops[2]["index"], 3);
  EXPECT_EQ(ops[2]["op"], "collection_add_items");
  EXPECT_FALSE(ops[2].contains("undo_available"));
  EXPECT_EQ(real->reply["auto_detached"], 1);
  // The summary of a real run ends with the number of recorded ops, which the dry run's summary
  // above leaves out.
  EXPECT_EQ(real->summary, "plan=sounds ops=3 matched=7 changed=6 recorded_ops=3");
  // The dry run has no records of real writes to count, so its predicted totals have to agree with
  // those of the run.
  for (const char* key : {"matched", "changed", "unchanged", "auto_detached"}) EXPECT_EQ(preview->reply[key], real->reply[key]) << key;
  EXPECT_EQ(preview->reply["ops"][1]["tags"], ops[1]["tags"]);
  // The rating must reach the search index as well as the catalogue, because searches read the
  // index.
  EXPECT_EQ(indexed_rating(1, 1), 5);
  // Three records in the current entry, one for each op, is what lets a single undo cover the
  // plan.
  EXPECT_EQ(history.current().records.size(), 3u);

  // One undo takes the whole plan back.
  mut::UndoRedoContext undo{*db, *state, history};
  ASSERT_TRUE(mut::undo_redo(undo, mut::UndoDirection::Undo));
  EXPECT_EQ(stored_rating(kFoley, 1), 2);
  EXPECT_EQ(members(10), "2:8");
  // Tag 1 is the parent that came off by itself when the child, tag 2, was attached. The undo has
  // to put the parent back and also remove the child.
  EXPECT_TRUE(tagged(kFoley, 2, 1));
  EXPECT_FALSE(tagged(kFoley, 2, 2));
}

// Guards the rule that no op sees the effect of an earlier one through its select. Read late, the
// second select would find the two sounds just tagged and strip the tag again.
TEST_F(SoundPlans, SelectsAreReadWhenThePlanStarts) {
  // The second op's select is read before the first op tags anything.
  auto r = run(plan_text({op(R"("op":"tag_apply","select":{"q":"rain"},"tags":["Delivery"])"),
                        op(R"("op":"tag_remove","select":{"tag":"Delivery"},"tags":["Delivery"])")}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->reply["ops"][0]["changed"], 2);
  // A select that finds nothing is an op with zero matches and does not fail the plan.
  EXPECT_EQ(r->reply["ops"][1]["matched"], 0);
  EXPECT_TRUE(tagged(kFoley, 1, 3));
}

// Selects are fixed at the start, but the membership of a collection has to be carried from op to
// op. Picks goes from 1 to 2 with the first add, to 3 with the second, and stays at 3 after the
// removal.
TEST_F(SoundPlans, MembersCountThroughTheOps) {
  auto r = run(plan_text({op(R"("op":"collection_add_items","target":"collection:Picks","select":{"q":"rain"},"take":1)"),
                        op(R"("op":"collection_add_items","target":"collection:Picks","select":{"q":"rain"})"),
                        op(R"("op":"collection_remove_items","target":"collection:Picks","select":{"q":"door"})")}));
  ASSERT_TRUE(r) << r.error().message;
  const SortedJson& ops = r->reply["ops"];
  EXPECT_EQ(ops[0]["added"], 1);
  EXPECT_EQ(ops[0]["items"], 2);
  // The second add counts what the first added, and adds only the rest.
  EXPECT_EQ(ops[1]["added"], 1);
  EXPECT_EQ(ops[1]["items"], 3);
  // A removal that finds no member changes nothing.
  EXPECT_EQ(ops[2]["removed"], 0);
  // The unit counted here is the collection itself, so an op without effect reports 0 changed and
  // 1 unchanged whatever number of sounds it matched.
  EXPECT_EQ(ops[2]["changed"], 0);
  EXPECT_EQ(ops[2]["unchanged"], 1);
  EXPECT_EQ(ops[2]["items"], 3);
}

// Each case is a plan of one op that must be refused with an exact code and message. The texts are
// compared whole, so a change of wording has to be made here too.
TEST_F(SoundPlans, RefusalsNameTheirOpAndChangeNothing) {
  core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (13, 'c13', 'collection', 'Full', 0, 0)");
  // Fills the collection with 19999 rows, one short of the limit of 20000. The select finds two
  // sounds, so one would fit and one would not, which is the "1 of the matched sounds" in the
  // expected message.
  core("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
       "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) SELECT 13, 9, i, i, 0 FROM n");
  struct Case {
    std::string op;
    const char* code;
    const char* message;
  } cases[] = {
      {R"("op":"collection_add_items","target":"tag:SFX","select":{"q":"rain"})", "wrongKind",
       "op 1 (collection_add_items): \"target\" takes a collection (collection:\u2026), got a tag reference"},
      {R"("op":"collection_add_items","target":"collection:Auto","select":{"q":"rain"})", "wrongKind",
       "op 1 (collection_add_items): \"Auto\" is a smart collection: its sounds come from its conditions"},
      {R"("op":"collection_remove_items","target":"collection:Kept","select":{"q":"rain"})", "locked",
       "op 1 (collection_remove_items): the collection \"Kept\" is locked, so its items cannot be changed"},
      {R"("op":"collection_add_items","target":"collection:Picks","select":{"in":"scratch:"})", "scratchReadOnly",
       "op 1 (collection_add_items): scratch sounds cannot be put in a collection (as in the app)"},
      {R"("op":"tag_apply","select":{"in":"scratch:"},"tags":["SFX"])", "scratchReadOnly",
       "op 1 (tag_apply): scratch sounds have no rating or tags (as in the app)"},
      // Inside a plan an add that would not fit is the op's error.
      {R"("op":"collection_add_items","target":"collection:Full","select":{"q":"rain"})", "tooMany",
       "op 1 (collection_add_items): a collection holds at most 20000 sounds, so 1 of the matched sounds were not added "
       "(nothing was changed)"},
      {R"("op":"rating_set","select":{"q":"rain"},"rating":6)", "badArgs", "op 1 (rating_set): \"rating\" takes 0 to 5 (0 = no rating), got: 6"},
      {R"("op":"rating_set","select":"rain","rating":1)", "badArgs",
       "op 1 (rating_set): \"select\" takes the conditions as a JSON object (the same JSON as --select)"},
      {R"("op":"tag_apply","select":{"q":"rain"},"tags":[])", "badArgs",
       "op 1 (tag_apply): \"tags\" needs at least one tag (\"Parent/Child\" or tag:#<id>)"},
      {R"("op":"tag_apply","select":{"q":"rain"},"tags":["Missing"])", "notFound", "op 1 (tag_apply): no tag at: Missing"},
      {R"("op":"tag_apply","select":{"q":"rain"},"tags":["SFX"],"take":-1)", "badArgs",
       "op 1 (tag_apply): \"take\" takes a whole number from 0, got -1"},
  };
  for (const auto& c : cases) {
    // The refusal may come from parsing, preparing or applying; `run` passes on whichever stage
    // fails first, and the reply must look the same for all three.
    auto r = run(plan_text({op(c.op)}));
    ASSERT_FALSE(r) << c.op;
    EXPECT_EQ(r.error().code, c.code) << c.op;
    EXPECT_EQ(r.error().message, c.message);
    // Stops the test before the next line reads an optional that holds nothing.
    ASSERT_TRUE(r.error().details);
    EXPECT_EQ((*r.error().details)["op"], 1);
  }
  // Checked once after the loop, so it covers all the refused ops together: no member was added
  // and no undo entry made.
  EXPECT_EQ(members(10), "2:8");
  EXPECT_FALSE(history.current().exists);
  // A sound plan creates nothing, so {"$ref": n} has nothing to point at.
  auto ref = read_plan_input(PlanKind::Sounds, plan_text({op(R"("op":"rating_set","select":{"q":"rain"},"rating":1)"),
                                                        op(R"("op":"collection_add_items","target":{"$ref":1},"select":{"q":"rain"})")}));
  // The reference points back at an existing earlier op and is still refused, already while the
  // text is parsed and before any catalogue is read.
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().hint,
            "update sounds --plan has no op that creates something, so {\"$ref\": n} cannot be used; name the target with a "
            "typed reference");
}

// A library that cannot be written, or a step failing half way, takes every
// op back: the plan is all or nothing, unlike a single update sounds.
TEST_F(SoundPlans, AFailureTakesEveryOpBack) {
  // Puts an earlier entry into the history, so the test can see that a failed plan neither
  // replaces it nor adds its own.
  history.set({mut::Ratings{{{2, 7, 0, 1}}}}, "earlier");
  const auto before = history.current().generation;
  // The first two ops can succeed, and the third covers one library that is fine and one that will
  // be damaged. A failure there has to undo finished ops as well as the failing op's own part.
  const std::string text = plan_text({op(R"("op":"rating_set","select":)" + std::string(kFoleySelect) + R"(,"rating":4)"),
                                    op(R"("op":"collection_add_items","target":"collection:Picks","select":{"q":"rain"})"),
                                    op(R"("op":"rating_set","select":{"in":["library:Foley","library:Ambience"]},"rating":1)")});
  // Must come before the damage: the selects still have to read Ambience, so that the failure
  // happens while writing and not while preparing.
  auto plan = prepare_plan(text);
  ASSERT_TRUE(plan) << plan.error().message;
  damage(kAmbience);
  SoundPlanStates s{db.get(), state.get(), &history, steps};
  auto r = apply_sound_plan(s, std::move(*plan));
  ASSERT_FALSE(r);
  // The code is "internal" because everything was taken back; "partial" is for a plan that leaves
  // something behind.
  EXPECT_EQ(r.error().code, "internal");
  EXPECT_EQ(r.error().message,
            "op 3 (rating_set): one of the changes could not be made, so all of them were rolled back and nothing was changed");
  ASSERT_TRUE(r.error().details);
  const SortedJson& d = *r.error().details;
  EXPECT_EQ(d["op"], 3);
  EXPECT_EQ(d["op_name"], "rating_set");
  EXPECT_EQ(d["reason"], "could not write to 1 library");
  // The library whose catalogue is no database is named damaged, as every face names it.
  EXPECT_EQ(d["failed_libraries"],
            SortedJson::array({{{"code", "damaged"},
                                {"library", "Ambience"},
                                {"message",
                                 "the library's catalogue (libs/0a1b2c3d-0000-4000-8000-000000000002/meta.db in Orvane's data "
                                 "folder) is damaged (SQLite cannot read part of it), so nothing was changed in it; quit Orvane "
                                 "and put it back from a backup of the data folder"}}}));
  // The key is present only when some op could not be undone, so its absence tells the reader that
  // nothing was left.
  EXPECT_FALSE(d.contains("not_rolled_back_ops"));
  // These are the ratings the index had before the plan. Op 1 would have left 4 in them and op 3
  // would have left 1.
  for (std::int64_t file : {1, 2, 3}) EXPECT_EQ(indexed_rating(1, file), file == 1 ? 2 : file == 2 ? 5 : 0);
  EXPECT_EQ(stored_rating(kFoley, 1), 2);
  EXPECT_EQ(members(10), "2:8");
  // An unchanged generation shows that the earlier entry is still the current one.
  EXPECT_EQ(history.current().generation, before);
  EXPECT_EQ(journal_records(), 0u);
}

// Another program holding a library's catalogue past the wait: the plan is
// answered busy naming the file, as every other change is, and nothing stays.
// Held by nobody, the same plan goes through.
TEST_F(SoundPlans, AHeldCatalogueIsAnsweredBusyNamingTheFile) {
  using infra::database::testing::CatalogueHolder;
  const std::string file = "libs/" + std::string(kAmbience) + "/meta.db";
  // The held library belongs to the second op, so the first op has already written when the plan
  // fails and its rollback can be seen.
  const std::string text = plan_text({op(R"("op":"rating_set","select":)" + std::string(kFoleySelect) + R"(,"rating":4)"),
                                    op(R"("op":"tag_apply","select":{"in":"library:Ambience"},"tags":["Delivery"])")});
  const auto before = history.current().generation;
  {
    // Holds the catalogue until the end of this block. The second run has to stay outside it, or
    // it would be answered busy as well.
    CatalogueHolder kept(*db, kAmbience, CatalogueHolder::Then::KeepsIt);
    auto r = run(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "busy") << r.error().message;
    EXPECT_NE(r.error().message.find(file), std::string::npos) << r.error().message;
    // `rfind` with start position 0 matches only at the beginning of the text, so this checks that
    // the message opens with the op's number and name.
    EXPECT_EQ(r.error().message.rfind("op 2 (tag_apply): ", 0), 0u) << r.error().message;
  }
  EXPECT_EQ(stored_rating(kFoley, 1), 2) << "the first op was taken back";
  EXPECT_EQ(history.current().generation, before);
  EXPECT_EQ(journal_records(), 0u);
  // The identical text now succeeds, which shows that the holder alone caused the refusal and that
  // the failed run left nothing in the way.
  auto r = run(text);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(stored_rating(kFoley, 1), 4);
}

// Makes the second op fail by a replaced step, then compares a rollback that works with one that
// fails too. The reply must name the ops that stayed applied.
TEST_F(SoundPlans, AStepThatCannotBeTakenBackIsNamed) {
  const std::string text = plan_text({op(R"("op":"tag_apply","select":{"q":"rain"},"tags":["Delivery"])"),
                                    op(R"("op":"rating_set","select":{"q":"rain"},"rating":4)")});
  struct Case {
    const char* name;
    bool compensation_fails;
    const char* code;
    bool tag_stays;
  } cases[] = {{"rolled back", false, "internal", false}, {"compensation fails", true, "partial", true}};
  // Both cases share one catalogue, so their order matters: the failing compensation leaves the
  // tag in place, and the clean rollback could not show it absent afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the real functions, so no replacement carries over from the case
    // before.
    steps = v::real_sound_update_steps();
    // Fails the index update of the rating op. The tag op before it does not go through this
    // function and succeeds.
    steps.index_ratings = [](auto&, auto&, auto&, auto) -> Result<void, std::string> { return unexpected(std::string("poisoned")); };
    if (c.compensation_fails)
      steps.compensate = [](auto&, auto&, auto&) -> Result<void, std::string> { return unexpected(std::string("injected")); };
    auto r = run(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    const SortedJson& d = *r.error().details;
    EXPECT_EQ(d["op"], 2);
    EXPECT_EQ(d["reason"], "rating set failed");
    if (c.compensation_fails) {
      // Only op 1 is listed. The failing op 2 is named by `op`, and its stored rating is back at 2
      // in both cases, as checked below.
      EXPECT_EQ(d["not_rolled_back_ops"], SortedJson::array({1}));
      // A plan that stayed in part makes no undo entry.
      EXPECT_FALSE(history.current().exists);
    } else {
      EXPECT_FALSE(d.contains("not_rolled_back_ops"));
    }
    EXPECT_EQ(tagged(kFoley, 1, 3), c.tag_stays);
    EXPECT_EQ(stored_rating(kFoley, 1), 2);
  }
}

// Builds the report from hand-made values without a database, to show that changes are counted
// from the records and not from what was matched.
TEST(SoundPlanReport, CountsOnlyWhatTheRecordsHold) {
  SoundPlan plan;
  SoundPlanOp rating;
  rating.index = 1;
  rating.name = "rating_set";
  rating.matched = 10;
  rating.step.kind = v::SoundOpKind::Rating;
  // The copy keeps matched = 10, yet the report counts a collection op as one, so the total below
  // is 10 + 1 = 11.
  SoundPlanOp remove = rating;
  remove.index = 2;
  remove.name = "collection_remove_items";
  remove.step.kind = v::SoundOpKind::CollectionRemove;
  remove.step.collection_id = 4;
  remove.warnings = {"no sound matches: x.wav"};
  plan.ops = {rating, remove};
  // Collection 4 holds one item, which the report shows as `items` even though the op recorded
  // nothing.
  plan.item_counts = {{4, 1}};
  // Six recorded changes out of ten matched sounds give 6 changed and 10 - 6 = 4 unchanged.
  std::vector<mut::RatingChange> six(6, mut::RatingChange{1, 1, 0, 3});
  // The second op has no record of its own: it counts nothing.
  auto report = build_sound_plan_report(plan, {mut::Ratings{six}});
  EXPECT_EQ(report["ops"][0]["changed"], 6);
  EXPECT_EQ(report["ops"][0]["unchanged"], 4);
  EXPECT_EQ(report["ops"][1]["removed"], 0);
  EXPECT_EQ(report["ops"][1]["items"], 1);
  EXPECT_EQ(report["ops"][1]["warnings"], SortedJson::array({"no sound matches: x.wav"}));
  EXPECT_EQ(report["matched"], 11);
  EXPECT_EQ(report["changed"], 6);
  EXPECT_EQ(sound_plan_log_line(report), "plan=sounds ops=2 matched=11 changed=6");
  // The log line must cope with a reply of the wrong shape: `ops` that is no array, a negative
  // count and a text each come out as 0.
  EXPECT_EQ(sound_plan_log_line(SortedJson{{"ops", 3}, {"matched", -1}, {"changed", "x"}}), "plan=sounds ops=0 matched=0 changed=0");
}

}  // namespace
}  // namespace orvane::cli::plans

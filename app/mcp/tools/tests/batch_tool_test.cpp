// orvane_batch: validation before anything runs, one undo step for the whole
// batch, and the rollback when an op fails (complete, or partial when an
// applied op cannot be taken back).
#include <filesystem>

#include "batch_ops.h"
#include "catalogue_holder.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/startup_recovery.h"
#include "domain_mutation/undo_redo.h"
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// Takes the bare ops array and wraps it as the tool's arguments. The list must decode, because the
// cases that use this are about the validation after decoding; what comes back is that stage's
// result or refusal.
Result<std::vector<ValidatedBatchOp>, mcp::McpError> validate(const char* ops) {
  Json args = Json{{"ops", Json::parse(ops)}};
  auto decoded = decode_batch_args(&args);
  EXPECT_TRUE(decoded) << ops;
  return validate_batch_ops(decoded->ops);
}

// Where an op breaks more than one rule, the expected message shows which check speaks first: an
// order without take_top on a collection_id target is refused for the target, not for the lacking
// take_top. The rows also fix what counts as passed: an empty list or null is as good as absent,
// but a rating of 0 on a tag op is a foreign field.
TEST(BatchValidation, RefusalsInTheirOrder) {
  const std::string tag_fields =
      "tag ops use only tag_ids/tag_index plus result_handle xor collection_id and the selection fields "
      "(scope_index/collection_index/positions/rating do not apply)";
  const std::string remove_fields =
      "collection_remove_items uses only collection_id xor collection_index plus positions "
      "(tag/rating/scope_index/result_handle/take_top/order_by do not apply)";
  struct Case {
    const char* ops;
    std::string message;  // empty: valid
  } cases[] = {
      {"[]", "ops must not be empty"},
      {R"([{"op":"tag_apply","tag_ids":[5,5,7],"result_handle":"h"}])", ""},
      {R"([{"op":"tag_apply","tag_ids":[],"tag_index":[],"result_handle":"h"}])",
       "pass tag_ids and/or tag_index (at least one tag)"},
      {R"([{"op":"tag_remove","tag_index":["3"],"result_handle":"h","collection_id":1}])",
       "pass exactly one of result_handle or collection_id as the target"},
      {R"([{"op":"tag_apply","tag_ids":[1],"result_handle":"h","order":"desc"}])",
       "order_by/order require take_top here (ordering only affects which top-N files are selected)"},
      {R"([{"op":"tag_apply","tag_ids":[1],"collection_id":1,"order":"desc"}])",
       "take_top/order_by on tag ops applies only to result_handle targets in a batch"},
      {R"([{"op":"tag_apply","tag_ids":[1],"collection_id":1,"take_top":3}])",
       "take_top/order_by on tag ops applies only to result_handle targets in a batch"},
      {R"([{"op":"tag_apply","tag_ids":[1],"result_handle":"h","positions":[],"scope_index":[]}])", ""},
      {R"([{"op":"tag_apply","tag_ids":[1],"result_handle":"h","rating":0}])", tag_fields},
      {R"([{"op":"tag_apply","tag_ids":[1],"result_handle":"h","rating":null}])", ""},
      {R"([{"op":"rating_set","result_handle":"h"}])", "rating_set requires the rating field (0-5)"},
      {R"([{"op":"rating_set","rating":6,"result_handle":"h"}])", "rating must be 0-5 (0 = unrated, 1-5 = stars)"},
      {R"([{"op":"rating_set","rating":0,"result_handle":"h","scope_index":[]}])", ""},
      {R"([{"op":"rating_set","rating":0,"scope_index":[]}])",
       "pass exactly one of result_handle, collection_id, or scope_index as the target"},
      {R"([{"op":"rating_set","rating":1,"collection_id":2,"order_by":"name"}])",
       "take_top/order_by on rating_set applies only to result_handle/scope_index targets in a batch"},
      {R"([{"op":"rating_set","rating":1,"scope_index":[{"tree":"library","index":"1"}],"order_by":"name"}])",
       "order_by/order require take_top here (ordering only affects which top-N files are selected)"},
      {R"([{"op":"rating_set","rating":1,"collection_id":2,"tag_ids":[1]}])",
       "rating_set uses only rating plus one of result_handle/collection_id/scope_index and the selection fields "
       "(tag_ids/tag_index/collection_index/positions do not apply)"},
      {R"([{"op":"collection_add_items","collection_id":1,"result_handle":"h","order_by":"duration"}])", ""},
      {R"([{"op":"collection_add_items","collection_id":1,"collection_index":"2","result_handle":"h"}])",
       "collection_add_items requires exactly one of collection_id or collection_index"},
      {R"([{"op":"collection_add_items","collection_index":"2"}])",
       "collection_add_items requires result_handle (the items source)"},
      {R"([{"op":"collection_remove_items","collection_id":1,"positions":[2,2]}])", "positions must not contain duplicates"},
      {R"([{"op":"collection_remove_items","collection_id":1,"positions":[]}])",
       "collection_remove_items requires non-empty positions"},
      {R"([{"op":"collection_remove_items","collection_id":1,"positions":[1],"order":"asc"}])", remove_fields},
      {R"([{"op":"tag_apply","tag_ids":[1],"result_handle":"h"},{"op":"rating_set","rating":9,"result_handle":"h"}])",
       "rating must be 0-5 (0 = unrated, 1-5 = stars)"},
  };
  // An empty message marks a row that must be accepted, so it skips the checks on the refusal
  // below.
  for (const auto& c : cases) {
    auto got = validate(c.ops);
    if (c.message.empty()) {
      EXPECT_TRUE(got) << c.ops << " -> " << (got ? "" : got.error().message);
      continue;
    }
    ASSERT_FALSE(got) << c.ops;
    EXPECT_EQ(got.error().code, mcp::kInvalidParams);
    EXPECT_EQ(got.error().message, c.message) << c.ops;
    // These refusals carry a message alone; an unknown op name, tested further down, also carries
    // the name as data.
    EXPECT_FALSE(got.error().data.has_value()) << c.ops;
  }
  // The table only shows that repeated tag ids are accepted. This looks at what validation makes
  // of them: 5, 5, 7 becomes 5, 7, and the op is mapped to the name of the single tool that does
  // the same work.
  auto deduped = validate(R"([{"op":"tag_apply","tag_ids":[5,5,7],"result_handle":"h"}])");
  ASSERT_TRUE(deduped);
  EXPECT_EQ((*deduped)[0].arguments["tag_ids"], Json::parse("[5,7]"));
  EXPECT_EQ((*deduped)[0].tool, "orvane_tag_apply");
}

// Pins the limit from both sides, 50 ops accepted and 51 refused, and the order of the checks.
TEST(BatchValidation, ListChecksComeBeforeAnyOp) {
  Json ops = Json::array();
  for (int i = 0; i < 50; ++i) ops.push_back(Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", "h"}});
  Json args{{"ops", ops}};
  EXPECT_TRUE(validate_batch_ops(decode_batch_args(&args)->ops));
  // The list now has two things wrong, an unknown op at the front and a 51st entry. The count must
  // be the one reported, which shows that it is checked before the ops are looked at.
  args["ops"][0] = Json{{"op", "nonsense"}};
  args["ops"].push_back(Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", "h"}});
  auto too_many = validate_batch_ops(decode_batch_args(&args)->ops);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, "too many ops in one batch (max 50)");
  // Op names are matched by exact case, so Tag_Apply is unknown although tag_apply exists.
  auto unknown = validate(R"([{"op":"Tag_Apply","tag_ids":[1],"result_handle":"h"}])");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().data, Json({{"input", "Tag_Apply"}}));
}

// Separates what the decoder refuses from what validation refuses. A rating of 256 already fails
// here, whereas a rating of 6 decodes and is turned down later with a message about the 0-5 range.
// A missing ops list, a missing op name and an entry that is a bare string fail here too, while
// this decoder passes over an unknown key.
TEST(BatchValidation, Decoding) {
  struct Case {
    const char* args;
    bool ok;
  } cases[] = {
      {R"({"ops":[["rating_set",null,null,3,"h"]]})", true},  // the list form, in field order
      {R"({"ops":[["rating_set",null,null,3,"h",null,null,null,null,null,null,null,null]]})", false},  // 13 values
      {R"({"ops":[{"op":"rating_set","rating":256,"result_handle":"h"}]})", false},
      {R"({"ops":["rating_set"]})", false},
      {R"({"ops":[{"rating":1}]})", false},
      {R"({})", false},
      {R"({"ops":[{"op":"rating_set","rating":1,"result_handle":"h","unknown":true}]})", true},
  };
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    EXPECT_EQ(decode_batch_args(&args).has_value(), c.ok) << c.args;
  }
  // Decoding the short list form is not enough; its values must land in the right fields. The
  // nulls skip two fields, so the fourth value, 3, is the rating and the fifth, "h", the handle.
  // Fields after the last value given are simply left unset.
  Json list_form = Json::parse(cases[0].args);
  auto decoded = decode_batch_args(&list_form);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->ops[0].rating, 3);
  EXPECT_EQ(decoded->ops[0].result_handle, "h");
}

// Runs whole batches against a real catalogue, index and undo history. The kick files are in
// library 1 and the rain files in library 2, so one batch can span two catalogues, and a fault set
// up in one library leaves the other writable.
class BatchToolTest : public SearchToolsTest {
 protected:
  BatchToolTest() {
    // Tags 1, 2 and 3 form one chain, UCS over RAIN over GENERAL, and tag 5 stands outside it as a
    // tag of the user's. The chain is what lets GENERAL displace RAIN on a file.
    core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (1, 'UCS', NULL, 0), (2, 'RAIN', 1, 0), "
         "(3, 'GENERAL', 2, 0), (5, 'Favourites', NULL, 0)");
    // Rain file 1 starts with the parent tag RAIN, so applying GENERAL to the rain files detaches
    // exactly one tag.
    lib(2, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 2)");
    // The rows above were written by SQL behind the index's back, so the index is rebuilt before
    // the searches that make the handles.
    rebuild_index();
    kicks = search(R"({"queries":["kick"]})")["result_handle"];
    rain = search(R"({"queries":["rain"]})")["result_handle"];
  }
  // Counts the journal writes from now on: a batch refused before its first
  // op runs writes none.
  static int& journal_writes() {
    // A static inside the function lets the observer lambda reach the counter without capturing
    // the fixture.
    static int n = 0;
    return n;
  }
  void count_journal_writes() {
    // Starting from zero on each call lets a test count afresh for every case in a loop.
    journal_writes() = 0;
    domain::mutation::set_journal_write_observer_for_tests([](std::string_view) { ++journal_writes(); });
  }
  // The observer is set through a free function and not held by the fixture, so it is taken off
  // here; otherwise it would go on counting in later tests.
  ~BatchToolTest() override { domain::mutation::set_journal_write_observer_for_tests(nullptr); }
  // From now on a rating of `rating` cannot be written in `library`.
  void refuse_rating(int library, int rating) {
    // The trigger aborts only an update whose new rating is the given one, so other ratings in
    // that library still go through. The rating is part of the trigger's name, which lets one
    // library refuse several values.
    lib(library, "CREATE TRIGGER lib.refuse_" + std::to_string(rating) + " BEFORE UPDATE OF rating ON files WHEN NEW.rating = " +
                     std::to_string(rating) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // The file id is appended to the query text, so the query must end just before it, as in "WHERE
  // id = ". A result of -1 means that nothing was read, which keeps a failed read apart from a
  // rating of 0.
  int value(int library, int file, const std::string& sql_column_query) {
    int v = -1;
    (void)infra::database::db::with_library(*db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c) {
      auto st = c.prepare(sql_column_query + std::to_string(file));
      if (st && st->step().value_or(false)) v = static_cast<int>(st->get_i64(0).value_or(-1));
      return Result<void, infra::database::DbError>{};
    });
    return v;
  }
  int rating_of(int library, int file) { return value(library, file, "SELECT rating FROM lib.files WHERE id = "); }
  int tags_on(int library, int file) { return value(library, file, "SELECT COUNT(*) FROM lib.file_tags WHERE file_id = "); }
  // A prior undo step of the user's: a rating on kick 1.
  void prior_step() {
    // take_top 1 limits the step to a single kick, whose rating goes from 0 to 3. Tests that call
    // this expect 3, not 0, after a rollback.
    Answer a = call("orvane_rating_set", Json{{"rating", 3}, {"result_handle", kicks}, {"take_top", 1}});
    ASSERT_TRUE(a.ok) << a.message;
    // Copied after the call, so later checks have this step's records and generation to compare
    // with.
    prior = history->current();
  }
  // Compares the step's records and that it is still open to undo, so a batch that was refused or
  // taken back must leave the user able to undo what came before it.
  void expect_prior_step_kept() {
    auto now = history->current();
    EXPECT_TRUE(now.exists);
    EXPECT_FALSE(now.undone);
    EXPECT_EQ(now.records, prior.records);
  }
  // The ops overlap on purpose for the rollback tests: kicks gain tag 3 and lose it again, and are
  // rated 4 and then 2, while rain is rated 1. Run to the end, kick 1 goes 3, 4, 2 and holds no
  // tag 3. Tests swap single entries by index, so the order matters to them.
  Json five_ops() {
    return Json{{"ops",
                 {Json{{"op", "tag_apply"}, {"tag_ids", {3}}, {"result_handle", kicks}},
                  Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", rain}},
                  Json{{"op", "rating_set"}, {"rating", 4}, {"result_handle", kicks}},
                  Json{{"op", "tag_remove"}, {"tag_ids", {3}}, {"result_handle", kicks}},
                  Json{{"op", "rating_set"}, {"rating", 2}, {"result_handle", kicks}}}}};
  }
  std::string kicks, rain;
  domain::mutation::UndoHistory::Step prior;
};

TEST_F(BatchToolTest, TheWholeBatchIsOneUndoStep) {
  prior_step();
  Answer a = call("orvane_batch", Json{{"ops",
                                        {Json{{"op", "tag_apply"}, {"tag_ids", {3}}, {"result_handle", rain}},
                                         Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", rain}, {"take_top", 4}},
                                         Json{{"op", "tag_remove"}, {"tag_ids", {3}}, {"result_handle", kicks}}}}});
  ASSERT_TRUE(a.ok) << a.message;
  // Compared as text, so the order of the keys counts too. Step 0 changes all ten rain files and
  // detaches RAIN from file 1; step 1 stops at four files; step 2 reaches ten kicks, but none
  // holds tag 3, so it changes none.
  EXPECT_EQ(a.reply.dump(),
            R"({"ops":[{"step":0,"target_files":10,"changed":10,"auto_detached":1},)"
            R"({"step":1,"target_files":4,"changed":4,"auto_detached":0},)"
            R"({"step":2,"target_files":10,"changed":0,"auto_detached":0}]})");
  EXPECT_EQ(rating_of(2, 1), 1);
  EXPECT_EQ(tags_on(2, 1), 1);  // GENERAL took the place of its parent RAIN
  auto entries = handler->deps().monitor->with([](mcp::MonitorState& s) {
    return std::vector<mcp::ActivityEntry>(s.activity.begin(), s.activity.end());
  });
  ASSERT_FALSE(entries.empty());
  // The total is the sum over the steps: 10 + 4 + 0 = 14.
  EXPECT_EQ(entries.back().detail, "ops=3 changed=14");  // the ops leave no entries of their own
  EXPECT_EQ(entries[entries.size() - 2].detail.find("ops="), std::string::npos);

  // A single undo call must take back all three ops.
  domain::mutation::UndoRedoContext ctx{*db, *index, *history};
  ASSERT_TRUE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo));
  EXPECT_EQ(rating_of(2, 1), 5);
  EXPECT_EQ(tags_on(2, 1), 1);
  // The count of one tag is the same before and after the undo, so the tag's id is what proves
  // that RAIN is back in place of GENERAL.
  EXPECT_EQ(value(2, 1, "SELECT tag_id FROM lib.file_tags WHERE file_id = "), 2);
  EXPECT_EQ(rating_of(1, 1), 3);  // the step before the batch is not part of it
}

TEST_F(BatchToolTest, AFailingOpRollsBackEveryAppliedOp) {
  prior_step();
  // Op 2 is the first to write a 4 to the kicks. Ops 0 and 1 have been applied by then, so there
  // is work in both libraries to take back.
  refuse_rating(1, 4);  // op 2 sets the kicks to 4
  Answer a = call("orvane_batch", five_ops());
  EXPECT_EQ(a.code, mcp::kInvalidParams);
  EXPECT_EQ(a.message, "batch-step-failed (all applied steps were rolled back)");
  // The data names the failing op by its zero-based index, written as a string.
  EXPECT_EQ(a.data, Json({{"input", "2"}}));
  EXPECT_EQ(rating_of(2, 1), 5);
  // Back to the 3 of the earlier step, not to the 0 from before it: the rollback ends where the
  // batch began.
  EXPECT_EQ(rating_of(1, 1), 3);
  EXPECT_EQ(tags_on(1, 1), 0);
  EXPECT_EQ(search(R"({"queries":[],"tag_ids":[3]})")["total_count"], 0);  // the live index follows
  expect_prior_step_kept();
}

// A step a held catalogue failed past the wait: the batch is taken back whole
// and answered busy, as the step's own tool would be, so it may be sent again.
TEST_F(BatchToolTest, AStepAHeldCatalogueFailedAnswersBusyWithEveryStepTakenBack) {
  prior_step();
  // Declared outside the block so that the holder is gone, and library 1 free again, before the
  // checks below read it.
  Answer a;
  {
    using infra::database::testing::CatalogueHolder;
    // Only library 1 is held. The rain op writes to library 2 and succeeds, then the kick op meets
    // the held catalogue, so there is one applied step to take back.
    CatalogueHolder kept(*db, domain::search::testing::lib_uuid(1), CatalogueHolder::Then::KeepsIt);
    a = call("orvane_batch", Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 2}, {"result_handle", rain}},
                                           Json{{"op", "tag_apply"}, {"tag_ids", {3}}, {"result_handle", kicks}}}}});
  }
  // The busy code replaces the invalid-params code and the batch-step-failed text that other
  // failing steps give.
  EXPECT_EQ(a.code, domain::mutation::kMcpBusy) << a.message;
  EXPECT_EQ(a.message, domain::mutation::kCatalogueBusy);
  EXPECT_EQ(rating_of(2, 1), 5) << "the rain's step was taken back";
  EXPECT_EQ(tags_on(1, 1), 0);
  expect_prior_step_kept();
}

TEST_F(BatchToolTest, AStepThatFailsWhileItRunsIsNamedByItsIndex) {
  core("INSERT INTO lists (uuid, kind, name, sort_order, created_at, updated_at) VALUES ('ul-user', 'collection', "
       "'User', 0, 0, 0)");
  // Trees are numbered by identity, so the tags get their uuids before number_trees runs.
  core("UPDATE tags SET uuid = 'tag-' || id");
  number_trees();
  const Json number = tree_ref(domain::change_events::OpIndexTree::Collection, "list#ul-user")["index"];
  // Guards the set-up: without a real number for the collection, the op would be refused for its
  // reference before any step ran, and the test would show nothing about a failure in mid-run.
  ASSERT_NE(number, "?");
  prior_step();
  // Positions are read when the step runs: the empty collection has no 99th member.
  Answer a = call("orvane_batch",
                  Json{{"ops",
                        {Json{{"op", "rating_set"}, {"rating", 2}, {"result_handle", kicks}},
                         Json{{"op", "collection_remove_items"}, {"collection_index", number}, {"positions", {99}}}}}});
  EXPECT_EQ(a.code, mcp::kInvalidParams);
  EXPECT_EQ(a.message,
            "batch-step-failed (all applied steps were rolled back): position out of range (positions are 1-based "
            "display order)")
      << "the step's own reason, as the single tool says it";
  // Index 1 is the removal; the rating at index 0 had been applied by then.
  EXPECT_EQ(a.data, Json({{"input", "1"}}));
  // Kick 2 returns to its own starting rating of 1 and kick 1 to the earlier step's 3, so the
  // rollback restores old values file by file.
  EXPECT_EQ(rating_of(1, 2), 1);
  EXPECT_EQ(rating_of(1, 1), 3);
  expect_prior_step_kept();
  auto state = domain::mutation::read_journal_state(*db);
  ASSERT_TRUE(state);
  // The state is an optional inside a result: the read must succeed, and the optional must be
  // empty because no journal entry remains.
  EXPECT_FALSE(*state) << "a complete rollback leaves the journal empty";
}

TEST_F(BatchToolTest, AnOpsOwnRefusalIsToldAsItIsWithNothingApplied) {
  prior_step();
  count_journal_writes();
  Json ops = five_ops();
  // The bad op is put last, behind four good ones. If ops were checked one by one as they ran, the
  // first four would have written to the journal by then.
  ops["ops"][4] = Json{{"op", "tag_apply"}, {"tag_ids", {5}}, {"result_handle", kicks}};  // a user tag by id
  Answer a = call("orvane_batch", ops);
  EXPECT_EQ(a.code, mcp::kInvalidParams);
  // Finding the text at position 0 makes this a check of the message's beginning only.
  EXPECT_EQ(a.message.rfind("one or more tag_ids cannot be used via MCP", 0), 0u) << a.message;
  EXPECT_EQ(journal_writes(), 0) << "no op ran";
  EXPECT_EQ(tags_on(1, 1), 0);
  EXPECT_EQ(rating_of(2, 1), 5);
  expect_prior_step_kept();
}

// Uses each single tool as the yardstick: the same op is sent alone and then inside a batch, and
// both must be refused alike. A refusal that came only after the first op had run would show up as
// journal writes.
TEST_F(BatchToolTest, EveryOpsReferencesResolveBeforeTheFirstOpRuns) {
  core("INSERT INTO lists (uuid, kind, name, sort_order, created_at, updated_at) VALUES ('ul-user', 'collection', "
       "'User', 0, 0, 0)");
  // The collection is inserted by SQL and not through a tool, so it does not count as one the
  // assistant created.
  const auto user_list = count("SELECT id FROM lists WHERE uuid = 'ul-user'");
  struct Case {
    const char* what;
    std::size_t at;  // which of the five ops is replaced
    Json op;
  };
  // The position of the bad op varies from 1 to 4, so at least one good op stands before it in
  // each case.
  const std::vector<Case> cases = {
      {"an unknown handle in op 3", 2, Json{{"op", "rating_set"}, {"rating", 2}, {"result_handle", "h_0000"}}},
      {"a bad handle as the items to add", 1,
       Json{{"op", "collection_add_items"}, {"collection_id", user_list}, {"result_handle", "nope"}}},
      {"an order key no sound has", 3,
       Json{{"op", "tag_remove"}, {"tag_ids", {3}}, {"result_handle", kicks}, {"take_top", 2}, {"order_by", "loudness"}}},
      {"take_top 0", 4, Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", rain}, {"take_top", 0}}},
      {"a tag number that names nothing", 2, Json{{"op", "tag_apply"}, {"tag_index", {"999"}}, {"result_handle", kicks}}},
      {"a tag with its own parent", 1, Json{{"op", "tag_apply"}, {"tag_ids", {2, 3}}, {"result_handle", kicks}}},
      {"a collection id the assistant did not create", 4,
       Json{{"op", "collection_remove_items"}, {"collection_id", user_list}, {"positions", {1}}}},
      {"a collection number that names nothing", 3,
       Json{{"op", "collection_add_items"}, {"collection_index", "999"}, {"result_handle", kicks}}},
  };
  prior_step();
  for (const auto& c : cases) {
    // The op alone, as its own tool: the batch must refuse it with these words.
    Json alone = c.op;
    // The kind is read before the key is erased, because the single tools take the same fields
    // without op.
    const std::string kind = alone["op"];
    alone.erase("op");
    const std::string tool = kind == "tag_apply"              ? "orvane_tag_apply"
                             : kind == "tag_remove"           ? "orvane_tag_remove"
                             : kind == "rating_set"           ? "orvane_rating_set"
                             : kind == "collection_add_items" ? "orvane_collection_add_items"
                                                              : "orvane_collection_remove_items";
    Answer single = call(tool, alone);
    ASSERT_FALSE(single.ok) << c.what;

    // Counting starts after the single call, so only writes made by the batch are seen.
    count_journal_writes();
    Json ops = five_ops();
    ops["ops"][c.at] = c.op;
    Answer a = call("orvane_batch", ops);
    EXPECT_EQ(a.code, single.code) << c.what;
    EXPECT_EQ(a.message, single.message) << c.what;
    EXPECT_EQ(a.data, single.data) << c.what;
    EXPECT_EQ(journal_writes(), 0) << c.what << ": no op may run";
    EXPECT_EQ(rating_of(2, 1), 5) << c.what;
    EXPECT_EQ(tags_on(1, 1), 0) << c.what;
    expect_prior_step_kept();
  }
}

// A tag or rating op aimed at a collection the assistant did not make is
// refused in the batch's words, which name no op, and nothing runs.
TEST_F(BatchToolTest, AnOpsCollectionTheAssistantDidNotMakeIsRefusedAsATarget) {
  core("INSERT INTO lists (uuid, kind, name, sort_order, created_at, updated_at) VALUES ('ul-user', 'collection', "
       "'User', 0, 0, 0)");
  const auto user_list = count("SELECT id FROM lists WHERE uuid = 'ul-user'");
  prior_step();
  for (const Json& op : {Json{{"op", "tag_apply"}, {"tag_ids", {3}}, {"collection_id", user_list}},
                         Json{{"op", "tag_remove"}, {"tag_ids", {3}}, {"collection_id", user_list}},
                         Json{{"op", "rating_set"}, {"rating", 1}, {"collection_id", user_list}}}) {
    SCOPED_TRACE(op.dump());
    count_journal_writes();
    Json ops = five_ops();
    // Index 2 leaves two good ops in front, which must not run either.
    ops["ops"][2] = op;
    Answer a = call("orvane_batch", ops);
    EXPECT_EQ(a.code, mcp::kInvalidParams);
    EXPECT_EQ(a.message,
              "this collection id was not created by MCP in this app session; only MCP-created collections can be "
              "used as a target");
    EXPECT_EQ(journal_writes(), 0) << "no op may run";
    expect_prior_step_kept();
  }
}

TEST_F(BatchToolTest, AFailedRollbackIsPartialAndClearsTheUndoStep) {
  prior_step();
  refuse_rating(1, 4);  // op 2 fails
  // Undoing op 1 means writing 5 back to the rain files, and this trigger refuses just that value.
  // Op 1 itself writes a 1 and passes.
  refuse_rating(2, 5);  // and the rain's old rating cannot be written back
  Answer a = call("orvane_batch", five_ops());
  EXPECT_EQ(a.code, mcp::kInvalidParams);
  EXPECT_EQ(a.message, "batch-partial-rollback-failed (some rollbacks failed; state may be partial)");
  EXPECT_EQ(a.data, Json({{"input", "2"}}));
  // Not even the step from before the batch can be undone any more.
  EXPECT_FALSE(history->current().exists);
  EXPECT_EQ(tags_on(1, 1), 0);  // what could be taken back was
  // The rain keeps the batch's 1, while the kicks' tag was still removed: one failed rollback does
  // not stop the others.
  EXPECT_EQ(rating_of(2, 1), 1);
  // The rest is left in the journal for the repair at the next start.
  auto state = domain::mutation::read_journal_state(*db);
  ASSERT_TRUE(state);
  // Checked apart from the read itself, because the next line dereferences the optional.
  ASSERT_TRUE(*state);
  EXPECT_EQ(**state, domain::mutation::JournalState::Applying);
}

// Both ops are valid yet have no effect: the kicks do not hold tag 3 and the rain is already rated
// 5. An equal generation shows that no new step replaced the earlier one.
TEST_F(BatchToolTest, ABatchThatChangesNothingKeepsTheUndoStep) {
  prior_step();
  Answer a = call("orvane_batch", Json{{"ops",
                                        {Json{{"op", "tag_remove"}, {"tag_ids", {3}}, {"result_handle", kicks}},
                                         Json{{"op", "rating_set"}, {"rating", 5}, {"result_handle", rain}}}}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(history->current().generation, prior.generation);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

namespace orvane::mcp_tools::testing {
namespace {

TEST_F(BatchToolTest, ARatingByTreeNumberIsPartOfTheStep) {
  core("UPDATE tags SET uuid = 'tag-' || id");  // the tag tree is numbered by identity
  number_trees();
  // Mixes the two ways to name files in one batch, a tree number for the ten rain files and a
  // handle for one kick, and a single undo must restore both.
  Answer a = call("orvane_batch",
                  Json{{"ops",
                        {Json{{"op", "rating_set"}, {"rating", 2}, {"scope_index", Json::array({weather_ref()})}},
                         Json{{"op", "rating_set"}, {"rating", 5}, {"result_handle", kicks}, {"take_top", 1}}}}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["ops"][0]["target_files"], 10);
  EXPECT_EQ(rating_of(2, 3), 2);
  domain::mutation::UndoRedoContext ctx{*db, *index, *history};
  ASSERT_TRUE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo));
  EXPECT_EQ(rating_of(2, 3), 5);
  // No earlier step was made in this test, so kick 1 returns to its original 0.
  EXPECT_EQ(rating_of(1, 1), 0);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

namespace orvane::mcp_tools::testing {
namespace {

// The data folder as a kill at the hook would leave it on disk: the hook runs
// between two journal writes, when no transaction is open, so the copied
// files are whole. The running call goes on against the originals.
struct CrashImage {
  std::filesystem::path from, to;
  int puts_seen = 0;
  // Which INSERT INTO write of the journal triggers the copy, counted from 1.
  int take_at_put = 0;
  bool taken = false;
};
// Global because the observer is a plain function with no other way to its data. While it is null
// the hook does nothing.
CrashImage* g_image = nullptr;

void take_image_at_put(std::string_view what) {
  // The order of the tests matters: the count goes up only for INSERT INTO writes and only while
  // an image is wanted. With take_at_put 2 the first such write counts 1 and returns, the second
  // copies, and the third counts 3 and returns, so the folder is copied once.
  if (!g_image || what != "INSERT INTO" || ++g_image->puts_seen != g_image->take_at_put) return;
  std::filesystem::copy(g_image->from, g_image->to, std::filesystem::copy_options::recursive);
  // Only the shared-memory files go. The -wal files stay in the copy, since SQLite may hold
  // committed pages there that are not yet in the main file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(g_image->to))
    if (entry.path().string().ends_with("-shm")) std::filesystem::remove(entry.path());  // rebuilt on open
  // Set last, so it is true only when the whole copy was made.
  g_image->taken = true;
}

// Writes tags, ratings and collection items out as sorted lines, so two states can be compared
// with one string comparison. Kick 1 rated 3 becomes "1 rating 1=3", with the library number in
// front because file ids repeat between libraries.
std::string catalogue_of(infra::database::Db& db) {
  std::string out;
  for (int library : {1, 2}) {
    (void)infra::database::db::with_library(db, domain::search::testing::lib_uuid(library), [&](infra::database::Connection& c) {
      for (const char* sql : {"SELECT 'tag ' || file_id || ':' || tag_id FROM lib.file_tags ORDER BY file_id, tag_id",
                              "SELECT 'rating ' || id || '=' || rating FROM lib.files ORDER BY id"}) {
        auto stmt = c.prepare(sql);
        while (stmt && stmt->step().value_or(false)) out += std::to_string(library) + " " + stmt->get_text(0).value_or("") + "\n";
      }
      return Result<void, infra::database::DbError>{};
    });
  }
  (void)infra::database::db::with_core(db, [&](infra::database::Connection& c) {
    // ORDER BY 1 sorts by the built text itself, which is enough to make the order the same on
    // each run.
    auto stmt = c.prepare("SELECT 'item ' || list_id || ':' || library_id || ':' || file_id || '@' || position FROM list_items ORDER BY 1");
    while (stmt && stmt->step().value_or(false)) out += stmt->get_text(0).value_or("") + "\n";
  });
  return out;
}

TEST_F(BatchToolTest, AKillAfterTheFirstStepIsTakenBackWholeAtTheNextStart) {
  prior_step();
  // Taken after the earlier step, so recovery must keep that step's rating.
  const std::string before = catalogue_of(*db);
  // The copy is made at the second put, when the first step has been written and the second has
  // only just been journalled. That is the state where a restart finds half a batch.
  CrashImage image{tmp.path() / "db_v5", tmp.path() / "killed", 0, 2, false};
  g_image = &image;
  domain::mutation::set_journal_write_observer_for_tests(&take_image_at_put);
  Answer a = call("orvane_batch", Json{{"ops",
                                        {Json{{"op", "tag_apply"}, {"tag_ids", {3}}, {"result_handle", kicks}},
                                         Json{{"op", "rating_set"}, {"rating", 1}, {"result_handle", rain}},
                                         Json{{"op", "rating_set"}, {"rating", 4}, {"result_handle", kicks}}}}});
  // Both are cleared before the first ASSERT, which may leave the test early: g_image points to a
  // local and must not outlive it.
  domain::mutation::set_journal_write_observer_for_tests(nullptr);
  g_image = nullptr;
  // The running batch is not disturbed by the copy and finishes; only the copied folder plays the
  // killed program.
  ASSERT_TRUE(a.ok) << a.message;
  ASSERT_TRUE(image.taken) << "the second step never journalled its record";
  ASSERT_NE(catalogue_of(*db), before);

  // The next start, on what the kill left.
  auto reopened = infra::database::open_databases(image.to, false);
  ASSERT_TRUE(reopened) << reopened.error().display();
  infra::database::Db killed = std::move(*reopened);
  // Without this check the test would also pass on a copy in which nothing had been written and
  // recovery had nothing to do.
  ASSERT_NE(catalogue_of(killed), before) << "the first step had been written";
  domain::mutation::recover_journal_at_startup(killed);
  EXPECT_EQ(catalogue_of(killed), before);
  auto state = domain::mutation::read_journal_state(killed);
  ASSERT_TRUE(state);
  EXPECT_FALSE(*state) << "the journal is emptied once the batch is taken back";
  // Nothing of the batch is left to undo after the restart.
  search_index::SearchIndexState fresh_index;
  // The undo history lives in memory, so an empty one stands for the restarted program, and undo
  // must report that there is nothing to take back.
  domain::mutation::UndoHistory fresh_history;
  domain::mutation::UndoRedoContext ctx{killed, fresh_index, fresh_history};
  EXPECT_FALSE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo));
  EXPECT_EQ(catalogue_of(killed), before);
}

// A batch its caller gives up while it runs (a cancel naming it, or the client
// gone) is taken back whole at the next step, with no answer; once its last
// step ran it stands. Either way the next reply tells the assistant how it
// ended. The look at the client is this test's: the n-th look finds the cancel.
TEST_F(BatchToolTest, ABatchGivenUpWhileItRunsIsTakenBackWholeOrToldAsApplied) {
  struct Case {
    const char* name;
    // With five ops there are six looks, one before each step and one at the end. A cancel found
    // at look 3 therefore comes when ops 0 and 1 have been applied.
    int found_at_look;  // 1-5: before that step; 6: the look after the last step
    bool client_gone;
    bool applied;
  } cases[] = {
      {"cancelled before the first step", 1, false, false},
      {"cancelled after two steps", 3, false, false},
      {"the client gone after four steps", 5, true, false},
      {"cancelled once the last step ran", 6, false, true},
  };
  prior_step();
  // All cases share this one snapshot, so each has to leave the catalogue as it found it. The
  // applied case does so by undoing its batch, and it comes last because that undo uses up the
  // step the others expect to keep.
  const std::string before = catalogue_of(*db);
  handler->set_peer("the bridge");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = [&](std::string_view tool, Json args) {
      return Json{{"jsonrpc", "2.0"}, {"id", ++next_id}, {"method", "tools/call"},
                  {"params", {{"name", tool}, {"arguments", std::move(args)}}}};
    };
    Json batch = message("orvane_batch", five_ops());
    int looks = 0;
    handler->set_stop_poll([&] {
      // Acts at exactly one look, so the cancel or the disconnect happens once, at a known point
      // between steps.
      if (++looks != c.found_at_look) return;
      if (c.client_gone) {
        handler->client_gone();
        return;
      }
      // The cancel has no id of its own, being a notification; it names the batch by the batch's
      // request id.
      Json cancel = {{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"},
                     {"params", {{"requestId", batch["id"]}, {"reason", "the user stopped it"}}}};
      EXPECT_TRUE(handler->take_cancel(cancel.dump()));
    });
    EXPECT_FALSE(handler->handle(batch)) << "a call given up gets no answer";
    // The callback refers to locals of this round, so it is removed before the next calls are
    // handled and before those locals go out of scope.
    handler->set_stop_poll(nullptr);
    if (c.client_gone) {
      // The same client's next connection gives the next reply: the bridge
      // reconnects and gives its initialize again.
      auto initialize = Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", *handler->peer_info()}};
      // The new handler gets a copy of the old one's deps, which is how the outcome of the lost
      // call can reach the next connection. The old handler is still alive while they are copied,
      // since the assignment replaces it last.
      handler = std::make_unique<mcp::McpHandler>(std::make_shared<mcp::McpDeps>(handler->deps()));
      handler->set_peer("the bridge");
      handler->handle(initialize);
    }
    auto next = handler->handle(message("orvane_ping", Json::object()));
    ASSERT_TRUE(next);
    const Json& content = (*next)["result"]["content"];
    // The ping's own answer comes first, and the notice about the batch is added as a second piece
    // of content.
    ASSERT_EQ(content.size(), 2u) << next->dump();
    const std::string notice = content[1]["text"];
    EXPECT_EQ(notice.rfind("Notice: your earlier call orvane_batch (request id " + batch["id"].dump() + ") was given up", 0), 0u)
        << notice;
    if (c.applied) {
      EXPECT_NE(notice.find("it WAS APPLIED. Its result: {\"ops\":[{\"step\":0,"), std::string::npos) << notice;
      EXPECT_NE(catalogue_of(*db), before);
      // The last op of the five rated the kicks 2, so this value shows that the batch ran to its
      // end.
      EXPECT_EQ(rating_of(1, 1), 2);
      domain::mutation::UndoRedoContext ctx{*db, *index, *history};
      ASSERT_TRUE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo)) << "the batch is one undo step";
      EXPECT_EQ(catalogue_of(*db), before);
    } else {
      EXPECT_NE(notice.find("ended with this error: batch-cancelled (all applied steps were rolled back; nothing was "
                            "changed)"),
                std::string::npos)
          << notice;
      EXPECT_EQ(catalogue_of(*db), before);
      // Op 0 had put tag 3 on the kicks in the later cases, so a search by that tag would still
      // find them if only the catalogue had been taken back.
      EXPECT_EQ(search(R"({"queries":[],"tag_ids":[3]})")["total_count"], 0);  // the live index follows
      expect_prior_step_kept();
      auto state = domain::mutation::read_journal_state(*db);
      ASSERT_TRUE(state);
      EXPECT_FALSE(*state) << "the journal is left empty";
    }
    // A second ping must come back with its own content alone, which shows that the notice was
    // used up by the first.
    auto after = handler->handle(message("orvane_ping", Json::object()));
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["result"]["content"].size(), 1u) << "each outcome is told once";
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

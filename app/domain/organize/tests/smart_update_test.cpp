/*
 * Tests how the saved rule of a smart collection is rewritten. The first two tests call the
 * conversion helpers directly; the others send ops as JSON through run_organize() and read the
 * stored rule back from the database. A refused op comes back as a reply with ok false and a code,
 * while a failure during applying makes the whole Result an error, and the tests keep these two
 * apart. The fixture seeds the database before it builds the search index that the runs share.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "domain_organize/smart_axes.h"
#include "domain_search_testing/db_index_feeder.h"
#include "organize_run_fixture.h"
#include "base/logging.h"
#include "organize_texts.h"

namespace orvane::domain::organize {
namespace {

using infra::database::testing::core_exec;

TEST(SmartAxes, FormatAxesBecomeConditionRows) {
  // Flattens the result to one string so that a case can state it in a line: "refused" when there
  // is no result, "field=clear;" for an axis without a row, otherwise the operator and value as
  // JSON. An axis left unset in FormatAxes adds nothing at all, which is different from an empty
  // list, which clears the saved row.
  auto one = [](FormatAxes axes) -> std::string {
    auto got = format_axes_to_conditions(axes);
    if (!got) return "refused";
    std::string out;
    for (const auto& a : *got) out += a.field + "=" + (a.row ? a.row->at("operator").dump() + a.row->at("value").dump() : "clear") + ";";
    return out;
  };
  struct Case {
    const char* name;
    FormatAxes axes;
    std::string want;
  };
  // Length buckets match in any letter case, repeats collapse, and neighbours merge into one
  // range: short and medium give 1 to 9999. A run that reaches very_long has no upper end, so long
  // and very_long become gte 10000. Short with long leaves out medium, which one range cannot
  // express, so it is refused. Bit depths must be whole numbers with at most one sign: "+24"
  // becomes 24, while "32f" and "+-5" are refused.
  const Case cases[] = {
      {"buckets normalised", {.length_buckets = std::vector<std::string>{"MeDium", "SHORT", "short"}},
       R"(duration="between"{"max":9999,"min":1,"type":"numberRange"};)"},
      {"open-ended run", {.length_buckets = std::vector<std::string>{"very_long", "long"}},
       R"(duration="gte"{"type":"number","value":10000};)"},
      {"gap in the run", {.length_buckets = std::vector<std::string>{"short", "long"}}, "refused"},
      {"unknown bucket", {.length_buckets = std::vector<std::string>{"tiny"}}, "refused"},
      {"empty clears", {.length_buckets = std::vector<std::string>{}}, "duration=clear;"},
      {"bit depths", {.bit_depths = std::vector<std::string>{"16", "+24"}},
       R"(bitDepth="in"{"type":"numberList","value":[16,24]};)"},
      {"float depth refused", {.bit_depths = std::vector<std::string>{"16", "32f"}}, "refused"},
      {"two signs refused", {.bit_depths = std::vector<std::string>{"+-5"}}, "refused"},
      {"a minus sign kept",
       {.bit_depths = std::vector<std::string>{"-5"}},
       R"(bitDepth="in"{"type":"numberList","value":[-5]};)"},
      {"formats kept as written", {.formats = std::vector<std::string>{"WAV"}},
       R"(fileType="in"{"type":"stringList","value":["WAV"]};)"},
      {"loop false", {.has_loop = false}, R"(hasLoop="eq"{"type":"boolean","value":false};)"},
      {"table order", {.channels = std::vector<std::uint8_t>{2}, .ratings = std::vector<std::uint8_t>{}},
       R"(channels="in"{"type":"numberList","value":[2]};rating=clear;)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(one(c.axes), c.want);
  }
}

TEST(SmartAxes, UcsSelectionIsReplacedAndOtherTagsStay) {
  std::unordered_map<std::uint32_t, search_index::TagNode> tags;
  // A tree made by hand: tag 7 is a child of the UCS root, tag 1. Tags 5 and 9 are left out of the
  // map on purpose, so they do not count as UCS tags below.
  tags[1] = {1, "UCS", std::nullopt, "UCS", {}, "inherit", {7}, 0, false};
  tags[7] = {7, "AIR", 1, "UCS/AIR", {}, "inherit", {}, 0, false};
  Json rule = Json::parse(R"({"tagIds": [5, "x", 7], "tagMode": "and"})");
  // Tag 7 goes because it lies under UCS, "x" goes because it is not an id, 5 stays, and 9 is
  // added once although it is given twice.
  replace_ucs_tag_selection(rule, tags, {9, 9});
  EXPECT_EQ(rule.dump(), R"({"tagIds":[5,9],"tagMode":"and"})");
  replace_ucs_tag_selection(rule, tags, {});
  EXPECT_EQ(rule.dump(), R"({"tagIds":[5,9],"tagMode":"and"})");  // 9 is no official tag here
  // When the last tag goes, tagMode must go with tagIds, so the rule ends as an empty object and
  // not as a mode without tags.
  Json only_ucs = Json::parse(R"({"tagIds": [7], "tagMode": "or"})");
  replace_ucs_tag_selection(only_ucs, tags, {});
  EXPECT_EQ(only_ucs.dump(), "{}");
}

// Adds to the base fixture a smart collection 12 with a known rule, a locked smart collection 13,
// a small tag tree and a search index over that data.
class SmartUpdateTest : public testing::OrganizeRunTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first because the statements below write to its database. The
    // index is built last so that the feeder finds these rows.
    OrganizeRunTest::SetUp();
    add_tag(100, "UCS");
    add_tag(101, "AIR", "100");
    // Tag 5 has no parent and so lies outside the UCS tree. The tests expect it to survive a
    // change of the UCS selection.
    add_tag(5, "Mine", "NULL", 1);
    // The rule starts with a keyword, a tag and a condition row, so a test can tell an axis that
    // was rewritten from one that was left alone.
    core_exec(db(), R"(UPDATE lists SET query = '{"version":2,"query":"rain","tagIds":[5],"tagMode":"and","conditions":[{"field":"channels","operator":"in","value":{"type":"numberList","value":[1]}}]}' WHERE id = 12)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, locked, sort_order, created_at, updated_at) "
                    "VALUES (13, 's13', 'smart', 'Kept', '{}', 1, 3, 0, 0)");
    // The host resolves references from this map, so the uuid must be the one of the row just
    // inserted.
    host.refs["13"] = {ResolvedRef::Class::Smart, "s13"};
    built = domain::search::testing::DbIndexFeeder(db()).build();
  }
  // Takes the bare JSON array of ops and wraps it in the argument object. Arguments that do not
  // parse throw, so a mistyped test fails loudly and is not taken for a refusal by run_organize().
  Result<OrganizeReply, McpError> run_on_index(const std::string& ops_json) {
    auto args = parse_organize_args(R"({"ops": )" + ops_json + "}");
    if (!args) throw std::runtime_error(args.error());
    OrganizeServices services{db(), *built, history, gate};
    return run_organize(services, host, args->ops);
  }
  // Reads the stored text afresh on each call. The newline that rows() puts at the end is harmless
  // to the JSON parser.
  Json rule() { return Json::parse(rows("SELECT query FROM lists WHERE id = 12")); }
  // The inner query fixes the order by id, so two snapshots are equal when no tag was added,
  // removed or renamed between them.
  std::string tag_names() { return rows("SELECT group_concat(name, ',') FROM (SELECT name FROM tags ORDER BY id)"); }
  std::unique_ptr<search_index::SearchIndexState> built;
};

TEST_F(SmartUpdateTest, RefusesWhatCannotBeRewritten) {
  struct Case {
    const char* name;
    std::string op;
    OrganizeErrorCode code;
  };
  // The first three cases fail because of the target: 11 is a plain collection, 1 a folder and 13
  // is locked. The others aim at the valid collection 12, so only their arguments can be the
  // cause, such as a range from 9 down to 1 or a UCS entry of blanks.
  const Case cases[] = {
      {"a plain collection", R"({"op": "smart_update", "target": "11", "keyword": "x"})", OrganizeErrorCode::WrongKind},
      {"a folder", R"({"op": "smart_update", "target": "1", "keyword": "x"})", OrganizeErrorCode::WrongKind},
      {"a locked one", R"({"op": "smart_update", "target": "13", "keyword": "x"})", OrganizeErrorCode::Locked},
      {"a reversed range", R"({"op": "smart_update", "target": "12", "conditions": [{"field": "duration", "operator": "between", "value": {"type": "numberRange", "min": 9, "max": 1}}]})",
       OrganizeErrorCode::InvalidArguments},
      {"a gap in the lengths", R"({"op": "smart_update", "target": "12", "length_buckets": ["short", "long"]})",
       OrganizeErrorCode::SmartPartialUnsupported},
      {"a blank UCS entry", R"({"op": "smart_update", "target": "12", "ucs_tags": ["  "]})",
       OrganizeErrorCode::InvalidArguments},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = run_on_index("[" + c.op + "]");
    // A refusal is still a successful Result. The outer error is kept for runs that broke off, so
    // it must be ruled out before ok and code are read.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->code, c.code);
  }
}

TEST_F(SmartUpdateTest, RewritesTheNamedAxesOnly) {
  // The empty channels list removes the saved channels row and ratings adds a new one. Keyword and
  // tags are not named, so "rain" and tag 5 must stay as they were.
  auto got = run_on_index(R"([{"op": "smart_update", "target": "12", "match_mode": "any",
                               "channels": [], "ratings": [4, 5], "search_fields": {"folder_path": true}}])");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->ok) << organize_error_code_name(*got->code);
  EXPECT_EQ(got->results[0].target_index, "12");
  const Json r = rule();
  EXPECT_EQ(r["query"], "rain");
  EXPECT_EQ(r["matchMode"], "any");
  EXPECT_EQ(r["tagIds"].dump(), "[5]");
  EXPECT_EQ(r["conditions"].dump(),
            R"([{"field":"rating","operator":"in","value":{"type":"numberList","value":[4,5]}}])");
  // Naming one search field writes out all seven, with the fields the op left out set to true
  // because the saved rule had none.
  EXPECT_EQ(r["searchFields"].dump(),
            R"({"artist":true,"description":true,"fileName":true,"folderPath":true,"genre":true,"title":true,"ucs":true})");
  EXPECT_TRUE(got->undo_available);
}

// Saved formatFilters are turned into condition rows, or the op is refused when rows cannot say
// the same. The mode that counts is the one after the op: a saved "any" is refused, but passes
// when the op itself sets "all". Filters that hold no values convert under either mode.
TEST_F(SmartUpdateTest, OlderFormatFiltersBecomeRowsWhenTheyCan) {
  const std::string kept_row =
      R"({"field":"size","operator":"gte","value":{"type":"number","value":10}})";
  struct Case {
    const char* name;
    std::string saved;                      // the stored rule
    std::string op;                         // fields of the op besides op and target
    std::optional<OrganizeErrorCode> code;  // nothing: applied
    std::string conditions = {};            // the stored rows afterwards
  };
  // Format codes 0, 3 and 6 become wav, flac and m4a, while 7 has no name and is refused.
  // Converted rows follow the saved ones, and the op's own axes are applied after that: channels
  // [1] and ratings [3] become rows, then channels [2] drops the converted channels row and goes
  // to the end, behind rating. Stored values are read more strictly than op arguments, so "+24",
  // "Short" and a repeated "short" are refused here although an op may use such spellings.
  const Case cases[] = {
      {"formats only, mode all", R"({"version":1,"query":"","formatFilters":{"formats":[0,3]}})",
       R"("keyword": "x")", std::nullopt,
       R"([{"field":"fileType","operator":"in","value":{"type":"stringList","value":["wav","flac"]}}])"},
      {"the same given match_mode any",
       R"({"version":1,"query":"","formatFilters":{"formats":[0,3]}})",
       R"("match_mode": "any", "conditions": [])", OrganizeErrorCode::SmartPartialUnsupported},
      {"saved mode any",
       R"({"version":2,"query":"","matchMode":"any","formatFilters":{"channels":[2]}})",
       R"("keyword": "x")", OrganizeErrorCode::SmartPartialUnsupported},
      {"saved mode any, the op sets all",
       R"({"version":2,"query":"","matchMode":"any","formatFilters":{"channels":[2]}})",
       R"("match_mode": "all")", std::nullopt,
       R"([{"field":"channels","operator":"in","value":{"type":"numberList","value":[2]}}])"},
      {"every axis, after the saved rows",
       R"({"version":2,"query":"","conditions":[)" + kept_row +
           R"(],"formatFilters":{"formats":[6],"channels":[1,2],"bitDepths":["24","16"],"sampleRates":[48000],"hasLoop":false,"lengthBuckets":["long","medium"],"ratings":[4,5]}})",
       R"("keyword": "x")", std::nullopt,
       "[" + kept_row +
           R"(,{"field":"fileType","operator":"in","value":{"type":"stringList","value":["m4a"]}},)"
           R"({"field":"channels","operator":"in","value":{"type":"numberList","value":[1,2]}},)"
           R"({"field":"bitDepth","operator":"in","value":{"type":"numberList","value":[24,16]}},)"
           R"({"field":"sampleRate","operator":"in","value":{"type":"numberList","value":[48000]}},)"
           R"({"field":"hasLoop","operator":"eq","value":{"type":"boolean","value":false}},)"
           R"({"field":"duration","operator":"between","value":{"max":59999,"min":1000,"type":"numberRange"}},)"
           R"({"field":"rating","operator":"in","value":{"type":"numberList","value":[4,5]}}])"},
      {"the op's axis replaces the converted one",
       R"({"version":1,"query":"","formatFilters":{"channels":[1],"ratings":[3]}})",
       R"("channels": [2])", std::nullopt,
       R"([{"field":"rating","operator":"in","value":{"type":"numberList","value":[3]}},)"
       R"({"field":"channels","operator":"in","value":{"type":"numberList","value":[2]}}])"},
      {"an open-ended length run",
       R"({"version":1,"query":"","formatFilters":{"lengthBuckets":["veryLong","long"]}})",
       R"("keyword": "x")", std::nullopt,
       R"([{"field":"duration","operator":"gte","value":{"type":"number","value":10000}}])"},
      {"empty filters under any",
       R"({"version":2,"query":"","matchMode":"any","formatFilters":{"formats":[]}})",
       R"("keyword": "x")", std::nullopt, "[]"},
      {"a float bit depth",
       R"({"version":1,"query":"","formatFilters":{"bitDepths":["24","32f"]}})",
       R"("keyword": "x")", OrganizeErrorCode::SmartPartialUnsupported},
      {"a signed bit depth", R"({"version":1,"query":"","formatFilters":{"bitDepths":["+24"]}})",
       R"("keyword": "x")", OrganizeErrorCode::SmartPartialUnsupported},
      {"other sample rates",
       R"({"version":1,"query":"","formatFilters":{"sampleRates":[48000],"sampleRateOther":true}})",
       R"("keyword": "x")", OrganizeErrorCode::SmartPartialUnsupported},
      {"a format code without a name",
       R"({"version":1,"query":"","formatFilters":{"formats":[7]}})", R"("keyword": "x")",
       OrganizeErrorCode::SmartPartialUnsupported},
      {"a gap in the lengths",
       R"({"version":1,"query":"","formatFilters":{"lengthBuckets":["short","long"]}})",
       R"("keyword": "x")", OrganizeErrorCode::SmartPartialUnsupported},
      {"a length named twice",
       R"({"version":1,"query":"","formatFilters":{"lengthBuckets":["short","short"]}})",
       R"("keyword": "x")", OrganizeErrorCode::SmartPartialUnsupported},
      {"a length the app does not write",
       R"({"version":1,"query":"","formatFilters":{"lengthBuckets":["Short"]}})",
       R"("keyword": "x")", OrganizeErrorCode::SmartPartialUnsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own rule first, so it does not depend on what an earlier case left
    // behind. The text goes into a quoted SQL literal, so a saved rule must not contain a single
    // quote.
    core_exec(db(), "UPDATE lists SET query = '" + c.saved + "' WHERE id = 12");
    auto got = run_on_index(R"([{"op": "smart_update", "target": "12", )" + c.op + "}]");
    ASSERT_TRUE(got) << got.error().message;
    if (c.code) {
      EXPECT_FALSE(got->ok);
      EXPECT_EQ(got->code, c.code);
      // Compared as raw text and not as parsed JSON, so a refused op may not even reformat the
      // rule. The added newline comes from rows().
      EXPECT_EQ(rows("SELECT query FROM lists WHERE id = 12"), c.saved + "\n");
      continue;
    }
    ASSERT_TRUE(got->ok) << organize_error_code_name(*got->code);
    const Json r = rule();
    // After a conversion the old key must be gone, or the same filter would be stored twice. The
    // version becomes 2 even when the saved rule had 1.
    EXPECT_FALSE(r.contains("formatFilters"));
    EXPECT_EQ(r["version"], 2);
    EXPECT_EQ(r["conditions"].dump(), c.conditions);
  }
}

TEST_F(SmartUpdateTest, UcsTagsAreCreatedWithTheCallAndOnlyWhenItApplies) {
  // Both failing calls below are measured against this snapshot.
  const std::string tags_before = tag_names();
  // Refused at its second op: no tag may be left behind.
  auto refused = run_on_index(R"([{"op": "smart_update", "target": "12", "ucs_tags": ["WATER/DRIP"]},
                                  {"op": "rename", "target": "99", "new_name": "x"}])");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(tag_names(), tags_before);

  // Applied but rolled back by a failing later step: the tags go again.
  fail_core("no_f2_rename", "BEFORE UPDATE OF name ON list_folders", "OLD.uuid = 'f2'");
  auto rolled = run_on_index(R"([{"op": "smart_update", "target": "12", "ucs_tags": ["WATER/DRIP"]},
                                 {"op": "rename", "target": "2", "new_name": "G"}])");
  // Unlike the refusal above, this failure happens while changes are being written, so there is no
  // reply to look into, only the error.
  ASSERT_FALSE(rolled);
  EXPECT_EQ(rolled.error().message, texts::kRolledBack);
  EXPECT_EQ(tag_names(), tags_before);
  core_exec(db(), "DROP TRIGGER no_f2_rename");

  // "air" finds the existing tag 101 despite its lower case, while WATER/DRIP needs a new parent
  // and a new child.
  auto done = run_on_index(R"([{"op": "smart_update", "target": "12", "ucs_tags": ["air", "WATER/DRIP"]}])");
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_TRUE(done->ok) << organize_error_code_name(*done->code);
  EXPECT_EQ(host.announcements.back(), true);  // tags are announced with collections
  // The database picks the id of the new tag, so it is looked up by name.
  const std::string drip = rows("SELECT CAST(id AS TEXT) FROM tags WHERE name = 'DRIP'");
  ASSERT_FALSE(drip.empty());
  // The last character is cut because rows() ends its output with a newline. Tag 5 stays in front,
  // then come the chosen tags in the order given; WATER is created as a parent but is not selected
  // itself.
  EXPECT_EQ(rule()["tagIds"].dump(), "[5,101," + drip.substr(0, drip.size() - 1) + "]");
  EXPECT_EQ(rule()["tagMode"], "and");
  // The created tags are part of the one undo step.
  std::size_t creates = 0;
  // The step also holds records of other kinds, such as the rule change, so only the created nodes
  // are counted.
  for (const auto& record : history.current().records) {
    creates += std::holds_alternative<mutation::NodeCreate>(record) ? 1 : 0;
  }
  EXPECT_EQ(creates, 2u);  // WATER and DRIP
}

TEST_F(SmartUpdateTest, TheRunTakesTheRebuildGuardOnlyOnce) {
  // Once the run holds the index, its rebuild guard is poisoned: from then on
  // every taking of the guard fails, so a second one anywhere in the call
  // (filters, smart sources, sorts by field, tag edits) would fail the call.
  // A second shared taking on one thread deadlocks behind a waiting rebuild.
  bool poisoned = false;
  host.on_resolve = [&] {
    // The hook may run again for later references, and exchange() lets only the first call go on
    // to poison the guard.
    if (std::exchange(poisoned, true)) return;
    try {
      // The exception leaves the block while the guard is held, and releasing it during unwinding
      // is what poisons it. The variable is otherwise unused but must live until the throw.
      auto second = built->read();
      throw std::runtime_error("poison");
    } catch (const std::runtime_error&) {
    }
  };
  core_exec(
      db(),
      R"(UPDATE lists SET query = '{"version":2,"query":"*","conditions":[{"field":"rating","operator":"gte","value":{"type":"number","value":0}}]}' WHERE id = 12)");
  const std::string any_rating =
      R"([{"field": "rating", "operator": "gte", "value": {"type": "number", "value": 0}}])";
  // Each op needs the index in its own way: a filtered transfer, a smart collection as source, a
  // sort by a file field, a removal by tag and a rule change that creates tags. Placing them in
  // one call shows that they share the taking made at the start.
  auto got = run_on_index(R"([
    {"op": "transfer", "source": "10", "target": "11", "conditions": )" +
                          any_rating + R"(},
    {"op": "transfer", "source": "12", "target": "11"},
    {"op": "sort_items", "target": "11", "by": "file_name", "order": "desc"},
    {"op": "remove_matching", "target": "11", "ucs_tags": ["AIR"]},
    {"op": "smart_update", "target": "12", "ucs_tags": ["WATER/DRIP"]}])");
  // If the hook had never run, the rest would pass without proving anything about the guard.
  ASSERT_TRUE(poisoned);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->ok) << organize_error_code_name(*got->code) << " at op "
                       << got->failed_op.value_or(0);
  EXPECT_EQ(got->results[0].added, 2u);
  EXPECT_EQ(got->results[1].added, 3u);
  // The sort counts 2 + 3 = 5 items, so it sees what the two transfers earlier in the same call
  // added.
  EXPECT_EQ(got->results[2].sorted, 5u);
  EXPECT_FALSE(built->read());  // the guard really is unusable now
}

}  // namespace
}  // namespace orvane::domain::organize

namespace orvane::domain::organize {
namespace {

TEST_F(SmartUpdateTest, ASmartCollectionDeletedAfterPlanningIsNoLongerThere) {
  // Held by a shared pointer because the test logger writes into it while the test reads it
  // afterwards.
  auto buffer = std::make_shared<std::string>();
  logging::install_for_tests(*logging::LogFilter::parse("warn"), buffer, {});
  // Runs between planning and writing, so the plan still names collection 12 when its row is
  // already gone.
  host.after_planning = [&] { core_exec(db(), "DELETE FROM lists WHERE id = 12"); };
  auto got = run_on_index(R"([{"op": "smart_update", "target": "12", "has_loop": true}])");
  // Logging is restored before the first ASSERT, since a failed ASSERT returns at once and would
  // leave the test logger in place for later tests.
  logging::reset_for_tests();
  ASSERT_FALSE(got);
  // The caller gets only the general rollback text; the actual reason is found in the log.
  EXPECT_EQ(got.error().message, texts::kRolledBack);
  EXPECT_NE(buffer->find("collection no longer exists"), std::string::npos) << *buffer;
  // The longer message contains the shorter one, so the check above would accept both. This one
  // makes sure that the general wording was logged.
  EXPECT_EQ(buffer->find("smart collection no longer exists"), std::string::npos) << *buffer;
}

}  // namespace
}  // namespace orvane::domain::organize

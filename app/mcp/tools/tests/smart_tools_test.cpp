// The smart collection tools over a real catalogue: the exact stored rule,
// refusals that leave nothing behind (no UCS tag either), UCS tags in the
// collection's own undo step, and updates that patch or rebuild.
#include <functional>

#include "domain_change_events/op_index.h"
#include "domain_mutation/undo_redo.h"
#include "domain_search/search_settings.h"
#include "mcp/tool_args.h"
#include "search_harness.h"
#include "smart_rule.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// A piece of JSON without outer braces, to be spliced between "query" and "version". Stored rules
// are compared as exact text, so the alphabetical key order matters; folderPath is the one field
// that is off by default.
constexpr const char* kDefaultFields =
    R"("searchFields":{"artist":true,"description":true,"fileName":true,"folderPath":false,"genre":true,"title":true,"ucs":true})";

// Tests act through the tools and then look at the database itself: the rule text, the counts of
// lists and tags, and the undo history. A reply that claims success or refusal is thus checked
// against what was really stored.
class SmartToolsTest : public SearchToolsTest {
 protected:
  // "?" means that no row was found or the query failed, while a row whose rule is NULL gives an
  // empty text. Neither can pass for a stored rule.
  std::string rule_of(std::uint32_t id) {
    std::string text = "?";
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT query FROM lists WHERE id = " + std::to_string(id));
      if (st && st->step().value_or(false)) text = st->get_text(0).value_or("");
    });
    return text;
  }
  std::int64_t smart_count() { return count("SELECT COUNT(*) FROM lists WHERE kind = 'smart'"); }
  std::int64_t tag_count() { return count("SELECT COUNT(*) FROM tags"); }
  // Gives -1 when no tag has the name and the highest id when several do. The name goes into the
  // SQL as it is, so it must hold no single quote.
  std::int64_t tag_id(const std::string& name) {
    return count("SELECT COALESCE(MAX(id), -1) FROM tags WHERE name = '" + name + "'");
  }
  // A gtest ASSERT cannot be used in a function that returns a value, so a refusal is recorded as
  // a failure and 0 is returned; the test goes on with that id.
  std::uint32_t create(const Json& args) {
    Answer a = call("orvane_smart_create", args);
    EXPECT_TRUE(a.ok) << a.message;
    return a.ok ? a.reply["collectionId"].get<std::uint32_t>() : 0;
  }
  // The operation index on and numbered now; the collection tree's number of "list#<uuid>".
  std::string number_of_list(const std::string& uuid) { return number_in(domain::change_events::OpIndexTree::Collection, "list#" + uuid); }
  // Switches the operation index on for the rest of the test and numbers the trees from the
  // database as it is now. Rows must be inserted before this is called, and a test that expects
  // "op-index-disabled" must make that call first. An identity that is not in the tree gives "?".
  std::string number_in(domain::change_events::OpIndexTree tree, const std::string& identity) {
    core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
         "('mcp_op_index_enabled', '1')");
    auto state = registry->try_get<domain::change_events::OpIndexState>();
    // The state is registered once per test; later calls find it and just number again.
    if (!state) {
      state = std::make_shared<domain::change_events::OpIndexState>(true);
      registry->manage(state);
    }
    // The lock is held until the function returns, so the number read below comes from this very
    // rebuild.
    auto inner = state->inner.lock();
    EXPECT_TRUE(inner && domain::change_events::rebuild_op_index(*db, **inner));
    const auto& numbers =
        (*inner)->numbering[static_cast<std::size_t>(tree)].numbers;
    auto it = numbers.find(identity);
    return it == numbers.end() ? std::string("?") : std::to_string(it->second);
  }
  // Takes back the newest undo step through the domain function, on the same database, index and
  // history that the fixture holds.
  void undo() {
    domain::mutation::UndoRedoContext ctx{*db, *index, *history};
    ASSERT_TRUE(domain::mutation::undo_redo(ctx, domain::mutation::UndoDirection::Undo));
  }
};

// The stored text is compared whole, so key order and number format count too. Blank queries are
// dropped and the others joined: "kick drum", "  " and "snare" become "kick drum OR snare". With
// neither a query nor a keyword left, the rule stores "*".
TEST_F(SmartToolsTest, BuildsTheExactStoredRule) {
  // Seconds become milliseconds in one duration row, put after the caller's own rows: 1.5 and 10
  // give between 1500 and 10000. A minimum of -3 is raised to 0, and 5000000 s, which would be
  // 5000000000 ms, is held at 4294967295, the largest unsigned 32-bit number.
  struct Case {
    const char* args;
    std::string rule;
  } cases[] = {
      {R"({"name":"A"})", std::string(R"({"conditions":[],"matchMode":"all","query":"*",)") + kDefaultFields +
                              R"(,"version":2})"},
      {R"({"name":"A","queries":["kick drum","  ","snare"],"keyword":"   "})",
       std::string(R"({"conditions":[],"matchMode":"all","query":"kick drum OR snare",)") + kDefaultFields +
           R"(,"version":2})"},
      {R"({"name":"A","keyword":" x ","queries":["  "],"min_duration_sec":1.5,"max_duration_sec":10,"min_rating":0})",
       std::string(R"({"conditions":[{"field":"duration","operator":"between","value":{"max":10000,"min":1500,"type":"numberRange"}}],)") +
           R"("matchMode":"all","query":"x",)" + kDefaultFields + R"(,"version":2})"},
      // 2.01 s times 1000 falls a hair short of 2010: it is the 2010 ms a length is held in.
      {R"({"name":"A","max_duration_sec":2.01})",
       std::string(R"({"conditions":[{"field":"duration","operator":"lte","value":{"type":"number","value":2010}}],)") +
           R"("matchMode":"all","query":"*",)" + kDefaultFields + R"(,"version":2})"},
      {R"({"name":"A","min_duration_sec":-3,"conditions":[{"value":{"value":1000,"type":"number"},"operator":"gt","field":"size"}]})",
       std::string(R"({"conditions":[{"field":"size","operator":"gt","value":{"type":"number","value":1000}},)") +
           R"({"field":"duration","operator":"gte","value":{"type":"number","value":0}}],"matchMode":"all","query":"*",)" +
           kDefaultFields + R"(,"version":2})"},
      {R"({"name":"A","max_duration_sec":5000000,"formats":[".WAV","aif","aiff"],"bit_depths":["+024","32F","8"],)"
       R"("min_rating":3,"length_buckets":["Short","short","VERYLONG"],"tag_mode":" AND ","search_fields":{"folderPath":true,"ucs":null}})",
       R"({"conditions":[{"field":"duration","operator":"lte","value":{"type":"number","value":4294967295}}],)"
       R"("formatFilters":{"bitDepths":["24","32f","8"],"channels":[],"formats":[0,1,1],"hasLoop":null,)"
       R"("lengthBuckets":["short","veryLong"],"ratings":[3,4,5],"sampleRateOther":false,"sampleRates":[]},)"
       R"("matchMode":"all","query":"*","searchFields":{"artist":true,"description":true,"fileName":true,)"
       R"("folderPath":true,"genre":true,"title":true,"ucs":true},"version":2})"},
      {R"({"name":"A","match_mode":"any","sample_rate_other":false,"formats":[],"conditions":[]})",
       std::string(R"({"conditions":[],"matchMode":"any","query":"*",)") + kDefaultFields + R"(,"version":2})"},
      {R"({"name":"A","has_loop":false,"channels":[2],"sample_rates":[48000],"library_scope":"  "})",
       std::string(R"({"conditions":[],"formatFilters":{"bitDepths":[],"channels":[2],"formats":[],"hasLoop":false,)") +
           R"("lengthBuckets":[],"ratings":[],"sampleRateOther":false,"sampleRates":[48000]},"matchMode":"all","query":"*",)" +
           kDefaultFields + R"(,"version":2})"},
  };
  // An axis that asks for nothing writes no formatFilters: min_rating 0, an empty formats list,
  // sample_rate_other false. has_loop false does ask for something and is stored. min_rating 3
  // becomes the ratings 3, 4 and 5. "aif" and "aiff" share code 1 and both stay, while the second
  // "short" bucket is dropped.
  int n = 0;
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    // Names must be unique in the catalogue and all cases share one, so the "A" is replaced by
    // "Rule 1", "Rule 2" and so on before the call.
    args["name"] = "Rule " + std::to_string(++n);
    std::uint32_t id = create(args);
    EXPECT_EQ(rule_of(id), c.rule) << c.args;
  }
}

TEST_F(SmartToolsTest, RefusalsLeaveNothingBehindNotEvenATag) {
  // The run of spaces in the middle belongs to the expected text, as the answer must match it
  // character for character.
  const std::string any_with_axes =
      "search axes (formats/channels/bit_depths/sample_rates/has_loop/min_rating/min/max_duration_sec/"
      "ucs_categories/length_buckets/sample_rate_other) are AND filters              and cannot be combined with "
      "match_mode \"any\" - express everything as your own conditions rows instead";
  // The message is the start of the expected text and the input is what the error data must hand
  // back. Many rows also ask for the tag EXPLOSIONS, which a successful call would make, so a
  // refusal that comes too late shows in the tag count. In one row a good tag is followed by a
  // blank one, and the good one must not stay either.
  struct Case {
    const char* args;
    std::string message;
    std::string input;  // empty: no data
  } cases[] = {
      {R"({"name":"   ","ucs_tags":["EXPLOSIONS"]})", "collection name must not be empty", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"ucs_categories":[]})", "ucs_categories was REMOVED", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"formats":["wave"]})",
       "unsupported format (supported: wav, aiff, aif, mp3, flac, aac, ogg, m4a)", "wave"},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS","  "]})", "could not create the tag; please check in the Orvane app", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"tag_mode":"both"})", "invalid tag_mode (use \"and\" or \"or\")", "both"},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"library_scope":"home"})", "library_scope \"home\" and \"others\" need", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"library_scope":"others"})", "library_scope \"home\" and \"others\" need", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"library_scope":"mine"})",
       "invalid library_scope (use \"all\", \"home\", or \"others\")", "mine"},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"scope_index":[{"tree":"library","index":"1"}],"library_scope":"all"})",
       "pass only one of scope_index", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"queries":["a OR b"]})", "queries elements must be plain search words",
       "a OR b"},
      {R"({"name":"A","queries":["\u201Cdoor"]})", "queries element has an unbalanced quote", "\u201Cdoor"},
      {R"({"name":"A","queries":["a"],"keyword":"b"})", "pass only one of queries (OR union) or keyword", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"conditions":{"field":"size"}})",
       "conditions must be an array of {field, operator, value}", ""},
      {R"({"name":"A","ucs_tags":["EXPLOSIONS"],"conditions":[{"field":"ucsCategory","operator":"eq","value":{"type":"number","value":1}}]})",
       "invalid smart conditions (unknown field/operator or mismatched value type)", ""},
      {R"({"name":"A","conditions":[{"field":"size"}]})", "failed to deserialize parameters: missing field `operator`", ""},
      {R"({"name":"A","conditions":[{"field":"size","operator":"gt","value":{"type":"bytes","value":1}}]})",
       "failed to deserialize parameters: unknown variant `bytes`, expected one of `number`, `numberList`, "
       "`numberRange`, `stringList`, `boolean`, `date`, `dateRange`, `relativeDays`", ""},
      {R"({"name":"A","conditions":[{"field":"size","operator":"gt","value":{"type":"number","value":2.5}}]})",
       "failed to deserialize parameters: invalid type: floating point `2.5`, expected i64", ""},
      {R"({"name":"A","conditions":[{"field":"modifiedAt","operator":"gte","value":{"type":"relativeDays","value":-1}}]})",
       "failed to deserialize parameters: invalid value: integer `-1`, expected u32", ""},
      {R"({"name":"A","bit_depths":["0"]})", "invalid bit depth", "0"},
      {R"({"name":"A","bit_depths":["16 bit"]})", "invalid bit depth", "16 bit"},
      {R"({"name":"A","min_rating":6})", "min_rating must be 1-5", ""},
      {R"({"name":"A","length_buckets":[" "]})", "invalid length bucket", " "},
      {R"({"name":"A","match_mode":"any","has_loop":false})", any_with_axes, ""},
      {R"({"name":"A","match_mode":"any","max_duration_sec":3})", any_with_axes, ""},
      {R"({"name":"A","match_mode":"any","sample_rate_other":true})", any_with_axes, ""},
      {R"({"name":"A","tag_ids":[99]})", "no tag has the id 99 now", ""},
      {R"({"name":"A","min_rating":300})", "failed to deserialize parameters: ", ""},
      {R"({"queries":["a"]})", "failed to deserialize parameters: ", ""},
  };
  // Counted before the loop and compared after each call, so the case that leaves a tag behind is
  // the one reported.
  const auto tags = tag_count();
  for (const auto& c : cases) {
    Answer a = call("orvane_smart_create", c.args);
    ASSERT_FALSE(a.ok) << c.args;
    EXPECT_EQ(a.code, mcp::kInvalidParams) << c.args;
    // Searching backwards from position 0 can match nowhere but at the start, so this is a "begins
    // with" test.
    EXPECT_EQ(a.message.rfind(c.message, 0), 0u) << c.args << " -> " << a.message;
    if (c.input.empty()) EXPECT_TRUE(a.data.is_null()) << c.args;
    else EXPECT_EQ(a.data, Json({{"input", c.input}})) << c.args;
    EXPECT_EQ(tag_count(), tags) << c.args;
  }
  EXPECT_EQ(smart_count(), 0);
  // No undo step exists either: after a row of refusals the user has nothing to undo.
  EXPECT_FALSE(history->current().exists);
}

// A key a condition row or its value does not declare (a typo, or a
// setting meant for the call) refuses the whole call before anything runs,
// from each smart tool and target; the stored rules stay as they were.
TEST_F(SmartToolsTest, AnUndeclaredKeyInAConditionRowChangesNothing) {
  // Made through the tool, so it can be addressed by collection_id later on.
  const std::uint32_t own = create(Json::parse(R"({"name":"Mine"})"));
  // Written straight into the table, so it does not count as made by MCP and has to be addressed
  // by its number, which is read once the row is there.
  core("INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
       "(50, 's50', 'smart', 'Theirs', '{\"version\":2,\"query\":\"rain\",\"conditions\":[]}', 5, 0, 0)");
  const std::string theirs = number_of_list("s50");
  const std::string own_rule = rule_of(own), their_rule = rule_of(50);
  const auto smart = smart_count();
  // The key is the path the refusal must name, with the row's position in brackets. "max" is a key
  // of numberRange and "value" one of number, yet each is unknown in the other kind of value used
  // here.
  struct Typo {
    const char* row;
    const char* key;
  } typos[] = {
      {R"({"field":"rating","operator":"gte","value":{"type":"number","value":2},"dry_run":true})", "conditions[0].dry_run"},
      {R"({"field":"rating","operator":"gte","value":{"type":"number","value":2,"dry_run":true}})",
       "conditions[0].value.dry_run"},
      // A key of another kind of value is not this kind's.
      {R"({"field":"rating","operator":"gte","value":{"type":"number","value":2,"max":4}})", "conditions[0].value.max"},
      {R"({"field":"modifiedAt","operator":"between","value":{"type":"dateRange","min":0,"max":1,"value":5}})",
       "conditions[0].value.value"},
  };
  // Both ways of addressing an update are tried besides create, each with all four rows. The
  // lambdas capture the id and the number by reference and turn a list of rows into the arguments
  // of one call.
  struct Target {
    const char* tool;
    std::function<Json(const Json&)> args;
  } targets[] = {
      {"orvane_smart_create", [](const Json& rows) { return Json{{"name", "Typo"}, {"conditions", rows}}; }},
      {"orvane_smart_update", [&](const Json& rows) { return Json{{"collection_id", own}, {"conditions", rows}}; }},
      {"orvane_smart_update", [&](const Json& rows) { return Json{{"index", theirs}, {"conditions", rows}}; }},
  };
  for (const auto& target : targets) {
    for (const auto& typo : typos) {
      const Json args = target.args(Json::array({Json::parse(typo.row)}));
      Answer a = call(target.tool, args);
      EXPECT_FALSE(a.ok) << args.dump();
      // The closing backquote and comma make the whole path match; what the message lists after
      // them is left open.
      const std::string refusal = std::string(mcp::kDecodeFailurePrefix) + "unknown field `" + typo.key + "`, ";
      EXPECT_EQ(a.message.rfind(refusal, 0), 0u) << target.tool << " " << args.dump() << " -> " << a.message;
      EXPECT_EQ(smart_count(), smart);
      EXPECT_EQ(rule_of(own), own_rule);
      EXPECT_EQ(rule_of(50), their_rule);
    }
  }
}

// A rule larger than a person writes is refused by every tool that stores
// one, before anything is made (not even the parent folder): it would be
// evaluated again at every look at the tree. One at the bound is taken.
TEST_F(SmartToolsTest, ARuleWithMoreRowsThanAPersonWritesIsRefusedByEveryTool) {
  // Makes n valid rows that differ in their number (size > 0, size > 1 and so on), so nothing but
  // the count can be the cause of a refusal.
  auto rows = [](int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
      out.push_back(Json{{"field", "size"}, {"operator", "gt"}, {"value", {{"type", "number"}, {"value", i}}}});
    return out;
  };
  const std::uint32_t own = create(Json::parse(R"({"name":"Mine"})"));
  core("INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
       "(50, 's50', 'smart', 'Theirs', '{\"version\":2,\"query\":\"rain\",\"conditions\":[]}', 5, 0, 0)");
  const std::string theirs = number_of_list("s50");
  const std::string own_rule = rule_of(own), their_rule = rule_of(50);
  const auto smart = smart_count();
  const std::string refusal = "too many condition rows (201, max 200); combine values into fewer rows or split the smart collection";
  // The create call also asks for a parent folder. The count of folders below stays 0 only if the
  // rows are counted before the folder is made.
  struct Target {
    const char* tool;
    std::function<Json(const Json&)> args;
  } targets[] = {
      {"orvane_smart_create",
       [](const Json& r) { return Json{{"name", "Big"}, {"parent_folder_name", "Big rules"}, {"conditions", r}}; }},
      {"orvane_smart_update", [&](const Json& r) { return Json{{"collection_id", own}, {"conditions", r}}; }},
      {"orvane_smart_update", [&](const Json& r) { return Json{{"index", theirs}, {"conditions", r}}; }},
  };
  for (const auto& target : targets) {
    Answer a = call(target.tool, target.args(rows(201)));
    EXPECT_FALSE(a.ok) << target.tool;
    EXPECT_EQ(a.code, mcp::kInvalidParams) << target.tool;
    EXPECT_EQ(a.message, refusal) << target.tool;
    EXPECT_EQ(smart_count(), smart);
    EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 0) << "no parent folder is made for a refused rule";
    EXPECT_EQ(rule_of(own), own_rule);
    EXPECT_EQ(rule_of(50), their_rule);
  }
  // Exactly 200 rows are accepted, which fixes the bound between 200 and 201.
  EXPECT_TRUE(call("orvane_smart_create", Json{{"name", "At the bound"}, {"conditions", rows(200)}}).ok);
}

TEST_F(SmartToolsTest, NameRules) {
  // The name is held by a plain collection in lower case. "Kick" is refused all the same, so names
  // are shared between both kinds and compared without letter case.
  core("INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
       "(40, 'c40', 'collection', 'kick', 0, 0, 0)");
  Answer taken = call("orvane_smart_create", R"({"name":"Kick"})");
  EXPECT_EQ(taken.message, "smart collection creation failed (name may already exist)");
  EXPECT_EQ(taken.data, Json({{"input", "Kick"}}));
  // 256 characters are 512 bytes here, so a limit counted in bytes would refuse the name. The call
  // adds two spaces on each side, 260 characters in all, which fits because the name is trimmed
  // before it is measured.
  std::string longest;
  for (int i = 0; i < 256; ++i) longest += "\u00e9";  // two bytes, one character each
  Answer fits = call("orvane_smart_create", Json{{"name", "  " + longest + "  "}});
  ASSERT_TRUE(fits.ok) << fits.message;
  EXPECT_EQ(fits.reply["name"], longest);
  // One more letter makes 257 characters, the first length that is refused.
  Answer over = call("orvane_smart_create", Json{{"name", longest + "e"}});
  EXPECT_EQ(over.message, "name is too long (max 256 characters)");
}

TEST_F(SmartToolsTest, UcsTagsAreMadeInTheCollectionsOwnUndoStep) {
  // " AIR/BLOW " is trimmed and read as a path of category and sub-category. The empty tag_ids
  // adds nothing.
  Answer a = call("orvane_smart_create", R"({"name":"Booms","queries":["kick"],"ucs_tags":["EXPLOSIONS"," AIR/BLOW "],"tag_ids":[]})");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply.dump().substr(0, 16), R"({"collectionId":)");  // the key order of the reply
  EXPECT_EQ(a.reply["matchCount"], 0);  // no file carries those tags yet
  const auto explosions = tag_id("EXPLOSIONS");
  const auto blow = tag_id("BLOW");
  // tag_id gives -1 for a missing tag, so both ids are checked before the expected rule text is
  // built from them.
  ASSERT_GT(explosions, 0);
  ASSERT_GT(blow, 0);
  const std::uint32_t id = a.reply["collectionId"];
  // The ids stand in the order of ucs_tags, with the leaf alone for the path: BLOW is listed, its
  // parent is not. Without a tag_mode the rule stores "or".
  EXPECT_NE(rule_of(id).find(R"("tagIds":[)" + std::to_string(explosions) + "," + std::to_string(blow) + R"(],"tagMode":"or")"),
            std::string::npos)
      << rule_of(id);
  undo();  // one step takes back the collection and every tag made for it
  EXPECT_EQ(smart_count(), 0);
  EXPECT_EQ(tag_count(), 0);
}

TEST_F(SmartToolsTest, AnOwnSmartCollectionTargetsWhatItsRuleMatchesNow) {
  // Kicks 4, 5, 9 and 10 are rated 3 or more.
  const std::uint32_t id =
      create(Json::parse(R"({"name":"Loved kicks","queries":["kick"],"min_rating":3})"));
  Answer tag = call("orvane_tag_create", Json{{"path", "Picked"}});
  ASSERT_TRUE(tag.ok) << tag.message;
  const Json picked = tag.reply["leaf_tag_id"];
  // The order matters, as each step changes what the rule matches for the next. Setting 4 changes
  // two of the four kicks, the other two having that rating already, and all four still satisfy "3
  // or more". Setting 1 changes all four, after which the rule finds no file for the last call.
  struct Case {
    const char* tool;
    Json args;
    const char* reply;
  } cases[] = {
      {"orvane_tag_apply", Json{{"tag_ids", {picked}}, {"collection_id", id}},
       R"({"target_files":4,"added":4,"auto_detached":0,"libraries_failed":0})"},
      {"orvane_batch",
       Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 4}, {"collection_id", id}}}}},
       R"({"ops":[{"step":0,"target_files":4,"changed":2,"auto_detached":0}]})"},
      {"orvane_rating_set", Json{{"rating", 1}, {"collection_id", id}},
       R"({"target_files":4,"updated":4,"libraries_failed":0})"},
      // Rated 1 now, they no longer match the rule.
      {"orvane_rating_set", Json{{"rating", 5}, {"collection_id", id}},
       R"({"target_files":0,"updated":0,"libraries_failed":0})"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.tool, c.args);
    ASSERT_TRUE(a.ok) << c.tool << ": " << a.message;
    EXPECT_EQ(a.reply.dump(), c.reply) << c.tool;
  }
}

TEST_F(SmartToolsTest, TagsMadeForACollectionThatFailsAreTakenBack) {
  // Gives the user an undo step from before, so the test can tell whether the failed call hands it
  // back.
  create(Json::parse(R"({"name":"Before"})"));
  const auto prior = history->current();
  // The trigger refuses the insert into lists itself. The arguments are valid, so the call gets as
  // far as making its tag and fails afterwards.
  core("CREATE TRIGGER no_lists BEFORE INSERT ON lists BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  Answer a = call("orvane_smart_create", R"({"name":"Booms","ucs_tags":["EXPLOSIONS"]})");
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(tag_count(), 0);
  // The one that is left is "Before".
  EXPECT_EQ(smart_count(), 1);
  EXPECT_EQ(history->current().records, prior.records);  // the user's undo step is back
  // The step must be ready to undo, not left standing as one already undone.
  EXPECT_FALSE(history->current().undone);
}

TEST_F(SmartToolsTest, ParentFolderIsReusedWithinTheRunAndUndoneWithTheCollection) {
  // The folder name is trimmed, so the second call, which sends it without spaces, finds this
  // folder again.
  Answer first = call("orvane_smart_create", R"({"name":"One","parent_folder_name":" AI picks "})");
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE name = 'AI picks'"), 1);
  Answer second = call("orvane_smart_create", R"({"name":"Two","parent_folder_name":"AI picks"})");
  ASSERT_TRUE(second.ok) << second.message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 1);
  // One distinct parent for both collections shows that the second really lies in the folder and
  // did not just skip making one.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT parent_folder_id) FROM lists WHERE kind = 'smart'"), 1);
  // A blank folder name counts as none: the collection goes to the top level and no folder with an
  // empty name appears.
  Answer root = call("orvane_smart_create", R"({"name":"Three","parent_folder_name":"  "})");
  ASSERT_TRUE(root.ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE name = 'Three' AND parent_folder_id IS NULL"), 1);
}

TEST_F(SmartToolsTest, AKeywordOnlyUpdatePatchesAndKeepsEveryOtherFilter) {
  std::uint32_t id = create(Json::parse(R"({"name":"Kicks","keyword":"kick","formats":["wav"],"channels":[1],"library_scope":"all"})"));
  const std::string before = rule_of(id);
  Answer a = call("orvane_smart_update", Json{{"collection_id", id}, {"keyword", "rain"}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply.dump(), R"({"ok":true,"matchCount":0})");  // the rain is stereo: the channel filter stayed
  // The text replaced, "query":"kick" with its quotes and colon, is 14 characters long. Everything
  // else in the rule must stay the same to the letter.
  std::string expected = before;
  expected.replace(expected.find(R"("query":"kick")"), 14, R"("query":"rain")");
  EXPECT_EQ(rule_of(id), expected);

  // A blank keyword is not the same as a missing one: it clears the search words, so the rule
  // stores "*".
  ASSERT_TRUE(call("orvane_smart_update", Json{{"collection_id", id}, {"keyword", "  "}}).ok);
  EXPECT_NE(rule_of(id).find(R"("query":"*")"), std::string::npos);
  const auto step = history->current().generation;
  // The rule has no tags, so a tag_mode alone writes nothing, and the blank keyword gives the "*"
  // already stored.
  ASSERT_TRUE(call("orvane_smart_update", Json{{"collection_id", id}, {"keyword", " "}, {"tag_mode", "and"}}).ok);
  EXPECT_EQ(history->current().generation, step);  // nothing changed: the undo step stays

  // The rule still holds its wav and channel filters, which must all apply, so it cannot turn into
  // a match-any rule while they are kept. Without conditions, as in the next call, the refusal
  // asks for those first.
  Answer any = call("orvane_smart_update", Json{{"collection_id", id}, {"match_mode", "any"}, {"conditions", Json::array()}});
  EXPECT_EQ(any.message.rfind("this smart collection retains format-filter axes", 0), 0u) << any.message;
  Answer bare_any = call("orvane_smart_update", Json{{"collection_id", id}, {"match_mode", "any"}});
  EXPECT_EQ(bare_any.message.rfind("changing match_mode to \"any\" on a partial update requires passing conditions", 0), 0u);

  // Any axis rebuilds from this call alone.
  ASSERT_TRUE(call("orvane_smart_update", Json{{"collection_id", id}, {"formats", Json::array()}}).ok);
  // Even an empty formats list counts as a passed axis. The rule is built from this call alone, so
  // the channel filter goes along with the format.
  EXPECT_EQ(rule_of(id), std::string(R"({"conditions":[],"matchMode":"all","query":"*",)") + kDefaultFields + R"(,"version":2})");
  // Brings back the rule from before the rebuild, filters included.
  undo();
  EXPECT_NE(rule_of(id).find("formatFilters"), std::string::npos);
}

TEST_F(SmartToolsTest, UpdateTargets) {
  // The operation index must stay off in this test, as the last case expects that refusal;
  // number_of_list would switch it on.
  std::uint32_t id = create(Json::parse(R"({"name":"Mine"})"));
  core("INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
       "(50, 's50', 'smart', 'Theirs', '{\"version\":2,\"query\":\"rain\",\"conditions\":[]}', 5, 0, 0), "
       "(51, 'c51', 'collection', 'Plain', NULL, 6, 0, 0)");
  // The removed ucs_categories is reported before the target is looked at: its row passes both an
  // id and an index and still gets that message. Row 50 is a smart collection, but its id is
  // refused because the tool did not make it.
  struct Case {
    Json args;
    std::string message;
  } cases[] = {
      {Json::object(), "pass exactly one of collection_id (MCP-created smart) or index (any smart by its number)"},
      {Json{{"collection_id", id}, {"index", "1"}}, "pass exactly one of collection_id"},
      {Json{{"collection_id", 50}}, "this id was not created by MCP in this app session"},
      {Json{{"collection_id", 50}, {"ucs_categories", {"X"}}, {"index", "1"}}, "ucs_categories was REMOVED"},
      {Json{{"index", "1"}}, "op-index-disabled"},
  };
  for (const auto& c : cases) {
    Answer a = call("orvane_smart_update", c.args);
    EXPECT_EQ(a.code, mcp::kInvalidParams) << c.args.dump();
    EXPECT_EQ(a.message.rfind(c.message, 0), 0u) << c.args.dump() << " -> " << a.message;
  }
  // The row is deleted behind the tool's back. The id is still known as one that MCP made, so the
  // answer is that it no longer exists, not that it belongs to someone else.
  core("DELETE FROM lists WHERE id = " + std::to_string(id));
  Answer gone = call("orvane_smart_update", Json{{"collection_id", id}, {"keyword", "x"}});
  EXPECT_EQ(gone.message, "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)");
}

TEST_F(SmartToolsTest, TheIndexPathAlwaysRebuilds) {
  core("INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
       "(50, 's50', 'smart', 'Theirs', '{\"version\":2,\"query\":\"rain\",\"conditions\":[],\"libraryIds\":[2]}', 5, 0, 0), "
       "(51, 'c51', 'collection', 'Plain', NULL, 6, 0, 0)");
  // Both rows are in the table before the first numbering and nothing is added between the two
  // calls, so the first number still holds after the second rebuild.
  const std::string theirs = number_of_list("s50");
  const std::string plain = number_of_list("c51");
  Answer wrong = call("orvane_smart_update", Json{{"index", plain}, {"keyword", "x"}});
  EXPECT_EQ(wrong.message, "index must point to a smart collection (rules cannot be set on a plain collection)");
  EXPECT_EQ(wrong.data, Json({{"input", plain}}));
  Answer missing = call("orvane_smart_update", Json{{"index", "999"}});
  EXPECT_EQ(missing.message.rfind("op-index-not-found", 0), 0u) << missing.message;
  EXPECT_EQ(missing.data, Json({{"input", "999"}}));
  // By collection_id a keyword alone would patch the rule; by index it replaces it. With the old
  // scope kept, the count would be the 10 files of library 2 instead of the 20 of both libraries.
  Answer a = call("orvane_smart_update", Json{{"index", theirs}, {"keyword", " "}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["matchCount"], 20);  // the library scope was not passed again, so it is gone
  EXPECT_EQ(rule_of(50), std::string(R"({"conditions":[],"matchMode":"all","query":"*",)") + kDefaultFields + R"(,"version":2})");
}

TEST_F(SmartToolsTest, ScopeByLibraryTreeNumbers) {
  // Has to come first, as reading a number below switches the operation index on.
  Answer off = call("orvane_smart_create", R"({"name":"A","scope_index":[{"tree":"library","index":"1"}]})");
  EXPECT_EQ(off.message.rfind("op-index-disabled", 0), 0u) << off.message;
  core("INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES (51, 'c51', 'collection', 'Plain', 6, 0, 0)");
  const std::string plain = number_of_list("c51");
  const std::string rain = number_in(domain::change_events::OpIndexTree::Library, "lib#" + domain::search::testing::lib_uuid(2));
  // The first row has a valid number, so it is refused for its tree. The other two fail on an
  // unknown tree and on a number that names nothing.
  struct Case {
    Json scope;
    std::string message;
  } refusals[] = {
      {Json{{{"tree", "collection"}, {"index", plain}}}, "scope_index for smart collections accepts library-tree numbers only"},
      {Json{{{"tree", "shelf"}, {"index", "1"}}}, "unknown tree"},
      {Json{{{"tree", "library"}, {"index", "999"}}}, "op-index-not-found"},
  };
  for (const auto& c : refusals) {
    Answer a = call("orvane_smart_create", Json{{"name", "A"}, {"scope_index", c.scope}});
    EXPECT_EQ(a.message.rfind(c.message, 0), 0u) << c.scope.dump() << " -> " << a.message;
  }
  // The same library is given twice, once with a padded and capitalised tree name, and is stored
  // once. The blank library_scope counts as not passed; "all" beside a scope_index is refused.
  Answer a = call("orvane_smart_create", Json{{"name", "Rain only"}, {"library_scope", " "},
                                              {"scope_index", {{{"tree", "library"}, {"index", rain}}, {{"tree", " Library "}, {"index", rain}}}}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["matchCount"], 10);
  EXPECT_NE(rule_of(a.reply["collectionId"]).find(R"("libraryIds":[2],)"), std::string::npos);
}

// Calls the rule builder directly, without a catalogue, with scopes that are already resolved. A
// subfolder is written as its library's uuid and a path, while libraries and folders stay plain
// numbers.
TEST(SmartRule, SubfoldersAreStoredByPathAndFoldersById) {
  SmartResolved resolved;
  resolved.library_ids = std::vector<std::uint32_t>{3};
  resolved.scope_dir_refs = {{"0000000000000000000000000000a001", "Drums/Kicks"}};
  resolved.scope_folder_ids = {7};
  auto text = build_smart_rule_text(SmartAxes{}, resolved, 0);
  // The result holds either the text or an error, so it is checked before it is read.
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, std::string(R"({"conditions":[],"libraryIds":[3],"matchMode":"all","query":"*",)"
                               R"("scopeDirRefs":[{"libraryUuid":"0000000000000000000000000000a001","path":"Drums/Kicks"}],)"
                               R"("scopeFolderIds":[7],)") +
                       kDefaultFields + R"(,"version":2})");
}

TEST_F(SmartToolsTest, CurrentSearchIsSavedUnchanged) {
  // No search state is registered yet, and the tool answers that with a refusal of its own.
  Answer none = call("orvane_smart_create_from_search", R"({"name":"Now"})");
  EXPECT_EQ(none.message.rfind("no current search to save", 0), 0u) << none.message;
  auto current = std::make_shared<domain::search::SearchSnapshotState>();
  registry->manage(current);
  // The spaces after the colons and the lack of matchMode and searchFields are the point: a rule
  // that was parsed and written again would not come out equal to this text.
  const std::string text = R"({"version": 2, "query": "rain", "conditions": []})";
  current->store(text);
  Answer a = call("orvane_smart_create_from_search", R"({"name":" Now "})");
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["name"], "Now");
  EXPECT_EQ(a.reply["matchCount"], 10);
  EXPECT_EQ(rule_of(a.reply["collectionId"]), text);
  // The name was stored trimmed, so "Now" is taken by now and the refusal hands it back.
  Answer again = call("orvane_smart_create_from_search", R"({"name":"Now"})");
  EXPECT_EQ(again.data, Json({{"input", "Now"}}));
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

// Smart rules from the command line: the value of --smart and its options,
// every rule the window's rule editor cannot hold, the single rules and
// groups as conditions, ranges and tags resolved on a real catalogue, and the
// window's last search.
#include <gtest/gtest.h>

#include "cli_tree/smart_conditions.h"
#include "cli_tree/smart_rules.h"
#include "mutation_fixture.h"
#include "search_index/tag_tree_access.h"
#include "zone_scope.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;
namespace mut = domain::mutation;

// Builds a test's conditions through the parser the program itself uses. A literal that does not
// parse throws with the parser's message, so a mistake in a test's own JSON ends that test there
// instead of moving from an empty result.
queries::SelectExpr expr(const std::string& json) {
  auto parsed = queries::select_expr_from_json_text(json);
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return std::move(*parsed);
}

// Expected JSON is compared as parsed values, not as text, so spacing and key order in the
// literals below do not matter. Array order still does.
SortedJson j(const std::string& text) { return SortedJson::parse(text); }

TEST(SmartValue, MarkerJsonAndRefusals) {
  struct Case {
    std::string value;
    bool marker;
    std::string error;  // empty: accepted
  };
  // The refused value is appended as typed, so the message shows what was wrong with it.
  const std::string takes = "--smart takes the conditions as JSON or search-query:, got: ";
  // The marker may have blanks around it (spaces before, a tab after), but its case must match and
  // nothing may follow the colon: "search-query:rain" is refused, not read as a search for rain.
  // The two window names get a shorter message of their own. Text that parses as conditions is
  // accepted with the marker flag off.
  const Case cases[] = {
      {"search-query:", true, ""},
      {"  search-query:\t", true, ""},
      {"SEARCH-QUERY:", false, takes + "SEARCH-QUERY:"},
      {"search-query:rain", false, takes + "search-query:rain"},
      {"@Search", false, "--smart does not take @Search"},
      {"Search-Query", false, "--smart does not take Search-Query"},
      {"", false, takes},
      {"{\"q\":\"rain\"}", false, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_smart_value(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << c.value << ": " << parsed.error().message;
      // Acceptance alone does not tell the two accepted forms apart. The flag does: true for the
      // marker, false for JSON.
      EXPECT_EQ(parsed->last_search, c.marker) << c.value;
    } else {
      ASSERT_FALSE(parsed) << c.value;
      EXPECT_EQ(parsed.error().code, "badArgs");
      EXPECT_EQ(parsed.error().message, c.error);
    }
  }
  // --select takes conditions written the same way, so the message for broken JSON has to name the
  // option that was typed and must not mention the other one.
  auto broken = parse_smart_value("{\"q\":");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("--smart"), std::string::npos) << broken.error().message;
  EXPECT_EQ(broken.error().message.find("--select"), std::string::npos) << broken.error().message;
}

TEST(SmartValue, SideOptionsAndConflicts) {
  // A field named twice counts once, at its first place: name, title, name gives name, title.
  auto fields = smart_side_options(OptionMap{{"q-fields", {"name", "title", "name"}}});
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (std::vector<std::string>{"name", "title"}));
  // Field names are matched by exact case, so "Name" is refused and the message lists the accepted
  // spellings.
  EXPECT_EQ(smart_side_options(OptionMap{{"q-fields", {"Name"}}}).error().message,
            "--q-fields expects one of name | dir | title | producer | description | genre | ucs, got: Name");
  // Giving --sort at all is the error. It gets its own message, which says why, and not a
  // complaint about its value.
  EXPECT_EQ(smart_side_options(OptionMap{{"sort", {""}}}).error().message,
            "--sort does not go with --smart: the app's smart collection editor has no order setting");

  // Both a sound reference and --in are given here, and the reference is the one reported.
  auto refs = smart_conflict_check({"/x/a.wav"}, OptionMap{{"in", {"library:A"}}});
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->message, "with --smart, write the conditions inside the --smart JSON, not as sound references");
  // Two options conflict, and --where is named although --take stands first both in the map's
  // literal and in the alphabet. The check follows an order of its own, so reordering it changes
  // which message a user sees.
  EXPECT_EQ(smart_conflict_check({}, OptionMap{{"take", {"5"}}, {"where", {"x"}}})->message,
            "--smart cannot be combined with --where");
  EXPECT_EQ(smart_conflict_check({}, OptionMap{{"take", {"5"}}})->message, "--smart cannot be combined with --take");
  // An empty result means no conflict. --q-fields and --name must stay usable beside --smart.
  EXPECT_FALSE(smart_conflict_check({}, OptionMap{{"q-fields", {"name"}}, {"name", {"x"}}}));
}

TEST(SmartConditions, WhereLeavesAsTheRuleEditorHoldsThem) {
  // One --where text with either the rule it becomes or the reason it is refused. The reason
  // decides which branch of the loop checks the row.
  struct Case {
    std::string where;
    std::string condition;  // JSON, or empty when refused
    std::string reason;
  };
  const std::string ops = "the app's rule editor does not offer this operator for ";
  // Values are turned into the editor's units and spellings: length<=2.5 is stored as 2500 ms, AIF
  // as aiff. A single format still becomes a list, with = giving "in" and != giving "notIn", while
  // loop!=yes flips its value and stays "eq" false. Bounds are checked per field: rating=6 and
  // bit_depth=4 are refused, but size_bytes=-5 passes. now-7d stays a relative 7 days instead of
  // becoming a fixed time, and now-0d is refused.
  const Case cases[] = {
      {"format=AIF", R"({"field":"fileType","operator":"in","value":{"type":"stringList","value":["aiff"]}})", ""},
      {"format in wav,MP3", R"({"field":"fileType","operator":"in","value":{"type":"stringList","value":["wav","mp3"]}})", ""},
      {"format!=ogg", R"({"field":"fileType","operator":"notIn","value":{"type":"stringList","value":["ogg"]}})", ""},
      {"format in wav,xyz", "", "unknown format (formats: wav aiff mp3 flac aac ogg m4a)"},
      {"format~wav", "", ops + "format (it offers = != in)"},
      {"loop!=yes", R"({"field":"hasLoop","operator":"eq","value":{"type":"boolean","value":false}})", ""},
      {"loop=maybe", "", "loop takes true or false"},
      {"loop<true", "", ops + "loop (it offers = !=)"},
      {"rating in 0,5", R"({"field":"rating","operator":"in","value":{"type":"numberList","value":[0,5]}})", ""},
      {"rating=6", "", "the app's rule editor takes rating from 0 to 5"},
      {"bit_depth=4", "", "the app's rule editor takes bit_depth from 8 to 64"},
      {"length in 1,2", "", ops + "length (it offers = != < <= > >=)"},
      {"length<=2.5", R"({"field":"duration","operator":"lte","value":{"type":"number","value":2500}})", ""},
      {"length=abc", "", "--where length: not a valid value: abc"},
      {"size_bytes=+5", R"({"field":"size","operator":"eq","value":{"type":"number","value":5}})", ""},
      {"size_bytes=-5", R"({"field":"size","operator":"eq","value":{"type":"number","value":-5}})", ""},
      {"channels~2", "", ops + "channels (it offers = != < <= > >= in)"},
      {"modified_at>=now-7d", R"({"field":"modifiedAt","operator":"gte","value":{"type":"relativeDays","value":7}})", ""},
      {"modified_at=2026-01-31", "", ops + "modified_at (it offers < <= > >=)"},
      {"modified_at>now-0d", "", "--where modified_at: not a valid value: now-0d"},
      {"bit_rate>1", "", "bit_rate is not a rule of the app's smart collection editor (rules: sample_rate, bit_depth, "
                         "channels, rating, length, size_bytes, modified_at, scanned_at, format, loop (and "
                         "{\"untagged\":true} / {\"untagged\":\"ucs\"}))"},
      {"nosuch=1", "", "unknown field nosuch"},
  };
  for (const auto& c : cases) {
    // The text goes in through a JSON object and dump(), which takes care of any escaping, so a
    // row can hold the condition just as a user would write it.
    auto leaf = expr(SortedJson{{"where", c.where}}.dump());
    auto out = leaf_to_condition(leaf, 0);
    // out.value has two shapes. Without a problem it is the rule itself; with one it is an object
    // holding "condition" and "reason". Code that reads it must look at the problem flag first.
    if (c.reason.empty()) {
      EXPECT_FALSE(out.problem) << c.where << ": " << out.value.dump();
      EXPECT_EQ(out.value, j(c.condition)) << c.where;
    } else {
      ASSERT_TRUE(out.problem) << c.where << ": " << out.value.dump();
      EXPECT_EQ(out.value["reason"], c.reason) << c.where;
      // The refused condition is handed back in the words it was given in (loop<true, not
      // hasLoop), so users can find it in their own JSON.
      EXPECT_EQ(out.value["condition"], (SortedJson{{"where", c.where}})) << c.where;
    }
  }
  // title can be searched as text but is no rule of the editor, so it is refused as a condition.
  auto title = leaf_to_condition(expr(R"({"where":"title=rain"})"), 0);
  EXPECT_TRUE(title.problem);
  // The "ucs" form carries a string list naming what is missing.
  EXPECT_EQ(leaf_to_condition(expr(R"({"untagged":"ucs"})"), 0).value,
            j(R"({"field":"untagged","operator":"eq","value":{"type":"stringList","value":["ucs"]}})"));
}

TEST(SmartConditions, GroupsMergeIntoOneRangeOrExclusion) {
  // The wheres are the members of one "all" group. The condition column has three meanings: a
  // rule, "-" for a group that is not merged, and empty for a group that is refused.
  struct Case {
    std::vector<std::string> wheres;
    std::string condition;  // JSON; "-" not applicable; empty when refused
    std::string reason;
  };
  // The order of the two bounds does not matter, and length_s merges with length because both are
  // the duration field. Each bound is checked on its own too, so bit_depth<=128 refuses the pair
  // although 8 is fine. Exclusions of one field are collected into a single notIn list, even when
  // there is one member. Different fields, a lone "in", two relative dates and size_bytes
  // exclusions are left unmerged.
  const Case cases[] = {
      {{"length>=1", "length_s<=3"}, R"({"field":"duration","operator":"between","value":{"type":"numberRange","min":1000,"max":3000}})", ""},
      {{"length<=3", "length>=1"}, R"({"field":"duration","operator":"between","value":{"type":"numberRange","min":1000,"max":3000}})", ""},
      {{"length>=5", "length<=1"}, "", "the range is reversed (the >= value is larger than the <= value)"},
      {{"bit_depth>=8", "bit_depth<=128"}, "", "the app's rule editor takes bit_depth from 8 to 64"},
      {{"sample_rate!=44100", "sample_rate!=48000"}, R"({"field":"sampleRate","operator":"notIn","value":{"type":"numberList","value":[44100,48000]}})", ""},
      {{"sample_rate!=48000"}, R"({"field":"sampleRate","operator":"notIn","value":{"type":"numberList","value":[48000]}})", ""},
      {{"format!=wav", "format!=AIF"}, R"({"field":"fileType","operator":"notIn","value":{"type":"stringList","value":["wav","aiff"]}})", ""},
      {{"format>=wav", "format<=mp3"}, "", "format has no range in the app's rule editor"},
      {{"length>=x", "length<=3"}, "", "not a valid value"},
      {{"length>=1", "rating<=3"}, "-", ""},
      {{"rating in 1,2"}, "-", ""},
      {{"modified_at>=now-30d", "modified_at<=now-7d"}, "-", ""},
      {{"size_bytes!=1", "size_bytes!=2"}, "-", ""},
  };
  for (const auto& c : cases) {
    std::vector<queries::SelectExpr> members;
    SortedJson group = SortedJson::array();
    for (const auto& w : c.wheres) {
      members.push_back(expr(SortedJson{{"where", w}}.dump()));
      group.push_back(SortedJson{{"where", w}});
    }
    auto merged = merge_where_group(members, 0);
    const std::string label = group.dump();
    // No result is not a refusal. It tells the caller to convert the members one by one, as the
    // relative dates in SavesTheEditorsShape show: they end up as two conditions.
    if (c.condition == "-") {
      EXPECT_FALSE(merged) << label;
      // There is no merged value to look at, so the checks below would read an empty result.
      continue;
    }
    ASSERT_TRUE(merged) << label;
    if (c.reason.empty()) {
      EXPECT_FALSE(merged->problem) << label << ": " << merged->value.dump();
      EXPECT_EQ(merged->value, j(c.condition)) << label;
    } else {
      ASSERT_TRUE(merged->problem) << label;
      EXPECT_EQ(merged->value["reason"], c.reason) << label;
      // A refused pair is reported as the whole group with its members in the given order, because
      // the fault can lie in the combination: length>=5 and length<=1 are both valid alone.
      EXPECT_EQ(merged->value["condition"], (SortedJson{{"all", group}})) << label;
    }
  }
}

TEST(SmartConditions, DatesAloneCoverTheWholeLocalDayAlsoOnAClockChange) {
  // A date without a time means a day in the local zone, so the zone is pinned; otherwise the
  // milliseconds below would depend on the machine.
  testing::ZoneScope zone("Europe/Berlin");
  struct Case {
    std::string where;
    std::int64_t ms;
  };
  // Berlin is one hour ahead of UTC in January, so 31 January starts at 23:00 UTC on the 30th,
  // which is 1769814000000. "<" and ">=" compare with that start, while "<=" and ">" compare with
  // the day's last millisecond, 86399999 later. Mixing them up would drop or add a whole day. A
  // value with its own time and zone is used exactly as written.
  const Case cases[] = {
      {"modified_at<2026-01-31", 1769814000000},
      {"modified_at>=2026-01-31", 1769814000000},
      {"modified_at<=2026-01-31", 1769814000000 + 86399999},
      {"modified_at>2026-01-31", 1769814000000 + 86399999},
      {"modified_at<=2026-01-31T12:00:00Z", 1769860800000},
      // 23 hours long: the day ends an hour before midnight plus 24 hours.
      {"modified_at<=2026-03-29", 1774821599999},
  };
  for (const auto& c : cases) {
    auto out = leaf_to_condition(expr(SortedJson{{"where", c.where}}.dump()), 0);
    ASSERT_FALSE(out.problem) << c.where << ": " << out.value.dump();
    EXPECT_EQ(out.value["value"]["value"], c.ms) << c.where;
  }
  // Absolute dates do merge, unlike relative ones, and into a dateRange, not a numberRange. The
  // minimum is the first millisecond of 1 January and the maximum the last one of 31 January, so
  // both end days are included.
  auto range = merge_where_group({expr(R"({"where":"modified_at>=2026-01-01"})"), expr(R"({"where":"modified_at<=2026-01-31"})")}, 0);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->value["value"], j(R"({"type":"dateRange","min":1767222000000,"max":1769900399999})"));
}

TEST(SmartConditions, SelectJsonWritesRulesBack) {
  // The quotes inside the text must survive: without them the comma in "a,b" would split one value
  // into two.
  EXPECT_EQ(select_to_json(expr(R"({"where":"name in \"a,b\",c"})")), j(R"({"where":"name in \"a,b\",c"})"));
  EXPECT_EQ(select_to_json(expr(R"({"in":["library:#12","dir:/sfx/rain","home:"]})")),
            j(R"({"in":["library:#12","dir:/sfx/rain","home:"]})"));
  // The single-tag form comes back in the general form, a list with mode "all". Problem reports
  // use this writing, so they can look different from what was typed.
  EXPECT_EQ(select_to_json(expr(R"({"tag":"A"})")), j(R"({"tags":["A"],"mode":"all"})"));
  // A result reference stays a plain string, while the scopes above stay a list.
  EXPECT_EQ(select_to_json(expr(R"({"in":"result:abc"})")), j(R"({"in":"result:abc"})"));
}

// Converts whole rule sets against a real database and tag tree, so names, sets and tags are
// resolved to ids. The tests rely on the ids given here and on the libraries Lib1 and Lib2 of the
// base fixture.
class SmartRules : public mut::testing::MutationTest {
 protected:
  // The base class has to set up first: the rows and tags below go into its database and index.
  // The context then receives pointers to those two, so it is usable only while the fixture lives.
  void SetUp() override {
    MutationTest::SetUp();
    // The ids are set by hand so that tests can expect them, such as 3 for A/A1. A node without a
    // parent is a top tag.
    auto node = [](std::uint32_t id, const char* name, const char* path, std::optional<std::uint32_t> parent) {
      search_index::TagNode n;
      n.id = id;
      n.name = name;
      n.path = path;
      n.parent_id = parent;
      return n;
    };
    ASSERT_TRUE(search_index::edit_tag_tree(index, [&](search_index::TagIndex& tags) {
      tags.insert_tag(node(1, "A", "A", std::nullopt));
      tags.insert_tag(node(2, "B", "B", std::nullopt));
      tags.insert_tag(node(3, "A1", "A/A1", 1u));
    }));
    core_exec(db(), "INSERT INTO library_sets (id, uuid, name, name_key, sort_order, created_at) VALUES (1, 'set1', 'Main', 'main', 0, 0)");
    // Library 2 is put in before library 1. The test that expects library:#1, library:#2 for this
    // set therefore also shows that members do not come back in insertion order.
    core_exec(db(), "INSERT INTO library_set_members (set_id, library_id) VALUES (1, 2), (1, 1)");
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'Ep', NULL, 0, 0)");
    context.db = &db();
    context.index = &index;
  }

  // Returns the result unopened so that tests can look at the error. Without saved rules the call
  // stands for creating a collection; with them, for updating one.
  Result<SmartRulesText, CmdError> convert(const std::string& rules, const std::vector<std::string>& q_fields = {},
                                           const std::optional<std::string>& saved = std::nullopt) {
    SmartRulesInput input;
    input.rules = expr(rules);
    return smart_query_from_rules(context, input, q_fields, saved);
  }
  // For rules that are expected to convert. A refusal throws with its message, and the query comes
  // back parsed so that single keys can be checked.
  SortedJson rule_of(const std::string& rules, const std::vector<std::string>& q_fields = {},
                     const std::optional<std::string>& saved = std::nullopt) {
    auto out = convert(rules, q_fields, saved);
    if (!out) throw std::runtime_error(out.error().message);
    return j(out->query);
  }

  // gtest builds a new fixture for each test, so a test may change the home, the search fields or
  // the last search here without affecting the next one.
  SmartRulesContext context;
};

TEST_F(SmartRules, EveryRuleTheEditorCannotHoldIsListedAndNothingIsSaved) {
  const std::string n1 = "the app's rule editor has no exclusion (--not / --not-tag / {\"not\":\u2026})";
  const std::string n2 = "a smart collection searches libraries; a collection, collection folder or scratch: cannot be "
                         "its range (as in the app's range picker)";
  const std::string n3 = "a smart collection has one range, and the ranges in it are joined with OR (as the app's range "
                         "picker); two ranges that must both match (AND) cannot be saved";
  const std::string n4 = "a smart collection keeps rules, not a list of sounds (sound references, selection:, checked: "
                         "and result: are sets of sounds at this moment)";
  const std::string n5 = "a smart collection has one search text; put both words in one {\"q\":\u2026} (space = AND)";
  const std::string n6 = "a smart collection has one tag choice; put the tags in one {\"tags\":[\u2026],\"mode\":\u2026}";
  const std::string n7 = "similarity cannot be saved as a rule (as in the app: a similar search cannot be saved as a "
                         "smart collection)";
  const std::string n8 = "the rules of a smart collection are joined all with AND or all with OR, not both";
  const std::string n9 = "OR in a smart collection joins only --where rules (and --untagged); search text, ranges and "
                         "tags cannot be inside {\"any\":\u2026}";
  // The problems are listed in the order the conversion must report them.
  struct Case {
    std::string rules;
    std::vector<std::pair<std::string, std::string>> problems;  // condition JSON, reason
  };
  // Only the offending part is listed where it can be singled out: library:Lib1 passes while the
  // collection and the scratch range are reported separately. Of two search texts, ranges or tag
  // choices the first is kept and the second reported. When AND and OR meet in one group, the
  // whole group is reported, but a second "any" is reported alone. Conditions appear in normal
  // form, so not_tag shows as a "not" around tags, and not_similar_to shows its strength. The last
  // row proves that the conversion goes on after the first problem.
  const Case cases[] = {
      {R"({"not":{"q":"x"}})", {{R"({"not":{"q":"x"}})", n1}}},
      {R"({"not_tag":"A"})", {{R"({"not":{"tags":["A"],"mode":"any"}})", n1}}},
      {R"({"in":["collection:Coll","library:Lib1","scratch:"]})",
       {{R"({"in":["collection:Coll"]})", n2}, {R"({"in":["scratch:"]})", n2}}},
      {R"({"all":[{"in":["library:Lib1"]},{"in":["library:Lib2"]}]})", {{R"({"in":["library:Lib2"]})", n3}}},
      {R"({"ref":["/sfx/a.wav"]})", {{R"({"ref":["/sfx/a.wav"]})", n4}}},
      {R"({"in":"result:abc"})", {{R"({"in":"result:abc"})", n4}}},
      {R"({"all":[{"q":"rain"},{"q":"wind"}]})", {{R"({"q":"wind"})", n5}}},
      {R"({"all":[{"tag":"A"},{"tags":["B"],"mode":"any"}]})", {{R"({"tags":["B"],"mode":"any"})", n6}}},
      {R"({"not_similar_to":["/sfx/a.wav"]})", {{R"({"not_similar_to":["/sfx/a.wav"],"strength":"high"})", n7}}},
      {R"({"all":[{"any":[{"where":"rating=1"}]},{"where":"rating=2"}]})",
       {{R"({"all":[{"any":[{"where":"rating=1"}]},{"where":"rating=2"}]})", n8}}},
      {R"({"all":[{"any":[{"where":"rating=1"}]},{"any":[{"where":"rating=2"}]}]})", {{R"({"any":[{"where":"rating=2"}]})", n8}}},
      {R"({"any":[{"q":"rain"},{"where":"rating=1"},{"all":[{"where":"rating=1"},{"q":"x"}]}]})",
       {{R"({"q":"rain"})", n9}, {R"({"all":[{"where":"rating=1"},{"q":"x"}]})", n9}}},
      {R"({"all":[{"not":{"q":"x"}},{"where":"rating=9"},{"not_similar_to":["/a.wav"]}]})",
       {{R"({"not":{"q":"x"}})", n1},
        {R"({"where":"rating=9"})", "the app's rule editor takes rating from 0 to 5"},
        {R"({"not_similar_to":["/a.wav"],"strength":"high"})", n7}}},
  };
  // One snapshot spans the whole loop, so a write by any of the refused conversions would show in
  // the comparison after it.
  const std::string before = dump();
  for (const auto& c : cases) {
    auto out = convert(c.rules);
    ASSERT_FALSE(out) << c.rules;
    EXPECT_EQ(out.error().code, "notSavable") << c.rules;
    SortedJson expected = SortedJson::array();
    // The whole array is compared, so a missing, extra or reordered problem fails the row, not
    // just a wrong reason.
    for (const auto& [condition, reason] : c.problems) expected.push_back(SortedJson{{"condition", j(condition)}, {"reason", reason}});
    ASSERT_TRUE(out.error().details) << c.rules;
    EXPECT_EQ((*out.error().details)["not_savable"], expected) << c.rules;
    // The count is the number of problems, not of conditions typed: one "in" holding a collection
    // and scratch: counts as 2. The singular has its own wording.
    EXPECT_EQ(out.error().message, c.problems.size() == 1
                                       ? std::string("1 condition cannot be saved as a smart collection rule, so nothing was saved")
                                       : std::to_string(c.problems.size()) +
                                             " conditions cannot be saved as smart collection rules, so nothing was saved")
        << c.rules;
  }
  EXPECT_EQ(dump(), before);
  // A --where field the query language does not know fails as --where does, even inside "not".
  auto unknown = convert(R"({"not":{"where":"nosuch=1"}})");
  // The unknown field wins over the refusal of "not": the code is fieldNotAllowed, not notSavable.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, "fieldNotAllowed");
}

TEST_F(SmartRules, SavesTheEditorsShape) {
  // With neither --q-fields nor saved rules, the search fields are taken from the context, which
  // is why folderPath is true in the text expected below.
  context.search_fields.folder_path = true;
  // The inner "all" is merged into one between rule, while rating stays a condition of its own
  // beside it.
  auto saved = convert(R"({"all":[{"where":"rating>=3"},{"all":[{"where":"length>=1"},{"where":"length<=3"}]}]})");
  ASSERT_TRUE(saved) << saved.error().message;
  // Compared as text, not as parsed JSON, so this also pins the key order and spacing of what is
  // stored. Rules without a search text are saved with "*" as the query.
  EXPECT_EQ(saved->query,
            R"({"conditions":[{"field":"rating","operator":"gte","value":{"type":"number","value":3}},)"
            R"({"field":"duration","operator":"between","value":{"max":3000,"min":1000,"type":"numberRange"}}],)"
            R"("matchMode":"all","query":"*","searchFields":{"artist":true,"description":true,"fileName":true,)"
            R"("folderPath":true,"genre":true,"title":true,"ucs":true},"version":2})");
  EXPECT_EQ(saved->fixed, SortedJson::array());

  // Lib2 comes first and the set then brings libraries 1 and 2, of which 2 is already there, so
  // the result is [2,1].
  auto words = rule_of(R"({"all":[{"q":"rain  wind"},{"tag":"A/A1"},{"in":["library:Lib2","library-set:Main"]}]})",
                       {"title"});
  // The two spaces between the words are kept as typed.
  EXPECT_EQ(words["query"], "rain  wind");
  EXPECT_EQ(words["tagIds"], j("[3]"));
  EXPECT_EQ(words["tagMode"], "AND");
  EXPECT_EQ(words["libraryIds"], j("[2,1]")) << "a library named twice stands once, at its first place";
  // The given fields replace the context's and are not added to them: folderPath is false here
  // although the context has it on.
  EXPECT_EQ(words["searchFields"], j(R"({"artist":false,"description":false,"fileName":false,"folderPath":false,"genre":false,"title":true,"ucs":false})"));
  // A rule holds library ids, not sets, so a set is replaced by its present members. The "fixed"
  // list reports that replacement to the user.
  auto fixed = convert(R"({"in":["library-set:Main"]})");
  EXPECT_EQ(fixed->fixed, j(R"([{"ref":"library-set:Main","saved_as":["library:#1","library:#2"]}])"));

  core_exec(db(), "INSERT INTO library_sets (id, uuid, name, name_key, sort_order, created_at) VALUES (2, 'set2', 'Empty', 'empty', 1, 0)");
  // An empty list and a missing key mean opposite things: the empty set must write [], because
  // leaving libraryIds out would widen the search to every library.
  EXPECT_EQ(rule_of(R"({"in":["library-set:Empty"]})")["libraryIds"], SortedJson::array()) << "a range of nothing matches nothing";
  EXPECT_EQ(rule_of(R"({"tags":["A","B"],"mode":"any"})")["tagMode"], "OR");
  // The OR joins just the conditions inside "any". The search text and the library stand outside
  // it and still narrow the result, which is why they are allowed here but refused inside "any".
  auto any = rule_of(R"({"all":[{"q":"rain"},{"in":["library:Lib1"]},{"any":[{"where":"rating=1"},{"untagged":true}]}]})");
  EXPECT_EQ(any["matchMode"], "any");
  EXPECT_EQ(any["conditions"].size(), 2u);
  // Two relative dates cannot be merged into a range, so both are written as separate conditions
  // joined by AND, even from a nested group.
  auto relative = rule_of(R"({"all":[{"all":[{"where":"modified_at>=now-30d"},{"where":"modified_at<=now-7d"}]}]})");
  EXPECT_EQ(relative["conditions"][0]["value"], j(R"({"type":"relativeDays","value":30})"));
  EXPECT_EQ(relative["conditions"][1]["value"], j(R"({"type":"relativeDays","value":7})"));

  // home: with neither library nor folder stands for every library: no scope at all.
  auto home = rule_of(R"({"in":["home:","library:Lib1"]})");
  // home: without a place already covers everything, so library:Lib1 beside it adds nothing and no
  // range is written.
  EXPECT_FALSE(home.contains("libraryIds"));
  EXPECT_FALSE(home.contains("scopeDirIds"));
  // Once a home library is set, the same reference narrows to that library.
  context.home.library_id = 2;
  EXPECT_EQ(rule_of(R"({"in":["home:"]})")["libraryIds"], j("[2]"));
  // A home that points at a library no longer in the database is an error. Falling back to all
  // libraries would silently save a wider rule.
  context.home.library_id = 99;
  EXPECT_EQ(convert(R"({"in":["home:"]})").error().message, "home: the home set in the app no longer exists");

  auto missing_tag = convert(R"({"tag":"Nope"})");
  EXPECT_EQ(missing_tag.error().code, "notFound");
  auto outside = convert(R"({"in":["dir:/nowhere/x"]})");
  EXPECT_EQ(outside.error().message, "no library folder at: /nowhere/x");
}

// A tag is written in --smart as --select writes it: its path, tag:<path> or
// tag:#<id> all name the same tag.
TEST_F(SmartRules, TagsAreReadAsEveryTagConditionReadsThem) {
  for (const char* rules : {R"({"tags":["A/A1"]})", R"({"tags":["tag:A/A1"]})", R"({"tag":"tag:#3"})"}) {
    SCOPED_TRACE(rules);
    auto saved = convert(rules);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(j(saved->query)["tagIds"], j("[3]"));
  }
  // The message gives the path without the "tag:" prefix.
  EXPECT_EQ(convert(R"({"tags":["tag:Nope"]})").error().message, "no tag at: Nope");
}

TEST_F(SmartRules, AnUpdateKeepsWhatTheCommandLineCannotSay) {
  // The saved rules mix what conditions can express, formats, with what they cannot: the bit depth
  // "32f", the sort order and the search fields.
  const std::string saved =
      R"({"formatFilters":{"bitDepths":["32f"],"formats":[0]},"matchMode":"all","query":"old",)"
      R"("searchFields":{"artist":false,"description":false,"fileName":true,"folderPath":false,"genre":false,"title":false,"ucs":false},)"
      R"("sort":{"direction":"desc","key":"duration"},"version":2})";
  auto kept = rule_of(R"({"q":"new"})", {}, saved);
  EXPECT_EQ(kept["searchFields"], j(saved)["searchFields"]);
  EXPECT_EQ(kept["sort"], j(saved)["sort"]);
  // The new conditions replace the old ones, so the formats filter goes, since it could have been
  // written as a condition. "32f" has no condition to stand for it, and dropping it would lose a
  // setting without a word.
  EXPECT_EQ(kept["formatFilters"], j(R"({"bitDepths":["32f"]})")) << "only what no condition expresses";
  // Fields named on the command line win over the saved ones.
  EXPECT_EQ(rule_of(R"({"q":"new"})", {"title"}, saved)["searchFields"]["title"], true);
  // Saved rules that are not a JSON object, such as plain text or an array, are treated as having
  // nothing to keep, and the update still succeeds. Even the search fields are left out, unlike on
  // create, where the context supplies them.
  for (const std::string broken : {"", "old", "[1]"}) {
    auto plain = rule_of(R"({"q":"new"})", {}, broken);
    EXPECT_FALSE(plain.contains("searchFields")) << broken;
    EXPECT_FALSE(plain.contains("sort")) << broken;
    EXPECT_FALSE(plain.contains("formatFilters")) << broken;
  }
  // The presence of saved rules marks this as an update, and the last search is refused there.
  SmartRulesInput last;
  last.last_search = true;
  auto refused = smart_query_from_rules(context, last, {}, saved);
  EXPECT_EQ(refused.error().message, "update collection --smart takes the conditions as JSON; search-query: is only for create collection");
}

TEST_F(SmartRules, TheLastSearchIsSavedAsTheWindowSavesIt) {
  SmartRulesInput last;
  last.last_search = true;
  // Sets the snapshot anew on each call, so no case sees the one before. Passing no saved rules
  // makes each call a create.
  auto from = [&](std::optional<std::string> snapshot, const std::vector<std::string>& q_fields = {}) {
    context.last_search = std::move(snapshot);
    return smart_query_from_rules(context, last, q_fields, std::nullopt);
  };
  // No snapshot at all is "not found", while one that cannot be parsed, further down, gets a
  // message of its own.
  EXPECT_EQ(from(std::nullopt).error().code, "notFound");
  EXPECT_EQ(from("{\"query\":\"rain\"}", {"name"}).error().message,
            "--smart search-query: saves the app's last search with its own search fields, so it does not take --q-fields");
  EXPECT_EQ(from("{nope").error().message, "the last search in the app could not be read");
  // The text is a space, a tab and an ideographic space (U+3000). All three count as blank, so
  // nothing is left to search for.
  EXPECT_EQ(from("{\"query\":\" \\t\u3000\"}").error().message,
            "the last search in the app has no search text, and the app's rule editor saves a smart collection only with one");
  // The older single libraryId becomes a one-element list and the search text is trimmed. Format
  // numbers 0 and 3 become wav and flac, and the buckets medium and short join into one range from
  // 1 to 9999 ms whatever their order. Without a stored tag mode the tags are joined with OR,
  // unlike tags given as conditions, which default to AND.
  auto saved = from(R"({"query":" rain ","libraryId":4,"tagIds":[1],"formatFilters":{"formats":[0,3],"lengthBuckets":["medium","short"]}})");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(j(saved->query),
            j(R"({"version":2,"query":"rain","libraryIds":[4],"tagIds":[1],"tagMode":"OR","matchMode":"all","conditions":[)"
              R"({"field":"fileType","operator":"in","value":{"type":"stringList","value":["wav","flac"]}},)"
              R"({"field":"duration","operator":"between","value":{"type":"numberRange","min":1,"max":9999}}]})"));
  // With "any", a format turned into a condition would be ORed with the rating and widen the
  // result, so the filter stays a filter and there is still one condition. An empty libraryIds in
  // a snapshot means no range and is left out.
  auto any = from(R"({"query":"rain","matchMode":"any","libraryIds":[],"formatFilters":{"formats":[0]},"conditions":[{"field":"rating","operator":"eq","value":{"type":"number","value":1}}]})");
  ASSERT_TRUE(any) << any.error().message;
  EXPECT_EQ(j(any->query)["formatFilters"], j(R"({"formats":[0]})"));
  EXPECT_EQ(j(any->query)["conditions"].size(), 1u);
  EXPECT_FALSE(j(any->query).contains("libraryIds"));
}

TEST(SmartFormatFilters, ConditionsAndWhatRemains) {
  // The conditions and the residual together must account for the whole filter: what is not turned
  // into a condition is kept as it was.
  struct Case {
    std::string filters;
    std::string conditions;
    std::string residual;  // empty: none
  };
  // Each filter is converted whole or not at all. One unknown format (9) or a number written as
  // 1.0 keeps the full list, since converting just the known part would change what matches.
  // Buckets need to be neighbours: long and veryLong give "from 10000 ms", but short and long
  // leave a gap that one range cannot express. sampleRateOther has no condition, so when true it
  // holds back the listed rates as well. Empty lists, null and false set no filter and vanish, and
  // a value that is not an object yields nothing.
  const Case cases[] = {
      {R"({"formats":[0,3]})", R"([{"field":"fileType","operator":"in","value":{"type":"stringList","value":["wav","flac"]}}])", ""},
      {R"({"formats":[0,9]})", "[]", R"({"formats":[0,9]})"},
      {R"({"formats":[1.0]})", "[]", R"({"formats":[1.0]})"},
      {R"({"lengthBuckets":["long","veryLong"]})", R"([{"field":"duration","operator":"gte","value":{"type":"number","value":10000}}])", ""},
      {R"({"lengthBuckets":["short","long"]})", "[]", R"({"lengthBuckets":["short","long"]})"},
      {R"({"lengthBuckets":["short","short"]})", "[]", R"({"lengthBuckets":["short","short"]})"},
      {R"({"lengthBuckets":["Short"]})", "[]", R"({"lengthBuckets":["Short"]})"},
      {R"({"sampleRateOther":true,"sampleRates":[44100]})", "[]", R"({"sampleRateOther":true,"sampleRates":[44100]})"},
      {R"({"sampleRateOther":false,"sampleRates":[44100]})", R"([{"field":"sampleRate","operator":"in","value":{"type":"numberList","value":[44100]}}])", ""},
      {R"({"bitDepths":["16","24"]})", R"([{"field":"bitDepth","operator":"in","value":{"type":"numberList","value":[16,24]}}])", ""},
      {R"({"bitDepths":["32f"]})", "[]", R"({"bitDepths":["32f"]})"},
      {R"({"hasLoop":null,"ratings":[4,5],"channels":[]})", R"([{"field":"rating","operator":"in","value":{"type":"numberList","value":[4,5]}}])", ""},
      {"[1]", "[]", ""},
  };
  for (const auto& c : cases) {
    auto out = rules_from_format_filters(j(c.filters));
    EXPECT_EQ(out.conditions, j(c.conditions)) << c.filters;
    // The other branch falls back to a null value when no residual came back, so that row fails
    // with a readable difference instead of reading an empty optional.
    if (c.residual.empty()) EXPECT_FALSE(out.residual) << c.filters;
    else EXPECT_EQ(out.residual.value_or(SortedJson()), j(c.residual)) << c.filters;
  }
}

}  // namespace
}  // namespace orvane::cli::tree

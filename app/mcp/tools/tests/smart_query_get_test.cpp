// orvane_smart_query_get: the disclosed structure of a saved rule, and the
// fixed unavailable answer for anything the disclosure does not know.
#include "tree_tools_fixture.h"

#include "domain_search_testing/db_index_feeder.h"

namespace orvane::mcp_tools::testing {
namespace {

using infra::database::testing::core_exec;

// Each test stores a rule as text in the database, has the trees numbered again and then asks the
// tool for the collection by that number. The rule therefore reaches the tool the way a saved one
// does, unread by any test code on its way in.
class SmartQueryGet : public TreeToolsTest {
 protected:
  // Smart collection 11 ("s11") of the catalogue seed gets `rule`; returns its number.
  std::string with_rule(const std::string& rule_sql) {
    // The argument is spliced in as an SQL expression, so callers pass the rule with its own
    // single quotes and the JSON inside must hold none.
    core_exec(db(), "UPDATE lists SET query = " + rule_sql + " WHERE id = 11");
    number_trees();
    return number_of("list#s11");
  }
  // The index travels as a JSON string, exactly as given: padding stays in it, and a bare number
  // has to be sent with call() instead, as Refusals does.
  ToolCall get(const std::string& index) {
    return call("orvane_smart_query_get", json::Json{{"index", index}}.dump());
  }
};

TEST_F(SmartQueryGet, DisclosesTheStructureNeverTheKeyword) {
  // The adjacent literals join into one JSON text. Its letter case and padding are mixed on
  // purpose ("AND", "DESC", " WAV ", "SHORT"), as the reply is expected in one plain lower-case
  // form.
  const std::string rule =
      R"({"version": 2, "query": "secret words", "matchMode": "any", "libraryIds": [1, 2], "scopeFolderIds": [4],)"
      R"( "tagIds": [1], "tagMode": "AND", "sort": {"key": "fileSize", "direction": "DESC"},)"
      R"( "searchFields": {"fileName": true, "folderPath": true, "title": false, "artist": true, "description": true, "genre": true, "ucs": false},)"
      R"( "formatFilters": {"formats": [0, 3], "channels": [2], "bitDepths": ["24", "32f"], "sampleRates": [48000],)"
      R"( "sampleRateOther": false, "ratings": [4, 5], "hasLoop": true, "lengthBuckets": ["SHORT"]},)"
      R"( "conditions": [{"field": "fileType", "operator": "in", "value": {"type": "stringList", "value": [" WAV "]}},)"
      R"( {"field": "duration", "operator": "between", "value": {"type": "numberRange", "min": -5, "max": 10}},)"
      R"( {"field": "modifiedAt", "operator": "gte", "value": {"type": "relativeDays", "value": 7}}]})";
  const std::string n = with_rule("'" + rule + "'");
  auto got = get(" " + n + " ");
  ASSERT_TRUE(got.ok) << got.text;
  // The whole reply text is searched, so the keyword may not turn up under any key.
  EXPECT_EQ(got.text.find("secret"), std::string::npos);
  const auto& r = got.reply;
  EXPECT_EQ(r["index"], n);
  EXPECT_EQ(r["status"], "ok");
  EXPECT_EQ(r["match_mode"], "any");
  // Formats are stored as codes and disclosed by name: 0 is "wav" and 3 is "flac".
  EXPECT_EQ(r["formats"], json::Json::parse(R"(["wav", "flac"])"));
  EXPECT_EQ(r["bit_depths"], json::Json::parse(R"(["24", "32f"])"));
  EXPECT_EQ(r["length_buckets"], json::Json::parse(R"(["short"])"));
  EXPECT_EQ(r["residual_format_filters_present"],
            true);  // "32f" and "SHORT" need a full replacement
  EXPECT_EQ(r["has_loop"], true);
  // Library ids and folder ids are counted together: 1 and 2 from libraryIds plus 4 from
  // scopeFolderIds make 3.
  EXPECT_EQ(r["library_scope_count"], 3);
  EXPECT_EQ(r["tag_scope_count"], 1);  // a user tag: counted, not named
  EXPECT_TRUE(r["ucs_tag_selection"].empty());
  EXPECT_EQ(r["tag_mode"], "and");
  EXPECT_EQ(r["sort"], json::Json::parse(R"({"key": "file_size", "direction": "desc"})"));
  EXPECT_EQ(r["search_fields"]["folder_path"], true);
  EXPECT_EQ(r["search_fields"]["title"], false);
  // Comparing the dumped text pins the key order as well as the values. " WAV " comes back trimmed
  // and in lower case, while the minimum of -5 is shown as stored.
  EXPECT_EQ(
      r["conditions"].dump(),
      R"([{"field":"fileType","operator":"in","value":{"type":"stringList","value":["wav"]}},)"
      R"({"field":"duration","operator":"between","value":{"type":"numberRange","min":-5,"max":10}},)"
      R"({"field":"modifiedAt","operator":"gte","value":{"type":"relativeDays","value":7}}])");
  // The activity entry keeps the index as it was sent, padding included, which gives the space
  // after "index=" and the two before "conditions"; the reply above has it trimmed.
  EXPECT_EQ(activity().back().detail, "index= " + n + "  conditions=3");
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  // The reply keeps its keys in the order they were added: sorted by name, "tag_mode" would come
  // after "status". A key added to the reply changes the 19.
  EXPECT_EQ(keys.front(), "index");
  EXPECT_EQ(keys.back(), "status");
  EXPECT_EQ(keys.size(), 19u);
}

TEST_F(SmartQueryGet, NamesOfficialUcsTagsOnceAndOnlyCountsTheOthers) {
  // UCS > air > BLOW and UCS > air are official; UCS > Mine is the user's,
  // Other > UCS > AIR is not at the top, the bare root names no category and
  // 999 is no tag at all.
  const std::tuple<int, const char*, const char*> made[] = {{101, "UCS", "NULL"},  {102, "air", "101"},
                                                            {103, "BLOW", "102"}, {104, "Mine", "101"},
                                                            {105, "Other", "NULL"}, {106, "UCS", "105"},
                                                            {107, "AIR", "106"}};
  // Parents stand before their children in the list, so each parent exists when a tag names it.
  for (const auto& [id, name, parent] : made) add_tag(id, name, parent);
  // The search index is fed again from the database once the tags are in and replaces the
  // fixture's, so that it knows the tags the rule names.
  auto fresh = domain::search::testing::DbIndexFeeder(db()).build();
  ASSERT_TRUE(search_index::replace_with(index, std::move(*fresh)));
  const std::string n =
      with_rule(R"('{"version": 2, "query": "", "tagIds": [103, 102, 103, 104, 107, 101, 999]}')");
  auto got = get(n);
  ASSERT_TRUE(got.ok) << got.text;
  // 999 names no tag, so the rule refers to something gone: it is still
  // disclosed, for its repair.
  EXPECT_EQ(got.reply["status"], "references_missing");
  // The order is that of the rule, with the second 103 dropped. 102 is a category by itself, hence
  // the null sub-category, and "air" is shown as "AIR".
  EXPECT_EQ(got.reply["ucs_tag_selection"].dump(),
            R"([{"category":"AIR","sub_category":"BLOW"},{"category":"AIR","sub_category":null}])");
  // Of the six different ids, 103 and 102 are named above; 104, 107, 101 and 999 are left to be
  // counted.
  EXPECT_EQ(got.reply["tag_scope_count"], 4);
}

// A stored UCS value in any letter case is shown as the catalogue writes it,
// letter case beyond A-Z included: the Kelvin sign lower-cases to "k".
TEST_F(SmartQueryGet, UcsValuesInAnyLetterCaseAreShownAsTheCatalogueWritesThem) {
  const std::string n = with_rule(
      R"('{"version": 2, "query": "", "conditions": [{"field": "ucsCategory", "operator": "in", "value": )"
      R"({"type": "stringList", "value": ["Roc\u212As", " roc\u212As - frICTION ", "air"]}}]}')");
  auto got = get(n);
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.reply["status"], "ok") << got.text;
  EXPECT_EQ(got.reply["conditions"].dump(),
            R"([{"field":"ucsCategory","operator":"in","value":{"type":"stringList","value":["ROCKS","ROCKS - FRICTION","AIR"]}}])");
}

TEST_F(SmartQueryGet, WhatCannotBeDisclosedIsTheUnavailableReply) {
  // Each rule has one part that cannot be read: the text itself, a word in the wrong letter case,
  // a value type that does not suit its field, or a format code without a name. "Or" fails
  // although the first test's "AND" is accepted.
  const char* rules[] = {
      "'not json'",
      R"('{"version": 2, "query": "", "matchMode": "ALL"}')",
      R"('{"version": 2, "query": "", "tagMode": "Or"}')",
      R"('{"version": 2, "query": "", "sort": {"key": "Filename", "direction": "asc"}}')",
      R"('{"version": 2, "query": "", "conditions": [{"field": "title", "operator": "eq", "value": {"type": "number", "value": 1}}]}')",
      R"('{"version": 2, "query": "", "conditions": [{"field": "duration", "operator": "in", "value": {"type": "stringList", "value": ["x"]}}]}')",
      R"('{"version": 2, "query": "", "formatFilters": {"formats": [7]}}')",
  };
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    const std::string n = with_rule(rule);
    auto got = get(n);
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.reply["status"], "evaluation_unavailable");
    // These values are the same for each rule, whichever part failed. Six of the seven have no
    // format filter at all and still report one, and file_name is false where a readable rule
    // defaults to true.
    EXPECT_EQ(got.reply["residual_format_filters_present"], true);
    EXPECT_EQ(got.reply["tag_mode"], "or");
    EXPECT_TRUE(got.reply["conditions"].empty());
    EXPECT_TRUE(got.reply["sort"].is_null());
    EXPECT_EQ(got.reply["search_fields"]["file_name"], false);
  }
}

TEST_F(SmartQueryGet, DefaultsOfARuleWithoutSortOrSearchFields) {
  const std::string n =
      with_rule(R"('{"version": 2, "query": "", "formatFilters": {"ratings": [3]}}')");
  auto got = get(n);
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.reply["status"], "ok");
  EXPECT_TRUE(got.reply["sort"].is_null());
  // Ratings can be expressed in full, so they leave no residue, unlike the "32f" and "SHORT" of
  // the first test.
  EXPECT_EQ(got.reply["residual_format_filters_present"], false);
  EXPECT_EQ(
      got.reply["search_fields"],
      json::Json::parse(
          R"({"file_name":true,"folder_path":false,"title":true,"artist":true,"description":true,"genre":true,"ucs":true})"));
}

TEST_F(SmartQueryGet, Refusals) {
  const std::string n = with_rule("'{}'");
  auto coll = get(number_of("list#c10"));
  EXPECT_EQ(coll.code, -32602);
  EXPECT_EQ(coll.text.rfind("collection-wrong-kind: ", 0), 0u);
  auto missing = get("999");
  EXPECT_EQ(missing.text.rfind("collection-index-not-found: ", 0), 0u);
  auto numeric = call("orvane_smart_query_get", R"({"index": 3})");
  EXPECT_EQ(numeric.text.rfind("failed to deserialize parameters: ", 0), 0u);
  // The count is taken after the refusals above, so the comparison at the end concerns the call
  // made with the index switched off and no other.
  const auto recorded = activity().size();
  op_index->enabled = false;
  auto off = get(n);
  EXPECT_EQ(off.text.rfind("op-index-disabled: ", 0), 0u);
  EXPECT_EQ(activity().size(), recorded);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

// orvane_search over a real catalogue: limits, filters, the summary, base
// handles, and handles across an index rebuild.
#include "search_harness.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

TEST_F(SearchToolsTest, CountsByQueryAndFilter) {
  // The ten kicks carry the ratings 0 to 4 twice each and the rain sounds are all rated 5, so
  // min_rating 3 keeps 4 kicks and ratings [0] keeps 2. The duration row meets kicks exactly at
  // both ends, 2997 ms and 4995 ms, and would lose them if either bound were exclusive.
  struct Case {
    const char* args;
    int total;
  } cases[] = {
      {R"({"queries":[]})", 0},                        // no condition at all: nothing, not everything
      {R"({"queries":["  ", ""]})", 0},
      {R"({"queries":["kick"]})", 10},
      {R"({"queries":["kick","rain"]})", 20},          // terms are alternatives
      {R"({"queries":[""],"formats":[".WAV"]})", 20},   // blank terms: filters alone
      {R"({"queries":[],"channels":[2]})", 10},
      {R"({"queries":[],"sample_rates":[48000]})", 10},
      {R"({"queries":[],"bit_depths":["24"]})", 10},
      {R"({"queries":["kick"],"min_rating":3})", 4},   // ratings 3,4,3,4
      {R"({"queries":["kick"],"min_rating":0})", 10},  // 0 is no rating filter
      {R"({"queries":["kick"],"ratings":[0]})", 2},    // exactly the unrated
      {R"({"queries":[],"ratings":[5]})", 10},
      {R"({"queries":["kick"],"min_duration_sec":2.997,"max_duration_sec":4.995})", 3},  // bounds inclusive
      {R"({"queries":["kick"],"min_duration_sec":-5})", 10},
      {R"({"queries":[],"max_duration_sec":5000000})", 20},
      {R"({"queries":[],"ucs_categories":["drums"]})", 3},  // category part, any case
      {R"({"queries":[],"ucs_categories":["DRUMS - kick"]})", 2},
      {R"({"queries":[],"ucs_categories":["RAIN"]})", 10},
      {R"({"queries":["kick"],"library_scope":"others"})", 0},  // no home: nothing lies outside it
      {R"({"queries":["kick"],"library_scope":"home"})", 10},   // no home: every library
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Json r = search(c.args);
    EXPECT_EQ(r["total_count"], c.total);
    // The catalogue has only twenty sounds, far below the limit of 5000, so no row may report a
    // cut result.
    EXPECT_EQ(r["capped"], false);
  }
}

// A bound in seconds is the whole millisecond a sound's length is held in,
// also where seconds times 1000 fall a hair short of it (2.01 s is 2010 ms,
// not 2009): a sound of 2.010 s is within max 2.01 and min 2.01.
TEST_F(SearchToolsTest, ASecondsBoundIsTheWholeMillisecondALengthIsHeldIn) {
  // Only this sound has "hit" in its name, so each total below is 1 or 0 and shows directly
  // whether the bound let it through.
  lib(1, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
         "duration_ms) VALUES (11, 'Hits/hit.wav', 'hit.wav', 'wav', 1, 1, 1, 2010)");
  rebuild_index();
  // The two 2.01 rows guard opposite errors: a maximum cut down to 2009 ms would lose the sound,
  // and a minimum pushed up to 2011 ms would lose it too. The rows at 2.009 and 2.011 show that
  // one millisecond to either side is already outside.
  struct Case {
    const char* args;
    int total;
  } cases[] = {
      {R"({"queries":["hit"],"max_duration_sec":2.01})", 1},
      {R"({"queries":["hit"],"min_duration_sec":2.01})", 1},
      {R"({"queries":["hit"],"max_duration_sec":2.009})", 0},
      {R"({"queries":["hit"],"min_duration_sec":2.011})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(search(c.args)["total_count"], c.total);
  }
}

TEST_F(SearchToolsTest, ArgumentRefusalsInTheirOrder) {
  // Some rows break two rules to fix which is reported: an empty ratings list beside min_rating
  // gets the message about the empty list, not the one about passing both. A handle that is no
  // UUID and a well-formed but unknown one have different messages. For tag_mode the input comes
  // back trimmed, " xor " as "xor".
  struct Case {
    const char* args;
    std::string message;
    std::optional<std::string> input;
  } cases[] = {
      {R"({})", "failed to deserialize parameters: missing field `queries`", {}},
      {R"({"queries":"kick"})", "failed to deserialize parameters: invalid type: string \"kick\", expected a sequence", {}},
      {R"({"queries":[],"min_rating":256})", "failed to deserialize parameters: invalid value: integer `256`, expected u8", {}},
      {R"({"queries":[],"ratings":[],"min_rating":3})",
       "ratings must contain one or more values in 0-5 (0 = unrated); omit it to skip rating filtering", {}},
      {R"({"queries":[],"ratings":[2],"min_rating":3})", "pass either ratings (exact set) or min_rating (at least), not both", {}},
      {R"({"queries":[],"ratings":[6]})", "ratings values must be in 0-5 (0 = unrated)", {}},
      {R"({"queries":[],"formats":["mp4"]})", "unsupported format (supported: wav, aiff, aif, mp3, flac, aac, ogg, m4a)", "mp4"},
      {R"({"queries":[],"tag_mode":" xor "})", "invalid tag_mode (use \"and\" or \"or\")", "xor"},
      {R"({"queries":[],"base_handle":"abc"})", "invalid handle format", "abc"},
      {R"({"queries":[],"base_handle":"00000000-0000-4000-8000-000000000000"})", "unknown or expired handle",
       "00000000-0000-4000-8000-000000000000"},
      {R"({"queries":["x"],"tag_ids":[12345]})",
       "no tag has the id 12345 now: it was deleted (orvane_tag_list_own lists the tags you created with their ids "
       "now)",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Answer a = call("orvane_search", c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, mcp::kInvalidParams);
    EXPECT_EQ(a.message, c.message);
    // Rows without an expected input leave the data of the reply unchecked; their message is still
    // compared in full.
    if (c.input) {
      EXPECT_EQ(a.data["input"], *c.input);
    }
  }
}

TEST_F(SearchToolsTest, ReplyShapeAndSummary) {
  Json r = search(R"({"queries":["kick","rain"]})");
  std::vector<std::string> keys;
  // Comparing the key list as a vector fixes the order of the fields as well as their names, and
  // fails if an extra field such as rules_reminder appears.
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"result_handle", "total_count", "capped", "revalidated", "summary"}));
  // 36 characters is the usual UUID text: 32 hex digits and 4 hyphens.
  EXPECT_EQ(r["result_handle"].get<std::string>().size(), 36u);
  const Json& s = r["summary"];
  // Kicks last 999 .. 9990 ms; rain 60000 ms (the last bucket starts there).
  std::vector<int> buckets;
  for (const auto& b : s["duration_histogram"]) buckets.push_back(b["count"].get<int>());
  // The 999 ms kick is alone in the first bucket because the second starts at 1000. Buckets
  // without sounds stay in the list with 0, so positions are fixed, and the counts add up to 20.
  EXPECT_EQ(buckets, (std::vector<int>{1, 2, 7, 0, 0, 10}));
  // The last bucket has no upper end, which is written as null and not as a large number.
  EXPECT_TRUE(s["duration_histogram"][5]["max_ms"].is_null());
  EXPECT_EQ(s["duration_histogram"][1]["min_ms"], 1000);
  std::vector<int> ratings;
  for (const auto& e : s["rating_distribution"]) ratings.push_back(e["count"].get<int>());
  // The position is the rating itself, with the unrated sounds first: two kicks at each of 0 to 4,
  // then the ten rain sounds at 5.
  EXPECT_EQ(ratings, (std::vector<int>{2, 2, 2, 2, 2, 10}));
  // A value with only blanks before the separator counts nowhere.
  EXPECT_EQ(s["top_ucs_categories"], Json::parse(R"([{"category":"RAIN","count":10},{"category":"DRUMS","count":3}])"));

  // A result without sounds still lists all six ratings, while the categories, which come from the
  // sounds found, shrink to an empty array.
  Json empty = search(R"({"queries":[]})");
  EXPECT_EQ(empty["summary"]["top_ucs_categories"], Json::array());
  EXPECT_EQ(empty["summary"]["rating_distribution"].size(), 6u);
}

TEST_F(SearchToolsTest, RulesReminderUntilTheRulesAreRead) {
  EXPECT_FALSE(search(R"({"queries":["kick"]})").contains("rules_reminder"));
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before the search that must notice it.
  std::ofstream(tmp.path() / "ai-rules.md") << "Prefer short sounds.";
  EXPECT_EQ(search(R"({"queries":["kick"]})")["rules_reminder"],
            "User rules exist. If not yet loaded this session, call orvane_rules_get.");
  // Reading the rules is what ends the reminder: the file is still there for the last search.
  ASSERT_TRUE(call("orvane_rules_get", "{}").ok);
  EXPECT_FALSE(search(R"({"queries":["kick"]})").contains("rules_reminder"));
}

TEST_F(SearchToolsTest, BaseHandleNarrowsAndAnEmptyBaseStaysEmpty) {
  std::string kicks = search(R"({"queries":["kick"]})")["result_handle"];
  // With no terms of its own the search only filters the base: of the ten kicks, two are rated 4
  // or higher.
  Json narrowed = search((R"({"queries":[],"min_rating":4,"base_handle":")" + kicks + "\"}").c_str());
  EXPECT_EQ(narrowed["total_count"], 2);
  // Narrowing a result that holds nothing never searches everything.
  std::string none = search(R"({"queries":["no such sound"]})")["result_handle"];
  EXPECT_EQ(search((R"({"queries":[],"base_handle":")" + none + "\"}").c_str())["total_count"], 0);
  // Ten rain sounds exist, so a total of 0 proves that the empty base was applied and not taken
  // for an absent one.
  EXPECT_EQ(search((R"({"queries":["rain"],"base_handle":")" + none + "\"}").c_str())["total_count"], 0);
  // The same handle written in capitals and in braces.
  std::string upper = kicks;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(search((R"({"queries":["kick"],"base_handle":"{)" + upper + "}\"}").c_str())["total_count"], 10);
}

TEST_F(SearchToolsTest, MoreThanFiveThousandMatchesAreCapped) {
  std::string sql = "BEGIN;";  // one commit, not one sync of the disk a row
  // The ids run from 100 to 5100, which keeps them clear of the low ids of the existing files and
  // gives 5001 matches, one more than the limit.
  for (int i = 100; i < 100 + 5001; ++i) {
    sql += "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
           "VALUES (" + std::to_string(i) + ", 'Big/tone " + std::to_string(i) + ".wav', 'tone " + std::to_string(i) +
           ".wav', 'wav', 1, 1, 1);";
  }
  lib(1, sql + "COMMIT;");
  rebuild_index();
  Json r = search(R"({"queries":["tone"]})");
  // Once capped, total_count is the limit and not the true number of matches; only the capped flag
  // tells the two apart.
  EXPECT_EQ(r["total_count"], 5000);
  EXPECT_EQ(r["capped"], true);
  // Removing one row leaves exactly 5000 matches. The total stays the same but capped turns false,
  // so the limit itself still counts as a complete result.
  lib(1, "DELETE FROM lib.files WHERE id = 100");
  rebuild_index();
  r = search(R"({"queries":["tone"]})");
  EXPECT_EQ(r["total_count"], 5000);
  EXPECT_EQ(r["capped"], false);
}

TEST_F(SearchToolsTest, AfterARebuildABaseHandleIsRunAgainUnderItsId) {
  std::string kicks = search(R"({"queries":["kick"],"min_rating":4})")["result_handle"];
  // Sound 1 was not among the two kicks rated 4 or higher, so this change must raise the total
  // from 2 to 3. The rebuild after it is what makes the handle out of date.
  lib(1, "UPDATE lib.files SET rating = 4 WHERE id = 1");
  rebuild_index();
  Json r = search((R"({"queries":[],"base_handle":")" + kicks + "\"}").c_str());
  EXPECT_EQ(r["revalidated"], true);
  EXPECT_EQ(r["total_count"], 3);  // the stored query saw the new rating
  // The first use stored the fresh result under the same handle, so with no further rebuild the
  // second use has nothing to run again.
  Json again = search((R"({"queries":[],"base_handle":")" + kicks + "\"}").c_str());
  EXPECT_EQ(again["revalidated"], false);
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

namespace orvane::mcp_tools::testing {
namespace {

TEST_F(SearchToolsTest, FacetsBreakAHandleDownWithinAScope) {
  std::string all = search(R"({"queries":["kick","rain"]})")["result_handle"];
  // The handle covers all twenty sounds and its index has not changed, hence revalidated is false
  // and each facet splits into 10 and 10.
  Answer a = call("orvane_get_facets", json::Json{{"handle", all}});
  ASSERT_TRUE(a.ok) << a.message;
  EXPECT_EQ(a.reply["revalidated"], false);
  EXPECT_EQ(a.reply["sample_rates"], json::Json::parse(R"([{"value":44100,"count":10},{"value":48000,"count":10}])"));
  EXPECT_EQ(a.reply["channels"], json::Json::parse(R"([{"value":1,"count":10},{"value":2,"count":10}])"));
  EXPECT_EQ(a.reply["length_buckets"][5]["count"], 10);
  EXPECT_EQ(a.reply["ucs_categories"][0]["category"], "RAIN");
  // The user's home is library 1: "others" keeps only the rain.
  registry->get<domain::search::McpHomeScopeState>()->set(std::nullopt, 1, std::nullopt);
  // The scope word is accepted in any case, here "Others". It narrows this one breakdown only; the
  // handle still holds both kinds of sound.
  Answer others = call("orvane_get_facets", json::Json{{"handle", all}, {"library_scope", "Others"}});
  ASSERT_TRUE(others.ok) << others.message;
  EXPECT_EQ(others.reply["channels"], json::Json::parse(R"([{"value":2,"count":10}])"));
  // The home set above also applies to searches: "home" now gives the ten kicks of library 1,
  // whereas without a home it stands for every library and would give 20.
  EXPECT_EQ(search(R"({"queries":["kick","rain"],"library_scope":"home"})")["total_count"], 10);
  Answer missing = call("orvane_get_facets", "{}");
  EXPECT_EQ(missing.message, "failed to deserialize parameters: missing field `handle`");
  // The handle is valid here, so the refusal comes from the scope word alone, and its message
  // lists the accepted values.
  Answer bad = call("orvane_get_facets", json::Json{{"handle", all}, {"library_scope", "mine"}});
  EXPECT_EQ(bad.message, "invalid library_scope (use \"all\", \"home\", or \"others\")");
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

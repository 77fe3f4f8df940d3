// get collections: order, paths, counts and their sentences over a real
// catalogue's collection tree.
#include <gtest/gtest.h>

#include "cli_tree/smart_rules.h"
#include "cli_verbs/collection_listing.h"
#include "query_fixture.h"

namespace orvane::cli_verbs {
namespace {

namespace q = cli::queries;
namespace dc = domain::collections;
using cli::SortedJson;

// Each test writes its folders and collections straight into the fixture's catalogue with SQL,
// then reads them back through the listing. Parents are passed as SQL text, so "NULL" means the
// top level and "1" means folder 1.
class CollectionListingTest : public q::testing::QueryFixture {
 protected:
  void folder(int id, const std::string& name, const std::string& parent, long long position) {
    // Foreign keys are switched off around the insert so that a folder can name a parent that does
    // not exist, or one that is added later. The orphan and cycle test depends on both.
    core("PRAGMA foreign_keys = OFF; INSERT INTO list_folders (id, name, parent_folder_id, sort_order, created_at) "
         "VALUES (" + std::to_string(id) + ", '" + name + "', " + parent + ", " + std::to_string(position) +
         ", 0); PRAGMA foreign_keys = ON");
  }
  void collection(int id, const std::string& name, const std::string& parent, long long position,
                  const std::string& kind = "collection") {
    // A smart collection gets an empty JSON object as its stored query; the other kinds get NULL.
    const std::string query = kind == "smart" ? "'{}'" : "NULL";
    core("INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, query, created_at, updated_at) "
         "VALUES (" + std::to_string(id) + ", 'u" + std::to_string(id) + "', '" + kind + "', '" + name + "', " +
         parent + ", " + std::to_string(position) + ", " + query + ", 0, 0)");
  }
  // The default is a set of counts that is present but empty. That differs from std::nullopt,
  // which stands for counts that are not ready and leads to another warning.
  std::vector<SortedJson> listed(bool nested, const std::optional<dc::TreeCounts>& counts = dc::TreeCounts{}) {
    auto records = collection_records(*db, nested, counts);
    EXPECT_TRUE(records) << records.error().message;
    // A failed listing is recorded by the EXPECT above and then continues as an empty list, so
    // helpers can use the result without checking it.
    return records ? *records : std::vector<SortedJson>{};
  }
  static std::vector<std::string> paths(const std::vector<SortedJson>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r["path"].get<std::string>());
    return out;
  }
  // Searches the flat form, where nested entries are reachable by their full path. An unknown path
  // fails the test and gives null.
  SortedJson by_path(const std::string& path, const std::optional<dc::TreeCounts>& counts) {
    for (auto& r : listed(false, counts))
      if (r["path"] == path) return r;
    ADD_FAILURE() << "no record " << path;
    return nullptr;
  }
};

TEST_F(CollectionListingTest, AnEmptyTreeListsNothing) {
  // The one row in the table is a pin, so the empty result shows that this kind is left out of the
  // collection tree.
  core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (1, 'p1', 'pin', 'Pinned', 0, 0)");
  EXPECT_TRUE(listed(false).empty());
  EXPECT_TRUE(listed(true).empty());
}

// Entries are inserted out of order on purpose, so the expected list can come only from sorting.
// "Top/Loose" has position 0 yet follows "Top/Second" at position 1, because subfolders go before
// collections whatever their positions.
TEST_F(CollectionListingTest, SubfoldersThenCollectionsByUnsignedPositionThenName) {
  folder(1, "Top", "NULL", 0);
  folder(2, "Second", "1", 1);
  folder(3, "First", "1", 0);
  // "a" and "B" share position 5, so the name decides. "B" is expected first although it was added
  // second: upper-case letters come before lower-case ones in a byte comparison.
  collection(10, "a", "3", 5);
  collection(11, "B", "3", 5);
  // 2147483648 is one more than a signed 32-bit integer can hold. Read as signed it would turn
  // negative and sort before everything, but the list expects it last, after position 7.
  collection(12, "Late", "3", 2147483648LL);
  collection(13, "Early", "3", 7);
  collection(14, "Inside", "2", 0);
  collection(15, "Loose", "1", 0, "smart");
  collection(16, "Root", "NULL", 0);
  const std::vector<std::string> expected = {"Top", "Top/First", "Top/First/B", "Top/First/a", "Top/First/Early",
                                             "Top/First/Late", "Top/Second", "Top/Second/Inside", "Top/Loose", "Root"};
  auto flat = listed(false);
  EXPECT_EQ(paths(flat), expected);
  for (const auto& r : flat) EXPECT_FALSE(r.contains("children")) << r.dump();

  auto nested = listed(true);
  // In the nested form only top-level entries are returned directly; everything else has to be
  // reached through "children".
  ASSERT_EQ(paths(nested), (std::vector<std::string>{"Top", "Root"}));
  const auto& top = nested[0]["children"];
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0]["path"], "Top/First");
  EXPECT_EQ(top[0]["children"].size(), 4u);
  // Entry 2 is "Loose", a smart collection. Its kind still prints as "collection", and like other
  // collections it has no "children" key even in the nested form.
  EXPECT_EQ(top[2]["kind"], "collection");
  EXPECT_FALSE(top[2].contains("children"));
  EXPECT_EQ(nested[0]["parent"], nullptr);
  // The parent is given as the folder's id, here 1 for "Top", and is null at the top level.
  EXPECT_EQ(top[1]["parent"], 1);
  // Index 3 is "Late", whose position must print as the full unsigned number.
  EXPECT_EQ(top[0]["children"][3]["position"], 2147483648LL);
}

// One tree covers the different reasons a number can be absent. Collections 15 and 16 are left out
// of the counts on purpose, to get the sentence for a sound count that is missing this time.
TEST_F(CollectionListingTest, CountsAndTheSentencesForWhatIsMissing) {
  folder(1, "A", "NULL", 0);
  folder(2, "B", "1", 0);
  collection(10, "Many", "NULL", 0, "smart");
  collection(11, "Exact", "NULL", 1, "smart");
  collection(12, "Both", "NULL", 2, "smart");
  collection(13, "Unread", "NULL", 3, "smart");
  collection(14, "Plain", "NULL", 4);
  collection(15, "New", "NULL", 5);
  collection(16, "Uncounted", "2", 0, "smart");
  dc::TreeCounts counts;
  // 5001 and 5000 sit on either side of the cap: the first prints as capped, the second as exact.
  // Collections 12 and 13 have flags set, so their count of 9 must not appear. Collection 12 has
  // both flags, and the sentence about a missing reference is the one expected.
  counts.smart = {{10, 5001, false, false}, {11, 5000, false, false}, {12, 9, true, true}, {13, 9, true, false}};
  counts.collections = {{14, 3}};
  // The final 2 for folder 1 gives the "2 smart collection(s)" sentence. The "1 smart
  // collection(s)" sentence matches collection 16, which lies in folder 2 and so counts for "A" as
  // well as for "A/B".
  counts.folders = {{1, 40, 0, 2}, {2, 7, 0, 0}};

  const SortedJson null = nullptr;
  const std::string this_time =
      "Its sounds could not be counted this time (it may have just been changed, or reading it may have failed). Run "
      "the command again; if this keeps happening, check the app log.";
  const std::string folder_once =
      "1 smart collection(s) in this folder could not be counted this time (they may have just been changed, or "
      "reading them may have failed); their sounds are not included in this number. Run the command again; if this "
      "keeps happening, check the app log.";
  const std::string folder_broken =
      "2 smart collection(s) in this folder could not be counted (their conditions or references may be broken); "
      "their sounds are not included in this number.";
  // A null in `files`, `capped` or `warning` is itself an expected value, not a field to skip.
  struct Case {
    std::string path;
    SortedJson files;
    SortedJson capped;
    SortedJson warning;
  };
  // Folders keep their number next to a warning, since the sum of what could be counted is still
  // useful, while a collection with a warning has no number. For "A" both folder sentences apply
  // and are joined by a space, the broken one first.
  const std::vector<Case> cases = {
      {"Many", 5001, true, null},
      {"Exact", 5000, false, null},
      {"Both", null, null,
       "Something this smart collection refers to (a library, folder or tag) may be missing, so its sounds were not "
       "counted. It can be repaired with \"Edit Rules...\" in the app."},
      {"Unread", null, null,
       "The conditions of this smart collection could not be read (they may be broken), so its sounds were not "
       "counted. They can be repaired with \"Edit Rules...\" in the app."},
      {"Plain", 3, false, null},
      {"New", null, null, this_time},
      {"A", 40, null, folder_broken + " " + folder_once},
      {"A/B", 7, null, folder_once},
      {"A/B/Uncounted", null, null, this_time},
  };
  for (const auto& c : cases) {
    const auto r = by_path(c.path, counts);
    EXPECT_EQ(r["files"], c.files) << c.path;
    EXPECT_EQ(r["capped"], c.capped) << c.path;
    EXPECT_EQ(r["warning"], c.warning) << c.path;
  }
  // Folders print null for "locked" and "smart", while a regular collection prints false for
  // "smart", so a reader can tell "does not apply" from "no".
  const auto folder_record = by_path("A", counts);
  EXPECT_EQ(folder_record["locked"], null);
  EXPECT_EQ(folder_record["smart"], null);
  EXPECT_EQ(by_path("Many", counts)["smart"], true);
  EXPECT_EQ(by_path("Plain", counts)["smart"], false);
}

// With no counts at all, folders and collections of both kinds get the same sentence, and null
// rather than 0 as their number, so an index that is still loading does not look like an empty
// collection.
TEST_F(CollectionListingTest, WithoutCountsEveryNumberIsNotReadyYet) {
  folder(1, "A", "NULL", 0);
  collection(10, "S", "1", 0, "smart");
  collection(11, "C", "1", 1);
  const std::string not_ready =
      "The number of sounds is not ready yet (the app may still be loading its search index). Run the command again "
      "in a moment (see: orvane get status).";
  for (const auto& r : listed(false, std::nullopt)) {
    EXPECT_EQ(r["files"], nullptr) << r.dump();
    EXPECT_EQ(r["capped"], nullptr) << r.dump();
    EXPECT_EQ(r["warning"], not_ready) << r.dump();
  }
}

// Folder 1 names a parent, 99, that does not exist, and folders 2 and 3 are each other's parent,
// so no walk from the top level would reach any of them. They must still be listed, and the cycle
// must end.
TEST_F(CollectionListingTest, OrphanedAndCyclicFoldersAreListedOnce) {
  folder(1, "Orphan", "99", 0);
  folder(2, "Ring", "3", 0);
  folder(3, "Loop", "2", 1);
  folder(4, "Plain", "NULL", 5);
  collection(10, "Kept", "3", 0);
  auto flat = listed(false);
  // The orphan is sorted among the top-level folders by position, 0 before 5. The cycle comes
  // after them although "Ring" also has position 0; it is opened at "Ring", with "Loop" below it
  // and not repeated.
  EXPECT_EQ(paths(flat), (std::vector<std::string>{"Orphan", "Plain", "Ring", "Ring/Loop", "Ring/Loop/Kept"}));
  // The record keeps the stored parent id even though no such folder exists.
  EXPECT_EQ(flat[0]["parent"], 99);
  // Three top-level entries remain: "Orphan", "Plain" and "Ring".
  EXPECT_EQ(listed(true).size(), 3u);
}

// The collection holds two sounds of library 1 and one of library 2, so it counts 3, and 2 once
// library 2 is being deleted.
TEST_F(CollectionListingTest, CountsComeFromTheLoadedIndex) {
  folder(1, "Rain", "NULL", 0);
  collection(10, "Picks", "1", 0);
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 1, 0, 0), "
       "(10, 1, 3, 1, 0), (10, 2, 7, 2, 0)");
  // The rows above were written by SQL, so the index has to be rebuilt before the listing can
  // count them.
  rebuild();
  // Both rounds share this cache, so a total of 3 kept from the first round and wrongly reused
  // would fail the second.
  domain::search::UnionCache cache;
  struct Case {
    std::vector<std::uint32_t> deleting;
    int files;
  };
  // Sounds of a library whose deletion is running count nowhere.
  for (const auto& c : std::vector<Case>{{{}, 3}, {{2}, 2}}) {
    auto records = collection_listing(*db, *state, c.deleting, cache, 0, false);
    ASSERT_TRUE(records) << records.error().message;
    ASSERT_EQ(records->size(), 2u);
    // Record 0 is the folder and record 1 the collection inside it. They must agree, because the
    // folder contains nothing else.
    EXPECT_EQ((*records)[0]["files"], c.files);
    EXPECT_EQ((*records)[1]["files"], c.files);
    EXPECT_EQ((*records)[1]["warning"], nullptr);
  }
}

// Covers three refusals: a reference to a folder, a regular collection, and a name that matches
// nothing. The first two are bad arguments, the last is notFound.
TEST_F(CollectionListingTest, SmartTakesOnlyASmartCollection) {
  folder(1, "Rain", "NULL", 0);
  collection(10, "Picks", "1", 0);
  collection(11, "Wet", "1", 1, "smart");
  struct Case {
    std::string reference;
    std::string code;
    std::string message;
    std::optional<std::string> hint;
  };
  const std::vector<Case> cases = {
      {"colfolder:Rain", "badArgs",
       "--smart takes a smart collection (collection:<name> or collection:#<id>), got: colfolder:Rain", std::nullopt},
      {"collection:#10", "badArgs", "\"Rain/Picks\" is a regular collection, not a smart collection",
       "its sounds are listed with: orvane search sounds --in collection:#<id>"},
      {"collection:Nowhere", "notFound", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = smart_rules_reply(*db, *state, c.reference);
    ASSERT_FALSE(reply) << c.reference;
    const auto& error = reply.error();
    EXPECT_EQ(error.code, c.code) << c.reference << ": " << error.message;
    // An empty expected message means that only the error code is checked; the hint is then not
    // compared either.
    if (!c.message.empty()) {
      EXPECT_EQ(error.message, c.message);
      EXPECT_EQ(error.hint, c.hint);
    }
  }
}

// Rules saved from the command line read back as the same --select JSON, which
// saved again gives the same stored rule.
TEST_F(CollectionListingTest, SmartRulesReadBackAsTheyWereWritten) {
  folder(1, "Rain", "NULL", 0);
  collection(11, "Wet", "1", 1, "smart");
  cli::tree::SmartRulesContext context;
  context.db = db.get();
  context.index = state.get();
  // A fixed clock keeps the relative condition "now-7d" independent of when the test runs.
  context.now_seconds = 1800000000;
  // The input deliberately uses spellings that do not come back unchanged: "library:Ambience"
  // returns as "library:#2" and ahead of the directory, and "length" returns as "length_s". The
  // relative date stays relative.
  const SortedJson rules = SortedJson::parse(
      R"({"all":[{"in":["dir:/data/foley/Rain","library:Ambience"]},{"q":"rain"},)"
      R"({"all":[{"where":"length>=1"},{"where":"length_s<=3"}]},{"where":"modified_at>=now-7d"},)"
      R"({"all":[{"where":"format!=mp3"},{"where":"format!=ogg"}]}]})");
  cli::tree::SmartRulesInput input;
  input.rules = *q::select_expr_from_json_text(rules.dump());
  auto saved = cli::tree::smart_query_from_rules(context, input, {"name", "dir"}, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  // Storing the query in the catalogue makes the reply read it as it would read any saved smart
  // collection.
  core("UPDATE lists SET query = '" + saved->query + "' WHERE id = 11");

  auto reply = smart_rules_reply(*db, *state, "collection:Wet");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ((*reply)["path"], "Rain/Wet");
  EXPECT_EQ((*reply)["not_expressed"], SortedJson::array());
  EXPECT_EQ((*reply)["q_fields"], SortedJson::parse(R"(["name","dir"])"));
  EXPECT_EQ((*reply)["select"],
            SortedJson::parse(R"({"all":[{"in":["library:#2","dir:/data/foley/Rain"]},{"q":"rain"},)"
                              R"({"all":[{"where":"length_s>=1"},{"where":"length_s<=3"}]},{"where":"modified_at>=now-7d"},)"
                              R"({"all":[{"where":"format!=mp3"},{"where":"format!=ogg"}]}]})"));

  // The second pass starts from the printed rules, not the original text, and also hands over the
  // stored query. That closes the circle: what the command prints can be saved again without
  // changing the rule.
  input.rules = *q::select_expr_from_json_text((*reply)["select"].dump());
  auto again = cli::tree::smart_query_from_rules(context, input, {"name", "dir"}, saved->query);
  ASSERT_TRUE(again) << again.error().message;
  // Both sides are parsed first, so differences in spacing or key order do not count.
  EXPECT_EQ(SortedJson::parse(again->query), SortedJson::parse(saved->query));
}

// The check works on the flags alone, so it needs no catalogue and no fixture.
TEST(CollectionOptions, SmartDoesNotCombineWithTree) {
  struct Case {
    cli::FlagMap flags;
    bool refused;
  };
  // Each flag maps to its list of values. --tree counts by being present, since it is refused here
  // with an empty list, whereas --smart counts only when it has a value.
  const std::vector<Case> cases = {
      {{{"smart", {"collection:Rain"}}, {"tree", {}}}, true},
      {{{"smart", {}}, {"tree", {}}}, false},  // a --smart without a value counts as absent
      {{{"smart", {"collection:Rain"}}}, false},
      {{{"tree", {}}}, false},
  };
  for (const auto& c : cases) {
    auto error = collection_options_error(c.flags);
    EXPECT_EQ(error.has_value(), c.refused);
    // The wording is checked only for the refused combination; the EXPECT above already covers
    // whether an error was due.
    if (error) {
      EXPECT_EQ(error->code, "badArgs");
      EXPECT_EQ(error->message, "--smart returns one smart collection's rules; it does not combine with --tree");
      EXPECT_FALSE(error->hint);
    }
  }
}

}  // namespace
}  // namespace orvane::cli_verbs

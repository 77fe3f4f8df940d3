// create collection and update collection's members on a real catalogue,
// with the conditions answered by a resolver that returns fixed sounds.
#include <gtest/gtest.h>

#include <map>

#include "cli_tree/collection_verbs.h"
#include "cli_tree/tree_reads.h"
#include "domain_mutation/undo_redo.h"
#include "mutation_fixture.h"

namespace orvane::cli::tree {
namespace {

using infra::database::testing::core_exec;
namespace mut = domain::mutation;
using queries::SoundKey;
using queries::SoundKeys;

// Answers each option key with its fixed sounds and records what was asked.
struct FixedConditions {
  std::map<std::string, ResolvedConditions> answers;
  std::vector<std::string> asked;
  // The lambda captures this, so the FixedConditions object must outlive each resolver made from
  // it. The query itself is ignored: just the option key picks the answer.
  ConditionsResolver resolver() {
    return {[this](std::string_view key, const queries::SoundQuery&) -> Result<ResolvedConditions, CmdError> {
              asked.emplace_back(key);
              // operator[] inserts an empty answer for an unknown key, so a test that sets nothing
              // for an option gets "no sound matched" and not an error.
              return answers[std::string(key)];
            },
            false};
  }
};

// Gives n consecutive file ids starting at from, in rising order. keys_1_to(50, 1, 100) yields
// files 100 to 149 of library 1.
SoundKeys keys_1_to(std::int64_t n, std::int32_t library = 1, std::int64_t from = 1) {
  SoundKeys out;
  for (std::int64_t f = from; f < from + n; ++f) out.push_back({library, f});
  return out;
}

// The fixed resolver never looks at the conditions, but the text still has to be valid JSON, since
// update collection refuses an option such as --keep when it does not parse.
const std::string kConditions = R"({"in":"library:Lib1"})";

class CollectionMembers : public mut::testing::MutationTest {
 protected:
  // The base SetUp must run first, because it opens the catalogue these rows go into. Kick is
  // placed inside the folder Ep so that the tests can tell name checks across folders from checks
  // within one folder.
  void SetUp() override {
    MutationTest::SetUp();
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES (1, 'f1', 'Ep', NULL, 0, 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, parent_folder_id) "
                    "VALUES (12, 'c12', 'collection', 'Kick', 0, 0, 1)");
  }
  // Returns one "library:file" line per member. Ordering by position first gives the order of the
  // collection; added_at and file_id settle ties, so that the text can be compared.
  std::string members(int list) {
    return mut::testing::core_rows(db(), "SELECT library_id || ':' || file_id FROM list_items WHERE list_id = " +
                                             std::to_string(list) + " ORDER BY position, added_at, file_id");
  }
  // Fills a collection by direct SQL, which is quick and leaves no undo step. The members are
  // files 1 to count of library 2, so they do not collide with the library 1 sounds the cap tests
  // add. Positions are 1024 apart, starting at 1024.
  void fill(int list, int count) {
    core_exec(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                        ") INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                        "SELECT " + std::to_string(list) + ", 2, i, i * 1024, 0 FROM n");
  }
  // Runs the two stages of the command: reading the options, then building the change. A refusal
  // from either stage comes back as the same error type. Nothing is written until the result is
  // passed to apply.
  Result<TreeChange, CmdError> create(const OptionMap& options, FixedConditions& conditions, bool dry_run = false) {
    auto args = read_create_collection_args({}, options);
    ORVANE_TRY(args);
    return build_create_collection_change(db(), *args, conditions.resolver(), dry_run);
  }
  // Takes the change by value and moves it on, so a caller has to read what it needs from the
  // change beforehand.
  Result<AppliedChange, CmdError> apply(TreeChange change) {
    return apply_tree_change(ApplyStates{&db(), &index, &history}, std::move(change));
  }
  // Adds name, folder and sort order of each list to the fixture's dump, so that a comparison also
  // notices a moved or renumbered collection. COALESCE is needed because joining text with a NULL
  // folder gives NULL, which would lose the whole row for a collection at the top level.
  std::string tables() {
    return dump() + mut::testing::core_rows(db(), "SELECT name || '@' || COALESCE(parent_folder_id, 0) || '#' || sort_order "
                                                  "FROM lists ORDER BY uuid");
  }
};

TEST_F(CollectionMembers, CreateFillsOnceInQueryOrderAndUndoTakesItAway) {
  FixedConditions conditions;
  // The same sound twice counts once; the order is the query's.
  conditions.answers["select"] = {{{1, 3}, {2, 1}, {1, 3}, {1, 1}}, {"a.wav", "b.wav"}, {"a warning"}, {}};
  // Taken before the change is built, so the comparison at the end covers building, applying and
  // undoing together.
  const std::string before = tables();
  // The spaces around the name are trimmed before it is stored, as the name read back further down
  // shows.
  auto change = create(OptionMap{{"name", {"  Delivery "}}, {"in", {"library:Lib1"}}}, conditions);
  ASSERT_TRUE(change) << change.error().message;
  EXPECT_EQ(conditions.asked, std::vector<std::string>{"select"});
  // Four keys were answered, but 1:3 occurs twice and keeps its first place, which leaves 1:3, 2:1
  // and 1:1.
  EXPECT_EQ(change->reply["items"], 3);
  EXPECT_EQ(change->reply["unmatched"], 2);
  // What matched no sound is said after the query's own warnings.
  EXPECT_EQ(change->reply["warnings"],
            SortedJson::array({"a warning", "no sound matches: a.wav", "no sound matches: b.wav"}));
  // The row does not exist yet, so the id is null in the built reply and is filled in by the
  // apply.
  EXPECT_EQ(change->reply["id"], nullptr);
  EXPECT_EQ(change->summary, "created=1 items=3");
  EXPECT_EQ(change->sound_count, 3u);
  auto done = apply(std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_TRUE(done->reply["id"].is_number());
  const int id = done->reply["id"];
  EXPECT_EQ(members(id), "1:3\n2:1\n1:1\n");
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT name FROM lists WHERE id = " + std::to_string(id)), "Delivery\n");
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(tables(), before);
}

TEST_F(CollectionMembers, CreateRefusalsChangeNothing) {
  struct Case {
    const char* what;
    OptionMap options;
    SoundKeys matched;
    const char* code;
    const char* message;
  };
  // Names are compared without regard to case or outer spaces, among collections of any folder and
  // smart ones too, and the message quotes the trimmed name as it was typed. Place 4 is refused
  // because the two collections at the top level plus the new one make three places. 20001 is one
  // above the cap. One unusable key, such as 1:-1 after the good 1:1, refuses the whole command
  // instead of being skipped.
  const std::vector<Case> cases = {
      {"name of a collection in another folder, other case and spaces", {{"name", {" KICK "}}}, {}, "nameTaken",
       "a collection named \"KICK\" already exists"},
      {"name of a smart collection", {{"name", {"smart"}}}, {}, "nameTaken", "a collection named \"smart\" already exists"},
      {"no name", {{"in", {"library:Lib1"}}}, {}, "badArgs", "create collection needs --name"},
      {"take without conditions", {{"name", {"N"}}, {"take", {"3"}}}, {}, "badArgs",
       "--take needs conditions (the sounds to put in the collection)"},
      {"parent that is a collection", {{"name", {"N"}}, {"parent", {"collection:Kick"}}}, {}, "wrongKind",
       "--parent takes a collection folder (colfolder:\u2026), got a collection reference"},
      {"past the end of the top level", {{"name", {"N"}}, {"position", {"4"}}}, {}, "badArgs",
       "--position 4 is out of range: it can be 1 to 3"},
      {"a scratch sound among library sounds", {{"name", {"N"}}, {"in", {"scratch:"}}}, {{1, 1}, {0, 4}}, "scratchReadOnly",
       "scratch sounds cannot be put in a collection (as in the app)"},
      {"one more than a collection holds", {{"name", {"N"}}, {"in", {"library:Lib1"}}}, keys_1_to(20001), "tooMany",
       "the conditions match 20001 sounds; a collection holds at most 20000"},
      {"a file id no member can hold", {{"name", {"N"}}, {"in", {"library:Lib1"}}}, {{1, 1}, {1, -1}}, "badArgs",
       "the sound 1:-1 has an id a collection cannot hold (nothing was changed)"},
  };
  // One snapshot serves the whole loop, since no case may write anything; a case that did would be
  // named by its own comparison.
  const std::string before = tables();
  for (const auto& c : cases) {
    FixedConditions conditions;
    conditions.answers["select"].keys = c.matched;
    auto change = create(c.options, conditions);
    ASSERT_FALSE(change) << c.what;
    EXPECT_EQ(change.error().code, c.code) << c.what;
    EXPECT_EQ(change.error().message, c.message) << c.what;
    EXPECT_EQ(tables(), before) << c.what;
  }
}

TEST_F(CollectionMembers, CreateAtTheCapAtAPlaceAndInAFolder) {
  FixedConditions conditions;
  // Exactly the cap is accepted; the refusals test covers one more.
  conditions.answers["select"].keys = keys_1_to(20000);
  // Two collections at the top: place 3 is where it lands anyway.
  auto last = create(OptionMap{{"name", {"Full"}}, {"in", {"library:Lib1"}}, {"position", {"3"}}}, conditions);
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_EQ(last->steps.size(), 2u) << "create and add, no move";
  EXPECT_EQ(last->reply["items"], 20000);

  // Ep already holds Kick, so the first place is not where a new collection lands and a move step
  // is needed. The 20000 sounds are still set as the answer for "select", yet none are taken,
  // because without conditions the resolver's answer is not used. For the same reason the reply
  // has no "unmatched" count.
  auto first = create(OptionMap{{"name", {"First"}}, {"parent", {"colfolder:Ep"}}, {"position", {"1"}}}, conditions);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->steps.size(), 2u) << "an empty collection: create and move";
  EXPECT_EQ(first->reply["items"], 0);
  EXPECT_FALSE(first->reply.contains("unmatched"));
  EXPECT_EQ(first->reply["parent"], 1);
  // The full collection above was built but not applied, so this is the first change written here.
  ASSERT_TRUE(apply(std::move(*first)));
  auto inside = list_children(db(), "collection", 1u);
  ASSERT_EQ(inside->size(), 2u);
  EXPECT_EQ((*inside)[0].name, "First");

  // With five sounds matched, a take of 2 puts two in the collection.
  conditions.answers["select"].keys = keys_1_to(5);
  auto taken = create(OptionMap{{"name", {"Some"}}, {"in", {"library:Lib1"}}, {"take", {"2"}}}, conditions);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->reply["items"], 2);
}

TEST_F(CollectionMembers, FileIdsBeyond32BitsStayWholeThroughCreateRemoveAndUndo) {
  // 4294967297 is 2^32 + 1: cut to 32 bits it would be file 1, also a member.
  FixedConditions conditions;
  // The three ids differ as 64-bit numbers, while the second would fall together with the first if
  // its upper half were lost. A count of 3 shows that removing duplicates compares whole ids.
  conditions.answers["select"].keys = {{1, 1}, {1, 4294967297LL}, {1, 4294967298LL}};
  auto change = create(OptionMap{{"name", {"Wide"}}, {"in", {"library:Lib1"}}}, conditions);
  ASSERT_TRUE(change) << change.error().message;
  EXPECT_EQ(change->reply["items"], 3);
  auto done = apply(std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  const int id = done->reply["id"];
  EXPECT_EQ(members(id), "1:1\n1:4294967297\n1:4294967298\n");

  FixedConditions removal;
  // The removal names the wide id alone. If it were cut anywhere on the way, 1:1 would disappear
  // in its place.
  removal.answers["remove"].keys = {{1, 4294967297LL}};
  auto update = update_collection_cmd(db(), {"collection:Wide"}, OptionMap{{"remove", {kConditions}}}, removal.resolver(),
                                      false);
  ASSERT_TRUE(update) << update.error().message;
  EXPECT_EQ(update->reply["removed"], 1);
  ASSERT_TRUE(apply(std::move(*update)));
  EXPECT_EQ(members(id), "1:1\n1:4294967298\n");
  // Undo takes back the latest step, the removal, and leaves the creation alone. The id therefore
  // still exists and the wide member returns to its old place.
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  EXPECT_EQ(members(id), "1:1\n1:4294967297\n1:4294967298\n");
}

struct UpdateCase {
  const char* what;
  OptionMap options;
  // Sounds the resolver returns, by the option that asks for them.
  std::map<std::string, SoundKeys> matched;
  const char* members_after;
  // Fields of the reply and the numbers expected in them; fields not listed are not checked.
  std::vector<std::pair<const char*, int>> counts;
};

TEST_F(CollectionMembers, UpdateRemovesKeepsThenAddsAtTheEnd) {
  // Each case starts from 1:1, 1:2, 1:3. In the first, remove takes out 1:1 and leaves 1:2, 1:3;
  // add then no longer finds 1:1 among the members and appends it with 2:2, which gives added 2
  // and items 4. If add ran before remove, 1:1 would end up missing. A key that keep matches but
  // that is no member, like 2:9, is not added.
  const std::vector<UpdateCase> cases = {
      {"a sound removed and added again goes to the end",
       {{"remove", {kConditions}}, {"add", {kConditions}}},
       {{"remove", {{1, 1}}}, {"add", {{1, 1}, {2, 2}}}},
       "1:2\n1:3\n1:1\n2:2\n",
       {{"removed", 1}, {"added", 2}, {"items", 4}}},
      {"keep matching every member removes nothing",
       {{"keep", {kConditions}}},
       {{"keep", {{1, 1}, {1, 2}, {1, 3}, {2, 9}}}},
       "1:1\n1:2\n1:3\n",
       {{"removed_by_keep", 0}, {"changed", 0}}},
      {"keep matching nothing empties it; a sound outside is no member",
       {{"remove", {kConditions}}, {"keep", {kConditions}}},
       {{"remove", {{2, 1}}}, {"keep", {}}},
       "",
       {{"removed", 0}, {"removed_by_keep", 3}, {"items", 0}}},
      {"members and repetitions are not added again",
       {{"add", {kConditions}}},
       {{"add", {{1, 2}, {2, 1}, {2, 1}}}},
       "1:1\n1:2\n1:3\n2:1\n",
       {{"added", 1}, {"items", 4}}},
  };
  for (const auto& c : cases) {
    // The previous case was applied, so the members are put back to the same three before each
    // one.
    core_exec(db(), "DELETE FROM list_items");
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                    "VALUES (10, 1, 1, 1024, 0), (10, 1, 2, 2048, 0), (10, 1, 3, 3072, 0)");
    FixedConditions conditions;
    for (const auto& [key, keys] : c.matched) conditions.answers[key].keys = keys;
    auto change = update_collection_cmd(db(), {"collection:Coll"}, c.options, conditions.resolver(), false);
    ASSERT_TRUE(change) << c.what << ": " << change.error().message;
    // The counts are checked before the apply: they are worked out while the change is built, from
    // the members as they are then.
    for (const auto& [key, value] : c.counts) EXPECT_EQ(change->reply[key], value) << c.what << " " << key;
    EXPECT_FALSE(change->partial) << c.what;
    auto done = apply(std::move(*change));
    ASSERT_TRUE(done) << c.what << ": " << done.error().message;
    EXPECT_EQ(members(10), c.members_after) << c.what;
  }
}

TEST_F(CollectionMembers, AnAddPastTheCapIsMadeAndAnsweredAsPartial) {
  // This leaves 10 free places for the 50 matched sounds, files 100 to 149, so 40 are left out.
  fill(10, 19990);
  FixedConditions conditions;
  conditions.answers["add"].keys = keys_1_to(50, 1, 100);
  auto change = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"add", {kConditions}}}, conditions.resolver(), false);
  ASSERT_TRUE(change) << change.error().message;
  EXPECT_EQ(change->reply["added"], 10);
  EXPECT_EQ(change->reply["limit_exceeded"], true);
  EXPECT_EQ(change->reply["items"], 20000);
  // Partial is not a refusal: the change is valid and carries the error beside its steps, so what
  // fits is still added.
  ASSERT_TRUE(change->partial);
  EXPECT_EQ(change->partial->code, "partial");
  EXPECT_EQ(change->partial->message, "a collection holds at most 20000 sounds, so 40 of the matched sounds were not added");
  auto done = apply(std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  // The apply has to hand the partial error on; otherwise the caller would see a plain success.
  ASSERT_TRUE(done->partial);
  EXPECT_EQ(done->partial->code, "partial");
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT '' || COUNT(*) FROM list_items WHERE list_id = 10"), "20000\n");

  // The same 50 sounds again: 10 are members by now and the other 40 find no room. There is
  // nothing to write, so the change has no steps, but it is still partial because matched sounds
  // remain outside.
  auto full = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"add", {kConditions}}}, conditions.resolver(), false);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->reply["added"], 0);
  EXPECT_TRUE(full->partial);
  EXPECT_TRUE(full->steps.empty());
}

TEST_F(CollectionMembers, AnAddThatMeetsTheCapOnlyWhenItRunsIsReportedAsPartial) {
  // 19995 members plus 5 new ones make exactly 20000, so the check made while building finds no
  // overflow.
  fill(10, 19995);
  FixedConditions conditions;
  conditions.answers["add"].keys = keys_1_to(5, 1, 100);
  auto change = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"add", {kConditions}}}, conditions.resolver(), false);
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->partial);
  // Another writer fills the collection between the check and the apply.
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 900, 99999999, 0)");
  // The extra row makes 19996 members, so 4 of the 5 sounds fit. The cap is checked again during
  // the apply, which sets both the partial error and the flag in the reply.
  auto done = apply(std::move(*change));
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_TRUE(done->partial) << "the cap left sounds out: never reported as a whole success";
  EXPECT_EQ(done->reply["limit_exceeded"], true);
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT '' || COUNT(*) FROM list_items WHERE list_id = 10"), "20000\n");
}

TEST_F(CollectionMembers, UpdateRefusalsChangeNothing) {
  // Locked by direct SQL before the snapshot, so the lock is part of the state being compared.
  core_exec(db(), "UPDATE lists SET locked = 1 WHERE id = 12");
  struct Case {
    const char* what;
    const char* ref;
    OptionMap options;
    const char* code;
    const char* message;
  };
  // The refusals cover the state of the collection, the form of the option values and the
  // combinations of options. move-item needs its to-position, and q-fields needs smart even when
  // another valid option such as name is present.
  const std::vector<Case> cases = {
      {"items of a locked collection", "collection:Kick", {{"add", {kConditions}}}, "locked",
       "the collection \"Kick\" is locked, so its items cannot be changed"},
      {"items of a smart collection", "collection:Smart", {{"remove", {kConditions}}}, "wrongKind",
       "\"Smart\" is a smart collection: its sounds come from its conditions"},
      {"conditions that are not JSON", "collection:Coll", {{"keep", {"library:Lib1"}}}, "badArgs",
       "--keep takes the conditions as JSON, got: library:Lib1"},
      {"a scratch sound to add", "collection:Coll", {{"add", {R"({"in":"scratch:"})"}}}, "scratchReadOnly",
       "scratch sounds cannot be put in a collection (as in the app)"},
      {"an unknown sort key", "collection:Coll", {{"sort-items", {"Duration:desc"}}}, "badArgs",
       "--sort-items: unknown key Duration"},
      {"move-item alone", "collection:Coll", {{"move-item", {"x"}}}, "badArgs",
       "--move-item and --to-position go together (one pair)"},
      {"q-fields without smart", "collection:Coll", {{"name", {"N"}}, {"q-fields", {"title"}}}, "badArgs",
       "--q-fields and --sort change a smart collection's rules, so they go with --smart"},
      {"no option at all", "collection:Coll", {}, "badArgs", "nothing to change"},
  };
  const std::string before = tables();
  for (const auto& c : cases) {
    FixedConditions conditions;
    // Each case gets the same answer for add, with a sound of library 0 in it. The locked
    // collection is nevertheless refused as "locked", so the lock is reported ahead of the scratch
    // sound.
    conditions.answers["add"].keys = {{1, 1}, {0, 2}};
    auto change = update_collection_cmd(db(), {c.ref}, c.options, conditions.resolver(), false);
    ASSERT_FALSE(change) << c.what;
    EXPECT_EQ(change.error().code, c.code) << c.what;
    EXPECT_EQ(change.error().message, c.message) << c.what;
    EXPECT_EQ(tables(), before) << c.what;
  }
  // A locked collection still moves.
  FixedConditions none;
  // The lock protects the items, not the place: taking Kick out of Ep to the top level counts as
  // one change.
  auto moved = update_collection_cmd(db(), {"collection:Kick"}, OptionMap{{"top", {"true"}}}, none.resolver(), false);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->reply["changed"], 1);
}

TEST_F(CollectionMembers, AMemberChangeIsOneUndoStep) {
  // The two added_at values differ from each other and from 0, so that a member brought back with
  // a new time would show.
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                  "VALUES (10, 1, 1, 1024, 5), (10, 1, 2, 2048, 6)");
  FixedConditions conditions;
  conditions.answers["remove"].keys = {{1, 1}};
  conditions.answers["add"].keys = {{2, 1}, {2, 2}};
  // Remove, add, rename and sort go into one change, and a single undo further down has to take
  // back the four together.
  auto change = update_collection_cmd(db(), {"collection:Coll"},
                                      OptionMap{{"remove", {kConditions}}, {"add", {kConditions}}, {"name", {"Renamed"}},
                                                {"sort-items", {"random"}}},
                                      conditions.resolver(), false);
  ASSERT_TRUE(change) << change.error().message;
  // Two members, less one removed, plus two added, leaves three to sort.
  EXPECT_EQ(change->reply["items_sorted"], 3);
  const std::string order = members(10);
  ASSERT_TRUE(apply(std::move(*change)));
  // This holds whatever order the random sort gives, because the members themselves differ: 1:1 is
  // gone, and 2:1 and 2:2 are new.
  EXPECT_NE(members(10), order);
  mut::UndoRedoContext context{db(), index, history};
  ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo));
  // Undo gives the members, their times and their order back; the spacing
  // of their positions may differ.
  EXPECT_EQ(members(10), order);
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT file_id || '/' || added_at FROM list_items ORDER BY 1"), "1/5\n2/6\n");
  EXPECT_EQ(mut::testing::core_rows(db(), "SELECT name FROM lists WHERE id = 10"), "Coll\n");
}

TEST_F(CollectionMembers, MoveItemPutsOneMemberAtItsPlace) {
  const std::string lib = "0a1b2c3d-0000-4000-8000-0000000000ab";
  // An item is named by library uuid and file id, so this test adds a library whose uuid has the
  // full form and keeps it in a variable for building the references.
  core_exec(db(), "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (3, '" + lib + "', 'Lib3', '/x', 0)");
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
                  "VALUES (10, 3, 1, 1024, 0), (10, 3, 2, 2048, 0), (10, 3, 3, 3072, 0)");
  const std::string upper = "0A1B2C3D-0000-4000-8000-0000000000AB";
  const std::string third = lib + ":3";
  const std::string other = "0a1b2c3d-0000-4000-8000-0000000000cd:1";
  struct Case {
    const char* what;
    std::string item;
    const char* to;
    SoundKeys at_path;  // what a path finds
    const char* code;   // "" for a change
    // Holds the error message when the case has a code, and otherwise the order of members
    // expected after the apply.
    std::string message_or_order;
  };
  // Places count from 1 and mean the place after the move: 3:1 sent to 3 gives 3:2, 3:3, 3:1. The
  // file id limit is tested on both sides. 4294967295 is still a legal id and is just not a
  // member, so the code is notFound, while 4294967296 is refused as badArgs. A path has to lead to
  // exactly one sound: none gives notFound and two give ambiguous.
  const std::vector<Case> cases = {
      {"to the front, the uuid in upper case", upper + ":3", "1", {}, "", "3:3\n3:1\n3:2\n"},
      {"to the end", lib + ":1", "3", {}, "", "3:2\n3:3\n3:1\n"},
      {"by its path", "/sounds/f2.wav", "1", {{3, 2}}, "", "3:2\n3:1\n3:3\n"},
      {"already there", third, "3", {}, "", "3:1\n3:2\n3:3\n"},
      {"one past the members", third, "4", {}, "badArgs", "--to-position 4 is out of range: it can be 1 to 3"},
      {"no such library", other, "1", {}, "notFound", "no library with the uuid in " + other},
      {"no member", "/sounds/f9.wav", "1", {{3, 9}}, "notFound", "/sounds/f9.wav is not in the collection \"Coll\""},
      // Cut to 32 bits, 2^32 + 1 would be file 1, which is a member.
      {"a file id beyond 32 bits is no other member", lib + ":4294967297", "1", {}, "badArgs",
       "file id out of range: " + lib + ":4294967297"},
      {"the first file id beyond 32 bits", lib + ":4294967296", "1", {}, "badArgs",
       "file id out of range: " + lib + ":4294967296"},
      {"the last file id of 32 bits", lib + ":4294967295", "1", {}, "notFound",
       lib + ":4294967295 is not in the collection \"Coll\""},
      {"a negative file id", lib + ":-1", "1", {}, "badArgs",
       "the file id after the library uuid must be a number: " + lib + ":-1"},
      {"a scratch sound", "scratch:#1", "1", {}, "badArgs",
       "--move-item takes one sound (<library_uuid>:<file_id> or a path), got: scratch:#1"},
      {"a path of two sounds", "/sounds/f2.wav", "1", {{3, 2}, {2, 2}}, "ambiguous", "/sounds/f2.wav matches several sounds"},
      {"a path of none", "/sounds/none.wav", "1", {}, "notFound", "no registered sound at: /sounds/none.wav"},
  };
  // The members are not reset between cases. Refused cases write nothing, and each case that moves
  // a sound undoes it at the end, so the next one again starts from 3:1, 3:2, 3:3.
  for (const auto& c : cases) {
    FixedConditions conditions;
    conditions.answers["move-item"].keys = c.at_path;
    auto change = update_collection_cmd(db(), {"collection:Coll"}, OptionMap{{"move-item", {c.item}}, {"to-position", {c.to}}},
                                        conditions.resolver(), false);
    if (*c.code) {
      ASSERT_FALSE(change) << c.what;
      EXPECT_EQ(change.error().code, c.code) << c.what;
      EXPECT_EQ(change.error().message, c.message_or_order) << c.what;
      continue;
    }
    ASSERT_TRUE(change) << c.what << ": " << change.error().message;
    // Whether a move is expected follows from comparing the wanted order with the starting one; a
    // sound that is already in its place must be reported as unchanged.
    const bool moves = c.message_or_order != "3:1\n3:2\n3:3\n";
    EXPECT_EQ(change->reply["item_moved"], moves) << c.what;
    EXPECT_EQ(change->reply["changed"], moves ? 1 : 0) << c.what;
    ASSERT_TRUE(apply(std::move(*change))) << c.what;
    EXPECT_EQ(members(10), c.message_or_order) << c.what;
    // The undo is both a check of its own and the reset for the next case.
    if (moves) {
      mut::UndoRedoContext context{db(), index, history};
      ASSERT_TRUE(mut::undo_redo(context, mut::UndoDirection::Undo)) << c.what;
      EXPECT_EQ(members(10), "3:1\n3:2\n3:3\n") << c.what;
    }
  }
}

}  // namespace
}  // namespace orvane::cli::tree

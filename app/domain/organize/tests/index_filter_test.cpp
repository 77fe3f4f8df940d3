/*
 * Runs organize ops against a search index built from test databases and checks what UCS tags,
 * conditions and smart rules select, and how a call ends when they cannot be evaluated. SetUp
 * writes tags, a rating and the items of Wind first and then builds the index, which run_on_index
 * hands to run_organize together with the fixture's host, history and gate. The tests read a list
 * back through members and compare it with its expected or earlier content. A refused op comes
 * back as a reply with ok false and a code, while a plan overtaken before its write comes back as
 * an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "domain_search_testing/db_index_feeder.h"
#include "base/logging.h"
#include "organize_run_fixture.h"
#include "organize_texts.h"

namespace orvane::domain::organize {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;

// Files 1..5 of library 1: file 1 carries UCS/AIR/BLOW, file 2 UCS/AIR,
// file 3 is rated 4. Wind ("11") holds all five; the index is built from
// the catalogue.
class IndexFilterTest : public testing::OrganizeRunTest {
 protected:
  // The index is built last because it reads the tags and the rating from the databases: rows
  // written after build() would be missing from it. BLOW hangs under AIR and AIR under UCS, so
  // file 1, tagged with 102 alone, also counts as AIR. Mine stands outside that tree and serves as
  // the tag that ucs_tags must refuse.
  void SetUp() override {
    OrganizeRunTest::SetUp();
    add_tag(100, "UCS");
    add_tag(101, "AIR", "100");
    add_tag(102, "BLOW", "101");
    add_tag(103, "Mine", "NULL", 1);
    lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 102), (2, 101)");
    lib_exec(db(), lib_uuid(1), "UPDATE files SET rating = 4 WHERE id = 3");
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                    "(11, 1, 1, 0, 5), (11, 1, 2, 1, 5), (11, 1, 3, 2, 5), (11, 1, 4, 3, 5), (11, 1, 5, 4, 5)");
    built = domain::search::testing::DbIndexFeeder(db()).build();
  }

  // Takes the bare ops array and wraps it in the argument object. Arguments that do not parse
  // throw instead of returning, so a typo in a test's JSON cannot pass for a refusal by
  // run_organize. built must be set, since it is dereferenced here.
  Result<OrganizeReply, McpError> run_on_index(const std::string& ops_json) {
    auto args = parse_organize_args(R"({"ops": )" + ops_json + "}");
    if (!args) throw std::runtime_error(args.error());
    OrganizeServices services{db(), *built, history, gate};
    return run_organize(services, host, args->ops);
  }
  // Gives the file ids in position order on one line, such as "1,2\n". File ids alone are listed,
  // so items of two libraries can show the same number. COALESCE turns the NULL that group_concat
  // yields for an empty list into an empty text, which is why an emptied list reads as "\n".
  std::string members(int list) {
    return rows("SELECT COALESCE(group_concat(file_id, ','), '') FROM (SELECT file_id FROM list_items WHERE list_id = " +
                std::to_string(list) + " ORDER BY position)");
  }

  // Replaced as a whole when a test needs newer catalogue content; run_on_index uses whichever
  // index is here at the time of the call.
  std::unique_ptr<search_index::SearchIndexState> built;
};

TEST_F(IndexFilterTest, SelectsByConditionsAndUcsTags) {
  struct Case {
    const char* name;
    std::string filter;
    std::optional<OrganizeErrorCode> refused;
    std::string kept;  // what remains in Wind after keep_matching
  };
  // Of the five files only file 3, rated 4, passes gte 3; the files without a rating do not match.
  const std::string rated = R"({"field": "rating", "operator": "gte", "value": {"type": "number", "value": 3}})";
  // Tags are matched without regard to case or to spaces around the slash. Conditions and tags
  // must both hold: AIR selects 1 and 2, the rating selects 3, so the two together keep nothing.
  // The tag mode works within ucs_tags alone: "all" of AIR and AIR/BLOW leaves file 1, because
  // file 2 has no BLOW.
  const Case cases[] = {
      {"condition row", R"("conditions": [)" + rated + "]", std::nullopt, "3\n"},
      {"category takes its subcategories", R"("ucs_tags": ["air"])", std::nullopt, "1,2\n"},
      {"subcategory alone", R"("ucs_tags": ["AIR / blow"])", std::nullopt, "1\n"},
      {"all of category and its subcategory", R"("ucs_tags": ["AIR", "AIR/BLOW"], "ucs_tag_mode": "all")",
       std::nullopt, "1\n"},
      {"any of a condition and tags", R"("ucs_tags": ["AIR"], "conditions": [)" + rated + "]", std::nullopt, "\n"},
      {"three pieces", R"("ucs_tags": ["AIR/BLOW/X"])", OrganizeErrorCode::UcsTagUnknown, ""},
      {"leading slash", R"("ucs_tags": ["/AIR"])", OrganizeErrorCode::UcsTagUnknown, ""},
      {"not an official tag", R"("ucs_tags": ["Mine"])", OrganizeErrorCode::UcsTagUnknown, ""},
      // A category of the vocabulary whose tag was never made holds no sound: kept, nothing stays.
      {"vocabulary tag not created", R"("ucs_tags": ["WATER"])", std::nullopt, "\n"},
      {"any of a tag and one not created", R"("ucs_tags": ["WATER", "AIR/BLOW"])", std::nullopt, "1\n"},
      {"all of a tag and one not created", R"("ucs_tags": ["WATER", "AIR"], "ucs_tag_mode": "all")", std::nullopt, "\n"},
      {"a subcategory outside the vocabulary", R"("ucs_tags": ["AIR/NOPE"])", OrganizeErrorCode::UcsTagUnknown, ""},
      {"ANY is not a mode", R"("ucs_tags": ["AIR"], "match_mode": "ANY")", OrganizeErrorCode::InvalidArguments, ""},
      {"unknown field", R"("conditions": [{"field": "loudness", "operator": "gt", "value": {"type": "number", "value": 1}}])",
       OrganizeErrorCode::InvalidArguments, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = members(11);
    auto got = run_on_index(R"([{"op": "keep_matching", "target": "11", )" + c.filter + "}]");
    ASSERT_TRUE(got) << got.error().message;
    // A refusal must leave the list exactly as it was, so the content is compared with the text
    // read before the call. As nothing changed, the case also skips the refill at the end of the
    // loop.
    if (c.refused) {
      EXPECT_FALSE(got->ok);
      EXPECT_EQ(got->code, c.refused);
      EXPECT_EQ(members(11), before);
      continue;
    }
    EXPECT_TRUE(got->ok) << organize_error_code_name(*got->code);
    EXPECT_EQ(members(11), c.kept);
    // Put Wind back for the next case through the undo records.
    core_exec(db(), "DELETE FROM list_items WHERE list_id = 11");
    // The same five rows as in SetUp, so the next case starts again from 1,2,3,4,5.
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                    "(11, 1, 1, 0, 5), (11, 1, 2, 1, 5), (11, 1, 3, 2, 5), (11, 1, 4, 3, 5), (11, 1, 5, 4, 5)");
  }
}

// Wind also holds two sounds of Lib2, whose catalogue is then garbage: no
// keep or remove judges them, and the op says which library and why.
TEST_F(IndexFilterTest, AKeepOrRemoveLeavesTheItemsOfALibraryThatCannotBeRead) {
  add_library_with_files(2, 2);
  core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                  "(11, 2, 1, 5, 5), (11, 2, 2, 6, 5)");
  // Built again while library 2 is still readable, so that the index knows its files before the
  // catalogue is destroyed.
  built = domain::search::testing::DbIndexFeeder(db()).build();
  // An open connection could go on answering from its cache or its old handle; once it is evicted,
  // the next read has to open the damaged file.
  infra::database::evict_library_connection(db(), lib_uuid(2));
  const auto meta = db().data_dir() / "libs" / lib_uuid(2) / "meta.db";
  // The side files go too, because SQLite could take pages from a leftover -wal instead of from
  // the overwritten file.
  for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(meta.string() + side);
  // 8192 bytes of 'x' carry no SQLite header, so the file cannot be read as a database. The
  // temporary stream closes at the end of this statement, which puts the bytes on disk before the
  // ops run.
  std::ofstream(meta, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');

  const std::string rated = R"({"field": "rating", "operator": "gte", "value": {"type": "number", "value": 3}})";
  const std::string any = R"({"field": "rating", "operator": "gte", "value": {"type": "number", "value": 0}})";
  struct Case {
    const char* name;
    std::string op;
    std::string kept;
    std::uint32_t removed;
  };
  // The cases build on each other and their order matters. Wind starts with 1 to 5 of library 1
  // and then 1 and 2 of library 2. The keep drops 1, 2, 4 and 5, which makes 4 removed and leaves
  // "3,1,2", where the last two belong to library 2. The remove then finds file 3 alone to judge,
  // as 4 is at least 0, and leaves "1,2".
  const Case cases[] = {
      {"keep", R"({"op": "keep_matching", "target": "11", "conditions": [)" + rated + "]}", "3,1,2\n", 4},
      {"remove", R"({"op": "remove_matching", "target": "11", "conditions": [)" + any + "]}", "1,2\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = run_on_index("[" + c.op + "]");
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_TRUE(got->ok) << organize_error_code_name(*got->code);
    EXPECT_EQ(got->results[0].removed, c.removed);
    EXPECT_EQ(members(11), c.kept);
    ASSERT_EQ(got->results[0].warnings.size(), 1u);
    // The assistant is told no library's name and no path.
    EXPECT_EQ(got->results[0].warnings[0],
              "a library whose catalogue cannot be read (damaged, or on a full disk) holds 2 items here; they were "
              "left as they are");
    // The warning must also reach the JSON reply, not just the result struct.
    EXPECT_NE(organize_reply_json(*got).dump().find("\"warnings\":[\"a library whose catalogue"), std::string::npos);
  }
}

TEST_F(IndexFilterTest, TransferKeepsTheSourceOrderAndSortsByIndexFields) {
  // Reversing the positions makes list order differ from file id order, so a transfer that went by
  // id or by index row would show up.
  core_exec(db(), "UPDATE list_items SET position = 4 - position WHERE list_id = 11");  // 5,4,3,2,1
  auto got = run_on_index(R"([
    {"op": "create_collection", "ref": "n", "name": "Picked"},
    {"op": "transfer", "source": "11", "target": "$n", "ucs_tags": ["AIR"]},
    {"op": "transfer", "source": "11", "target": "$n", "conditions": [{"field": "rating", "operator": "gte", "value": {"type": "number", "value": 3}}]},
    {"op": "sort_items", "target": "11", "by": "rating", "order": "desc"}])");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->ok) << organize_error_code_name(*got->code);
  // AIR matches 2 and 1 in Wind's reversed order. The second transfer adds 3 behind them, which
  // gives "2,1,3" in the new collection.
  EXPECT_EQ(got->results[1].matched, 2u);
  EXPECT_EQ(rows("SELECT group_concat(file_id, ',') FROM (SELECT file_id FROM list_items li JOIN lists l ON "
                 "l.id = li.list_id WHERE l.name = 'Picked' ORDER BY position)"),
            "2,1,3\n");
  EXPECT_EQ(members(11).substr(0, 2), "3,");  // the rated one first
}

}  // namespace
}  // namespace orvane::domain::organize

namespace orvane::domain::organize {
namespace {

TEST_F(IndexFilterTest, ASmartSourceGivesWhatItsRuleSelectsNow) {
  // The rule of list 12 now selects file 3 alone. Rain already holds 1 and 2, so the transfer has
  // to end in "1,2,3".
  core_exec(db(), R"(UPDATE lists SET query = '{"version":2,"query":"*","conditions":[{"field":"rating","operator":"gte","value":{"type":"number","value":3}}]}' WHERE id = 12)");
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
                  "(14, 's14', 'smart', 'Scoped', '{\"version\":2,\"query\":\"*\",\"scopeDirIds\":[1]}', 4, 0, 0)");
  // A list inserted by a test is unknown to the fake host until its id is mapped to its class and
  // uuid.
  host.refs["14"] = {ResolvedRef::Class::Smart, "s14"};
  auto got = run_on_index(R"([{"op": "transfer", "source": "12", "target": "10"}])");
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(got->ok) << organize_error_code_name(*got->code);
  EXPECT_EQ(members(10), "1,2,3\n");
  // A rule scoped to a folder the index does not hold is refused, never
  // answered without its scope.
  auto scoped = run_on_index(R"([{"op": "transfer", "source": "14", "target": "10"}])");
  ASSERT_TRUE(scoped);
  // The call itself succeeds and the refusal sits in the reply, hence the check on the code rather
  // than on an error.
  EXPECT_EQ(scoped->code, OrganizeErrorCode::EvaluationUnavailable);
}

// A smart source whose tag or library is gone would select every sound, or
// none without a word: it is refused and nothing changes. A transfer that
// finds nothing to add makes no undo step.
TEST_F(IndexFilterTest, ASmartSourceThatNamesSomethingGoneIsRefused) {
  // Lists 15 and 16 name a tag and a library that do not exist, while 17 is a sound rule whose
  // words match nothing. The first two must be refused; the third must succeed with zero matches.
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) VALUES "
                  "(15, 's15', 'smart', 'Gone tag', '{\"version\":2,\"query\":\"\",\"tagIds\":[999]}', 5, 0, 0), "
                  "(16, 's16', 'smart', 'Gone library', '{\"version\":2,\"query\":\"\",\"libraryIds\":[9]}', 6, 0, 0), "
                  "(17, 's17', 'smart', 'Nothing', '{\"version\":2,\"query\":\"no such words\"}', 7, 0, 0)");
  host.refs["15"] = {ResolvedRef::Class::Smart, "s15"};
  host.refs["16"] = {ResolvedRef::Class::Smart, "s16"};
  host.refs["17"] = {ResolvedRef::Class::Smart, "s17"};
  // The user's last change: Wind's sounds into Rain.
  auto prior = run_on_index(R"([{"op": "transfer", "source": "11", "target": "10"}])");
  ASSERT_TRUE(prior && prior->ok);
  // Kept to prove later that neither the refused calls nor the empty transfer replaced or undid
  // this step.
  const auto prior_step = history.current();
  ASSERT_TRUE(prior_step.exists);
  const std::string before = members(10);
  for (const char* source : {"15", "16"}) {
    SCOPED_TRACE(source);
    auto got = run_on_index(std::string(R"([{"op": "transfer", "source": ")") + source + R"(", "target": "10"}])");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->code, OrganizeErrorCode::EvaluationUnavailable);
    EXPECT_EQ(members(10), before);
  }
  auto nothing = run_on_index(R"([{"op": "transfer", "source": "17", "target": "10"}])");
  ASSERT_TRUE(nothing) << nothing.error().message;
  ASSERT_TRUE(nothing->ok) << organize_error_code_name(*nothing->code);
  EXPECT_EQ(nothing->results[0].matched, 0u);
  // The empty transfer offers no undo of its own; otherwise undoing it would take the place of the
  // user's earlier change.
  EXPECT_FALSE(nothing->undo_available);
  EXPECT_EQ(members(10), before);
  EXPECT_EQ(history.current().records, prior_step.records) << "the last change can still be undone";
  EXPECT_FALSE(history.current().undone);
}

}  // namespace
}  // namespace orvane::domain::organize

namespace orvane::domain::organize {
namespace {

// The after_planning hook writes between the plan and its application. The sort was planned for
// two items and finds three, so the whole call fails with an error instead of a reply, and the
// item added meanwhile stays in place.
TEST_F(IndexFilterTest, ASortRefusesACollectionThatChangedAfterPlanning) {
  // Rain holds 1 and 2; the plan puts them 2, 1; the app adds 3 meanwhile.
  host.after_planning = [&] {
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (10, 1, 3, 2, 6)");
  };
  auto got = run_on_index(R"([{"op": "sort_items", "target": "10", "by": "file_name", "order": "desc"}])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, texts::kRolledBack);
  EXPECT_EQ(members(10), "1,2,3\n");
  // Unchanged, the same plan applies.
  host.after_planning = nullptr;
  // Rain is back to 1 and 2, and with the hook cleared nothing is inserted this time, so file_name
  // descending gives "2,1".
  core_exec(db(), "DELETE FROM list_items WHERE list_id = 10 AND file_id = 3");
  auto again = run_on_index(R"([{"op": "sort_items", "target": "10", "by": "file_name", "order": "desc"}])");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(members(10), "2,1\n");
}

TEST_F(IndexFilterTest, AConditionsQueryThatCannotRunIsLoggedAndUnavailable) {
  auto buffer = std::make_shared<std::string>();
  // Installed before the store is poisoned, so that the warning logged during the evaluation lands
  // in buffer.
  logging::install_for_tests(*logging::LogFilter::parse("warn"), buffer, {});
  {
    // The inner scope lets go of the read access and the store before run_on_index needs the same
    // index.
    auto access = built->read();
    ASSERT_TRUE(access);
    auto store = access->parts().column_store.lock();
    ASSERT_TRUE(store);
    store->poison_for_tests();
  }
  const std::string rated = R"({"field": "rating", "operator": "gte", "value": {"type": "number", "value": 3}})";
  auto got = run_on_index(R"([{"op": "keep_matching", "target": "11", "conditions": [)" + rated + "]}]");
  // Put back before the assertions, because a failing ASSERT leaves the test at once and would
  // keep the test log installed for later tests.
  logging::reset_for_tests();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->code, OrganizeErrorCode::EvaluationUnavailable);
  EXPECT_NE(buffer->find("conditions の評価に失敗 (evaluation_unavailable)"), std::string::npos) << *buffer;
  // A condition that could not be evaluated must not count as matching nothing, which would have
  // emptied Wind.
  EXPECT_EQ(members(11), "1,2,3,4,5\n");
}

}  // namespace
}  // namespace orvane::domain::organize

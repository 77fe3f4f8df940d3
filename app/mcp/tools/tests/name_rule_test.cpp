// One name rule for every tool and the catalogue behind them: a name that
// differs from a taken one only in the case of any letter (not only A-Z), or
// in how an accent is written, is that name. A tool that refuses a taken name
// says so with -32602 and the name, never with an internal error; one that
// numbers names numbers it; a folder of the assistant's own is found again.
#include "database/write_gate.h"
#include "search_harness.h"
#include "test_support/name_spellings.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// These three are compared as whole messages, so a change of wording in a tool has to be made here
// too. The tag text does not say that a name was taken, unlike the two above it.
constexpr std::string_view kCollectFailed = "collection creation failed (name may already exist)";
constexpr std::string_view kSmartFailed = "smart collection creation failed (name may already exist)";
constexpr std::string_view kTagRefused = "could not create the tag; please check in the Orvane app";

using orvane::testing::kSameNameSpellings;

class NameRule : public SearchToolsTest {
 protected:
  // Runs before the body of any test, so the registry has its write gate by the time the first
  // tool is called.
  NameRule() { registry->manage(std::make_shared<infra::database::WriteGate>()); }
  // Gives the first column of the first row. "(none)" stands for no row or a failed statement and
  // "(not text)" for a value that could not be read as text, so a failed comparison shows which of
  // them happened.
  std::string text(const std::string& sql) {
    std::string out = "(none)";
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto stmt = c.prepare(sql);
      if (stmt && stmt->step().value_or(false)) out = stmt->get_text(0).value_or("(not text)");
    });
    return out;
  }
  // Only builds the arguments; the caller sends them. It reads kicks, so a test must fill that
  // handle first. Without a folder the argument is left out altogether, not sent as null.
  Json collect(std::vector<std::string> names, std::optional<std::string> folder = std::nullopt) {
    Json specs = Json::array();
    for (auto& n : names) specs.push_back(Json{{"name", n}, {"from_handle", kicks}});
    Json args{{"collections", specs}};
    if (folder) args["parent_folder_name"] = *folder;
    return args;
  }
  // The data must echo the name as the caller wrote it, not the spelling already stored. A failed
  // ASSERT leaves only this helper, so the calling test goes on to its next check.
  void expect_taken(const Answer& a, std::string_view message, const std::string& name) {
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.code, mcp::kInvalidParams) << a.message;
    EXPECT_EQ(a.message, message);
    EXPECT_EQ(a.data, Json({{"input", name}}));
  }
  // Empty until a test stores the handle of its own search here.
  std::string kicks;
};

TEST_F(NameRule, ACollectionNameTakenUnderTheRuleIsRefusedWithTheName) {
  kicks = search(R"({"queries":["kick"]})")["result_handle"];
  for (const auto& p : kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    // Written straight into the database, so the assistant's tools did not make it. The stored
    // spelling is p.taken, while the calls below ask for p.other.
    core("INSERT INTO lists (uuid, kind, name, created_at, updated_at) VALUES (lower(hex(randomblob(16))), "
         "'collection', '" + std::string(p.taken) + "', 0, 0)");
    // Read after the insert above, so the taken row is already counted and any difference comes
    // from the refused calls.
    const auto lists = count("SELECT COUNT(*) FROM lists");
    const auto step = history->current().generation;
    expect_taken(call("orvane_collect", collect({p.other})), kCollectFailed, p.other);
    expect_taken(call("orvane_smart_create", Json{{"name", p.other}, {"queries", {"kick"}}}), kSmartFailed, p.other);
    // The taken collection was stored without a folder, yet the name is refused inside a folder
    // too. The folder "New" must not be left behind by the refusal, which the count of
    // list_folders below checks.
    expect_taken(call("orvane_smart_create", Json{{"name", p.other}, {"queries", {"kick"}}, {"parent_folder_name", "New"}}),
                 kSmartFailed, p.other);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lists"), lists);
    EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders WHERE name = 'New'"), 0);
    EXPECT_EQ(history->current().generation, step) << "nothing was journalled";
  }
  // Two of one call, the second another way of writing the first.
  expect_taken(call("orvane_collect", collect({"\xC3\x96" "1", "\xC3\xB6" "1"})), kCollectFailed, "\xC3\xB6" "1");
  // The first name was free, so this shows that the refusal of the second takes the whole call
  // back. The literals are split before the "1" because a hex escape would otherwise swallow it as
  // another digit.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE name = '\xC3\x96" "1'"), 0);
}

TEST_F(NameRule, AFolderOfOurOwnIsFoundAgainByAnyWritingOfItsNameAndAUsersGetsANumber) {
  kicks = search(R"({"queries":["kick"]})")["result_handle"];
  // Split after the escape because "b" and "e" are hex digits and would be read as part of it.
  Answer first = call("orvane_collect", collect({"A"}, "\xC3\x9C" "ber"));  // Über
  ASSERT_TRUE(first.ok) << first.message;
  Answer again = call("orvane_collect", collect({"B"}, "\xC3\xBC" "ber"));  // über
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(again.reply["folder_id"], first.reply["folder_id"]);
  Answer smart = call("orvane_smart_create", Json{{"name", "C"}, {"queries", {"kick"}}, {"parent_folder_name", "\xC3\x9C" "BER"}});
  ASSERT_TRUE(smart.ok) << smart.message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM list_folders"), 1);
  // Three are A, B and the smart collection C: both kinds are rows of the same table, and all
  // three calls ended in the one folder.
  EXPECT_EQ(count("SELECT COUNT(*) FROM lists WHERE parent_folder_id = " + first.reply["folder_id"].dump()), 3);

  // A root folder the user made is never taken over, in any writing; the
  // numbered folder made beside it is ours, and found again.
  for (const auto& p : kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    // Inserted behind the tools, so the folder is not recorded as the assistant's own and counts
    // as the user's.
    core("INSERT INTO list_folders (uuid, name, parent_folder_id, sort_order, created_at) VALUES "
         "(lower(hex(randomblob(16))), '" + std::string(p.taken) + "', NULL, 9, 0)");
    // The collection's name carries the spelling as well, so that the call depends on the folder's
    // name and is not refused for a collection made in an earlier round.
    Answer a = call("orvane_collect", collect({std::string("In ") + p.taken}, p.other));
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(text("SELECT name FROM list_folders WHERE id = " + a.reply["folder_id"].dump()), std::string(p.other) + " (1)");
    // This tool makes a new folder instead of reusing one. The plain name is the user's and " (1)"
    // was made by the collect just above, so the next free number is 2.
    Answer made = call("orvane_collection_create_folder", Json{{"name", p.other}});
    ASSERT_TRUE(made.ok) << made.message;
    EXPECT_EQ(made.reply["name"], std::string(p.other) + " (2)");
  }
}

TEST_F(NameRule, TagsAndLibraryFoldersTakeTheRuleAmongTheirSiblings) {
  for (const auto& p : kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    // Placed at the root, as is the library folder below, because the rule for these two compares
    // a name with its siblings only.
    core("INSERT INTO tags (name, parent_id, sort_order, created_at, uuid) VALUES ('" + std::string(p.taken) +
         "', NULL, 0, 0, lower(hex(randomblob(16))))");
    core("INSERT INTO organizing_folders (name, parent_folder_id, sort_order, created_at, uuid) VALUES ('" +
         std::string(p.taken) + "', NULL, 0, 0, lower(hex(randomblob(16))))");
    // The rows above went straight into the database, so the index is rebuilt before the tag tools
    // are asked about them.
    rebuild_index();
    const auto tags = count("SELECT COUNT(*) FROM tags");
    Answer created = call("orvane_tag_create", Json{{"path", p.other}});
    ASSERT_FALSE(created.ok) << "the user's tag is found, not made again";
    EXPECT_EQ(created.message, kTagRefused);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), tags);

    // A tag of our own renamed to the name, or moved beside it.
    Answer own = call("orvane_tag_create", Json{{"path", std::string("Mine/") + p.other}});
    // The same name is accepted here because its parent is "Mine": the user's tag sits at the root
    // and is no sibling of it.
    ASSERT_TRUE(own.ok) << own.message;
    const std::uint32_t leaf = own.reply["leaf_tag_id"];
    Answer parent = call("orvane_tag_create", Json{{"path", std::string("Top ") + p.taken}});
    ASSERT_TRUE(parent.ok) << parent.message;
    // Both tags are at the root here, so the new name meets the user's tag. A rename is refused,
    // while the move below settles the same clash with a number.
    Answer renamed = call("orvane_tag_rename", Json{{"tag_id", parent.reply["leaf_tag_id"]}, {"new_name", p.other}});
    ASSERT_FALSE(renamed.ok);
    EXPECT_EQ(renamed.message, "could not rename the tag; please check in the Orvane app");
    // A null parent means the root. The leaf arrives beside the user's tag, and the move goes
    // through with " (1)" added to its name.
    Answer moved = call("orvane_tag_move", Json{{"tag_id", leaf}, {"new_parent_tag_id", nullptr}});
    ASSERT_TRUE(moved.ok) << moved.message;
    EXPECT_EQ(text("SELECT name FROM tags WHERE id = " + std::to_string(leaf)), std::string(p.other) + " (1)");
    // Removes the numbered tag, so it does not stand at the root when the next spelling is tried.
    ASSERT_TRUE(call("orvane_tag_delete", Json{{"tag_id", leaf}}).ok);

    Answer folder = call("orvane_library_folder_create", Json{{"name", p.other}});
    ASSERT_TRUE(folder.ok) << folder.message;
    // The folder was asked for under p.other, so the caller learns the numbered name only from
    // this field of the reply.
    EXPECT_EQ(folder.reply["appliedName"], std::string(p.other) + " (1)");
  }
}

TEST_F(NameRule, ALibraryNameTakenUnderTheRuleIsAConflict) {
  op_index = true;
  number_trees();
  for (const auto& p : kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    // Library 2 takes the stored spelling and library 1 is then renamed to the other one. The
    // update overwrites the name of the round before, so each spelling is tried against its own
    // partner.
    core("UPDATE libraries SET display_name = '" + std::string(p.taken) + "' WHERE id = 2");
    Json ref = library_ref(1);
    Answer a = call("orvane_node_rename", Json{{"tree", ref["tree"]}, {"index", ref["index"]}, {"new_name", p.other}});
    // A library name is refused like a collection's, not numbered, and the message is a short
    // fixed word while the name travels in the data.
    expect_taken(a, "rename-conflict", p.other);
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

// Metadata, identity and index-status commands through the JSON entry.
#include <gtest/gtest.h>

#include "commands_search/search_commands.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/fake_ports.h"

namespace orvane::commands::search {
namespace {

using namespace domain::search;
using domain::search::testing::CatalogueTest;

// Library 1 holds one file, id 4, with a genre row. Only the database and a fake index are set:
// the pending-deletions and coordinator functions start unset, which the index-status test relies
// on.
class CatalogueCommands : public CatalogueTest {
 protected:
  CatalogueCommands() {
    add_library(1, (tmp.path() / "lib").string());
    add_file(1, 4, "a.wav");
    lib(1, "INSERT INTO lib.file_metadata VALUES (4, 'genre', 'Weather')");
    states.db = db.get();
    states.index = &index;
  }
  // Goes through the JSON entry, so argument parsing and the exact error texts are tested too.
  Result<std::string, std::string> call(std::string_view name, std::string_view args) {
    return dispatch_json_for_tests(name, args, states);
  }
  domain::search::testing::FakeIndex index;
  SearchCommandStates states;
};

TEST_F(CatalogueCommands, MetadataBatchAndKeyChecks) {
  auto reply = call("get_files_metadata_batch", R"({"keys":[{"libraryId":1,"fileId":4}]})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_NE(reply->find(R"("genre":"Weather")"), std::string::npos);
  // The bad value sits in a nested fileId, yet the error names `keys`, the top-level argument.
  auto bad = call("get_files_metadata_batch", R"({"keys":[{"libraryId":1,"fileId":-4}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `keys` for command `get_files_metadata_batch`: invalid value: integer "
            "`-4`, expected u32");
}

TEST_F(CatalogueCommands, IdentityReplyOrNull) {
  // Both files really exist on disk, so the null for other.wav comes from its lying outside the
  // library and not from a missing file. Having no match is a successful reply, not an error.
  orvane::testing::write_text(tmp / "lib/a.wav", "x");
  Json args = {{"path", (tmp / "lib/a.wav").string()}};
  EXPECT_EQ(call("resolve_library_file_by_identity", args.dump()).value_or(""),
            R"({"libraryId":1,"fileId":4})");
  orvane::testing::write_text(tmp / "other.wav", "x");
  Json other = {{"path", (tmp / "other.wav").string()}};
  EXPECT_EQ(call("resolve_library_file_by_identity", other.dump()).value_or(""), "null");
}

TEST_F(CatalogueCommands, IndexStatusAtRestAndBusy) {
  // With both functions unset, the command reports 0 and false instead of failing.
  EXPECT_EQ(call("get_index_status", "{}").value_or(""),
            R"({"generation":1,"activeRebuilds":0,"pendingDeletions":0,"coordinatorBusy":false})");
  // Only the number of ids is reported: libraries 3 and 4 give pendingDeletions 2.
  states.pending_deletions = [] { return std::vector<std::uint32_t>{3, 4}; };
  states.coordinator_busy = [] { return true; };
  EXPECT_EQ(call("get_index_status", "{}").value_or(""),
            R"({"generation":1,"activeRebuilds":0,"pendingDeletions":2,"coordinatorBusy":true})");
  // Both index commands answer null on success, even while the coordinator reports busy.
  EXPECT_EQ(call("clear_folder_index", "{}").value_or(""), "null");
  EXPECT_EQ(call("rebuild_folder_index", "{}").value_or(""), "null");
}

}  // namespace
}  // namespace orvane::commands::search

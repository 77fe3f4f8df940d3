// Settings, snapshot and drag commands through the JSON-in, JSON-out entry.
#include <gtest/gtest.h>

#include "commands_search/search_commands.h"
#include "domain_search_testing/db_fixture.h"
#include "test_support/temp_dir.h"

namespace orvane::commands::search {
namespace {

using namespace domain::search;

// Owns the state objects the commands write to, so a test can check the stored value directly and
// not just the reply.
class SettingsCommands : public domain::search::testing::CatalogueTest {
 protected:
  SettingsCommands() {
    add_library(4);  // the home scope names a library of the catalogue
    // states takes plain pointers to members of this fixture, and a test may null one to act as a
    // program that never registered it.
    states.db = db.get();
    states.mcp_search_fields = &fields;
    states.mcp_home_scope = &home;
    states.search_snapshot = &snapshot;
    states.now_ms = [] { return std::int64_t{0}; };
  }
  // Hands back the raw result with no expectation of its own, since these tests look at refusals
  // as often as at successes.
  Result<std::string, std::string> call(std::string_view name, std::string_view args) {
    return dispatch_json_for_tests(name, args, states);
  }
  McpSearchFieldsState fields;
  McpHomeScopeState home;
  SearchSnapshotState snapshot;
  SearchCommandStates states;
};

TEST_F(SettingsCommands, DispatchRejectsUnknownNamesAndBadArguments) {
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  };
  // Names are matched exactly: a capital letter or a trailing space makes the command unknown. For
  // libraryId, 1.5 is refused as the wrong type, while -2 is an integer and is refused for its
  // value.
  const Case cases[] = {
      {"Set_mcp_search_fields", "{}", "Command Set_mcp_search_fields not found"},
      {"set_mcp_search_fields ", "{}", "Command set_mcp_search_fields  not found"},
      {"set_mcp_search_fields", "{}",
       "invalid args `fields` for command `set_mcp_search_fields`: command set_mcp_search_fields "
       "missing required key fields"},
      {"set_mcp_search_fields", R"({"fields":null})",
       "invalid args `fields` for command `set_mcp_search_fields`: invalid type: null, expected "
       "struct SearchFieldsDto"},
      {"set_mcp_search_fields", R"({"fields":{"title":"yes"}})",
       "invalid args `fields` for command `set_mcp_search_fields`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"set_mcp_search_fields", R"({"fields":{"title":true,"title":false}})",
       "invalid args `fields` for command `set_mcp_search_fields`: duplicate field `title`"},
      {"set_mcp_home_scope", R"({"libraryId":1.5})",
       "invalid args `libraryId` for command `set_mcp_home_scope`: invalid type: floating point "
       "`1.5`, expected u32"},
      {"set_mcp_home_scope", R"({"libraryId":-2})",
       "invalid args `libraryId` for command `set_mcp_home_scope`: invalid value: integer `-2`, "
       "expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto got = call(c.name, c.args);
    // Stops the test on an unexpected success, because the next line reads an error that would not
    // be there.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
  EXPECT_EQ(fields.get(), SearchFieldsDto{});  // nothing changed by the refused calls
}

TEST_F(SettingsCommands, SetsTheMirroredSettings) {
  // The unknown key `extra` is ignored, not refused.
  auto a = call("set_mcp_search_fields", R"({"fields":{"folderPath":true},"extra":1})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, "null");
  EXPECT_TRUE(fields.get().folder_path);
  // The whole record is replaced: folderPath, set to true just above, falls back to its default
  // because this call leaves it out.
  ASSERT_TRUE(call("set_mcp_search_fields", R"({"fields":{}})"));
  EXPECT_EQ(fields.get(), SearchFieldsDto{});

  // A null folderId counts the same as one left out, so the first member of the scope is empty.
  ASSERT_TRUE(call("set_mcp_home_scope", R"({"folderId":null,"libraryId":4,"dirPath":"Rain"})"));
  EXPECT_EQ(home.snapshot(), (HomeScope{std::nullopt, 4u, std::string("Rain")}));
  // A dirPath with no library beside it is accepted but not kept; the scope becomes the empty one
  // and the earlier library 4 is gone.
  ASSERT_TRUE(call("set_mcp_home_scope", R"({"dirPath":"Rain"})"));
  EXPECT_EQ(home.snapshot(), HomeScope{});
}

TEST_F(SettingsCommands, SnapshotAndMissingState) {
  auto none = call("get_search_snapshot", "{}");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "null");
  ASSERT_TRUE(call("report_search_snapshot", R"({"json":"{\"version\":2,\"query\":\"x\"}"})"));
  // The argument is a string that holds JSON. What is stored is that string with one layer of
  // escaping removed.
  EXPECT_EQ(snapshot.get(), std::optional<std::string>(R"({"version":2,"query":"x"})"));
  // Read back as the text that was reported, for a reloaded page.
  auto held = call("get_search_snapshot", "{}");
  ASSERT_TRUE(held);
  // The reply is the stored text as a JSON string, so the quotes are escaped again; it is not sent
  // as an object.
  EXPECT_EQ(*held, R"("{\"version\":2,\"query\":\"x\"}")");
  auto bad = call("report_search_snapshot", R"({"json":"nope"})");
  ASSERT_FALSE(bad);
  // A refused report also drops the snapshot held before, so an outdated one is not read back.
  EXPECT_EQ(snapshot.get(), std::nullopt);
  states.search_snapshot = nullptr;
  auto unmanaged = call("report_search_snapshot", R"({"json":null})");
  ASSERT_FALSE(unmanaged);
  EXPECT_EQ(unmanaged.error(),
            "state not managed for field `state` on command `report_search_snapshot`. You must "
            "call `.manage()` before using this command");
}

TEST_F(SettingsCommands, DragPathsContainDir) {
  orvane::testing::TempDir tmp;
  orvane::testing::write_text(tmp / "a.wav", "x");
  // The file comes first and the folder second, so the answer cannot rest on the first path alone.
  Json folder_args = {{"paths", {(tmp / "a.wav").string(), tmp.path().string()}}};
  Json file_args = {{"paths", {(tmp / "a.wav").string()}}};
  // A refusal would become an empty string here, which equals neither "true" nor "false", so it
  // fails the check.
  EXPECT_EQ(call("drag_paths_contain_dir", folder_args.dump()).value_or(""), "true");
  EXPECT_EQ(call("drag_paths_contain_dir", file_args.dump()).value_or(""), "false");
  EXPECT_FALSE(call("drag_paths_contain_dir", R"({"paths":[1]})"));
}

}  // namespace
}  // namespace orvane::commands::search

// resolve_files_by_paths and resolve_clipboard_files, JSON in and JSON out.
#include <gtest/gtest.h>

#include "commands_search/search_commands.h"
#include "domain_search_testing/db_fixture.h"

namespace orvane::commands::search {
namespace {

using namespace domain::search;
using domain::search::testing::CatalogueTest;

// Stands in for the system clipboard. Reading returns a copy of `next` and leaves it in place, so
// the same list can be pasted twice.
class ScriptedClipboard final : public ClipboardFileReader {
 public:
  Result<std::vector<std::string>, std::string> read_file_list() override { return next; }
  Result<std::vector<std::string>, std::string> next = std::vector<std::string>{};
};

// Library 1 is rooted at `root` and holds files 7 and 8 in the folder Rain. Progress records are
// collected as text, so a test can compare their number, order and content.
class PathCommands : public CatalogueTest {
 protected:
  PathCommands() {
    root = tmp.path() / "sounds";
    add_library(1, root.string());
    add_file(1, 7, "Rain/a.wav");
    add_file(1, 8, "Rain/b.wav");
    states.db = db.get();
    states.clipboard = &clipboard;
    states.last_app_copied = &last_copied;
    // Stricter than the real one: it takes only unsigned numbers as a channel, while the
    // registered one refuses only null.
    states.open_progress = [this](const Json& channel) -> Result<ProgressSink, std::string> {
      if (!channel.is_number_unsigned()) return unexpected(std::string("invalid type: channel"));
      return ProgressSink([this](const OrderedJson& r) { records.push_back(r.dump()); });
    };
  }
  // Turns a path relative to the library into the absolute one that the commands take.
  std::string p(const std::string& rel) { return (root / rel).string(); }
  Result<std::string, std::string> call(std::string_view name, const Json& args) {
    return dispatch_json_for_tests(name, args.dump(), states);
  }

  std::filesystem::path root;
  ScriptedClipboard clipboard;
  LastAppCopiedFiles last_copied;
  SearchCommandStates states;
  std::vector<std::string> records;
};

TEST_F(PathCommands, ResolvesPathsWithProgress) {
  // File b is given by itself and again through its folder. It is matched once and keeps its first
  // place, so the order is 8, then 7, and the repeat is not counted as unmatched.
  auto reply = call("resolve_files_by_paths",
                    {{"paths", {p("Rain/b.wav"), p("Rain")}}, {"maxCandidates", 5}, {"onProgress", 1}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply,
            R"({"matched":[{"libraryId":1,"fileId":8},{"libraryId":1,"fileId":7}],"unmatched":0,)"
            R"("skippedByLimit":0,"truncated":false,"outside":false,"cancelled":false})");
  // Progress starts at 0 of 2, and the closing record repeats the full count, so a listener must
  // accept the same numbers twice.
  EXPECT_EQ(records, (std::vector<std::string>{R"({"done":0,"total":2})", R"({"done":2,"total":2})",
                                               R"({"done":2,"total":2})"}));
  // With no paths the call succeeds, reports `outside` as true and sends no progress, although a
  // valid channel was given.
  records.clear();
  auto empty = call("resolve_files_by_paths",
                    {{"paths", Json::array()}, {"maxCandidates", 0}, {"onProgress", 1}});
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->find(R"("outside":true)"), std::string::npos);
  EXPECT_TRUE(records.empty());
}

TEST_F(PathCommands, MaxCandidatesMustBeAWholeU32) {
  // Each is wrong in its own way: negative, fractional, whole but written as a float, one past the
  // largest u32 (4294967295), and a string.
  for (const char* bad : {"-1", "2.5", "5.0", "4294967296", "\"5\""}) {
    SCOPED_TRACE(bad);
    // Built as raw text, so each number reaches the parser exactly as spelt here.
    auto reply = dispatch_json_for_tests("resolve_files_by_paths",
                                         std::string(R"({"paths":[],"onProgress":1,"maxCandidates":)") + bad + "}",
                                         states);
    ASSERT_FALSE(reply);
    // The ending differs with the kind of value, so only the common start is compared.
    EXPECT_EQ(reply.error().rfind("invalid args `maxCandidates` for command `resolve_files_by_paths`: ", 0), 0u);
  }
  // The channel is required even when there are no paths to report on.
  auto no_channel = dispatch_json_for_tests("resolve_files_by_paths", R"({"paths":[],"maxCandidates":1})", states);
  ASSERT_FALSE(no_channel);
  EXPECT_NE(no_channel.error().find("missing required key onProgress"), std::string::npos);
}

TEST_F(PathCommands, ClipboardListAndTheAppsOwnCopy) {
  Json args = {{"maxCandidates", 5}, {"onProgress", 1}};
  // An empty clipboard is a success with pathCount 0. Here `outside` is false, unlike
  // resolve_files_by_paths with an empty list.
  auto empty = call("resolve_clipboard_files", args);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty,
            R"({"pathCount":0,"fromAppCopy":false,"matched":[],"unmatched":0,"skippedByLimit":0,)"
            R"("truncated":false,"outside":false,"cancelled":false})");
  EXPECT_TRUE(records.empty());

  // The same two files in a different order: the list still counts as the app's own copy, so the
  // comparison does not depend on order. The matches follow the clipboard, with file 8 first.
  last_copied.store({p("Rain/a.wav"), p("Rain/b.wav")});
  clipboard.next = std::vector<std::string>{p("Rain/b.wav"), p("Rain/a.wav")};
  auto first = call("resolve_clipboard_files", args);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rfind(R"({"pathCount":2,"fromAppCopy":true,"matched":[{"libraryId":1,"fileId":8})", 0), 0u)
      << *first;
  // The clipboard is unchanged, yet the second paste is no longer the app's own: the first match
  // used up the stored list.
  auto second = call("resolve_clipboard_files", args);
  ASSERT_TRUE(second);
  EXPECT_NE(second->find(R"("fromAppCopy":false)"), std::string::npos);
}

TEST_F(PathCommands, ClipboardThatCannotBeOpened) {
  states.clipboard = nullptr;  // no display: the headless reader
  auto reply = call("resolve_clipboard_files", {{"maxCandidates", 5}, {"onProgress", 1}});
  // A clipboard that cannot be read is an error, which keeps it apart from the empty list that
  // succeeds above.
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().rfind("クリップボードを開けません: ", 0), 0u);
}

}  // namespace
}  // namespace orvane::commands::search

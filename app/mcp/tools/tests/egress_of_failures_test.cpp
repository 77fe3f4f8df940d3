// What the assistant is told when a library cannot be read or written, and
// the tools' other refusals that carry what the caller or the catalogue
// gave: each line as the server writes it passes the egress check with no
// finding (no path, no file name, no bulk), so the program's own alarm stays
// quiet on its own words. The assistant is told of a library only as the
// tools' texts speak of one, never by its name or its catalogue's place.
#include "catalogue_holder.h"
#include "collection_tools_fixture.h"
#include "database/db.h"
#include "mcp/egress_inspector.h"

namespace orvane::mcp_tools::testing {
namespace {

using infra::database::testing::CatalogueHolder;

class EgressOfFailuresTest : public CollectionToolsTest {
 protected:
  // The line the server writes for one call of `tool`.
  std::string line_of(std::string_view tool, const Json& args) {
    Json m = {{"jsonrpc", "2.0"}, {"id", ++next_id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}};
    return handler->handle_line(m.dump()).value_or("");
  }
  // What the check finds in it, with the file names of both libraries and
  // their roots as the markers a session samples.
  std::vector<mcp::EgressFinding> findings(std::string_view line) {
    mcp::EgressMarkers markers;
    for (int i = 1; i <= 10; ++i) {
      markers.canaries.push_back("kick " + std::to_string(i));
      markers.canaries.push_back("rain " + std::to_string(i));
    }
    markers.library_roots = {"/data/one", "/data/two", tmp.path().string()};
    return mcp::inspector_scan_frame(line, markers);
  }
};

TEST_F(EgressOfFailuresTest, EveryFailureTextPassesTheEgressCheck) {
  const std::string lib1 = domain::search::testing::lib_uuid(1);
  Answer made = call("orvane_tag_create", Json{{"path", "Held"}});
  ASSERT_TRUE(made.ok) << made.message;
  const int tag = made.reply["leaf_tag_id"].get<int>();
  const std::string both = search(R"({"queries":["kick","rain"]})")["result_handle"];
  const std::string kicks = search(R"({"queries":["kick"]})")["result_handle"];
  const std::uint32_t mixed = own_collection("Mixed", 5);
  core("UPDATE libraries SET display_name = 'LibOne' WHERE id = 1");
  std::vector<std::uint32_t> unknown_tags;
  for (std::uint32_t id = 100000; id < 100100; ++id) unknown_tags.push_back(id);

  struct Provocation {
    const char* name;
    std::function<void()> before;
    std::function<std::string()> line;
    std::string says;  // a piece of what the assistant is told
  };
  std::optional<CatalogueHolder> kept;
  auto hold = [&] { kept.emplace(*db, lib1, CatalogueHolder::Then::KeepsIt); };
  auto damage = [&] {
    infra::database::mark_catalogue_damaged(*db, lib1, "database disk image is malformed");
  };
  const Provocation cases[] = {
      {"tags of a held library among others", hold,
       [&] { return line_of("orvane_tag_apply", Json{{"tag_ids", {tag}}, {"result_handle", both}}); },
       "libraries_failed_reason"},
      {"tags of a held library alone", hold,
       [&] { return line_of("orvane_tag_apply", Json{{"tag_ids", {tag}}, {"result_handle", kicks}}); },
       "the library's catalogue (its meta.db) is held by another program"},
      {"a rating of a held library", hold,
       [&] { return line_of("orvane_rating_set", Json{{"rating", 3}, {"result_handle", kicks}}); },
       "is held by another program"},
      {"a batch step of a held library", hold,
       [&] {
         return line_of("orvane_batch",
                        Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 2}, {"result_handle", kicks}}}}});
       },
       "held by another program"},
      {"a deletion of a tag linked in a held library", hold,
       [&] { return line_of("orvane_tag_delete", Json{{"tag_id", tag}}); }, "is held by another program"},
      {"a keep over items of a damaged library", damage,
       [&] { return line_of("orvane_collection_filter", Json{{"collection_id", mixed}, {"action", "keep_matching"},
                                                              {"queries", {"kick"}}}); },
       "a library whose catalogue cannot be read (damaged, or on a full disk) holds 5 items here"},
      {"100 tag ids no tag has", [] {},
       [&] { return line_of("orvane_tag_apply", Json{{"tag_ids", unknown_tags}, {"result_handle", kicks}}); },
       "no tag has the ids 100000, 100001, 100002, 100003, 100004 and 95 more now"},
      {"a filter with no collection", [] {},
       [&] { return line_of("orvane_collection_filter", Json{{"action", "keep_matching"}, {"queries", {"kick"}}}); },
       "pass exactly ONE of collection_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    const std::string line = c.line();
    kept.reset();
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
    EXPECT_EQ(line.find(lib1), std::string::npos) << "the library's uuid: " << line;
    EXPECT_EQ(line.find("meta.db ("), std::string::npos) << line;
    EXPECT_EQ(line.find("LibOne"), std::string::npos) << "a library's name: " << line;
    EXPECT_EQ(line.find("collection_index"), std::string::npos) << "an argument the tool does not take: " << line;
    const auto found = findings(line);
    EXPECT_TRUE(found.empty()) << found.front().detail << " in " << line;
  }
}

// A lone surrogate escape anywhere in a request is refused under the
// request's own id, so the client is not left waiting for an answer.
TEST_F(EgressOfFailuresTest, ALoneSurrogateIsRefusedUnderTheRequestsId) {
  const std::string cases[] = {
      R"({"jsonrpc":"2.0","id":41,"method":"tools/call","params":{"name":"orvane_search","arguments":{"queries":["\ud800"]}}})",
      R"({"jsonrpc":"2.0","id":41,"method":"tools/call","params":{"name":"orvane_search","arguments":{"queries":["a\udc00b"]}}})",
      R"({"jsonrpc":"2.0","id":41,"method":"tools/call","params":{"name":"orvane_search\ud800","arguments":{}}})",
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(line);
    auto reply = handler->handle_line(line);
    ASSERT_TRUE(reply);
    const Json answer = Json::parse(*reply);
    EXPECT_EQ(answer["id"], 41);
    EXPECT_EQ(answer["error"]["code"], -32700);
  }
  // A pair is a character, and an escaped backslash before "u" is no escape.
  for (const char* fine : {R"(["\ud83d\ude00"])", R"(["\\ud800"])"}) {
    SCOPED_TRACE(fine);
    const std::string line = R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"orvane_search","arguments":{"queries":)" +
                             std::string(fine) + "}}}";
    const Json answer = Json::parse(handler->handle_line(line).value_or("{}"));
    EXPECT_EQ(answer["id"], 42);
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
  }
}

// A collection the user named like a path, in the tree the user chose to
// disclose, is their label: noted, not alarmed on; the same path outside
// any label still is.
TEST(EgressLabels, APathLikeCollectionNameIsTheUsersLabel) {
  const std::vector<std::string> labels = {"/doors/wood"};
  EXPECT_TRUE(mcp::paths_only_in_labels(R"({"name":"/Doors/Wood","items":3})", labels));
  EXPECT_FALSE(mcp::paths_only_in_labels(R"({"name":"/Doors/Wood","path":"/home/u/x"})", labels));
  EXPECT_FALSE(mcp::paths_only_in_labels(R"({"name":"/home/u/x"})", labels));
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

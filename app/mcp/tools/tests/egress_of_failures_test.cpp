// What the assistant is told when a library cannot be read or written, and
// the tools' other refusals that carry what the caller or the catalogue
// gave: each line as the server writes it passes the egress check with no
// finding (no path, no file name, no bulk), so the program's own alarm stays
// quiet on its own words. The assistant is told of a library only as the
// tools' texts speak of one, never by its name or its catalogue's place.
#include <algorithm>
#include <fstream>
#include <functional>
#include <tuple>
#include <optional>

#include "catalogue_holder.h"
#include "collection_tools_fixture.h"
#include "database/damaged_files.h"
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

// Every tool the server lists, called with nothing, with ids and handles
// nothing has (the required arguments alone, then every argument), and the
// tools that reach a library's sounds called on what exists, as it is, while
// another program holds the library and once it is found damaged: whatever
// each answers (a refusal, a warning, a partial change) passes the egress
// check and names no library and no catalogue file.
TEST_F(EgressOfFailuresTest, EveryToolsRefusalsAndWarningsPassTheEgressCheck) {
  const std::string lib1 = domain::search::testing::lib_uuid(1);
  core("UPDATE libraries SET display_name = 'LibOne' WHERE id = 1");
  open_scratch();
  std::vector<Json> tools;
  for (Json cursor; tools.empty() || !cursor.is_null();) {
    Json m = {{"jsonrpc", "2.0"}, {"id", ++next_id}, {"method", "tools/list"}, {"params", Json::object()}};
    if (!cursor.is_null()) m["params"]["cursor"] = cursor;
    const Json listed = Json::parse(handler->handle_line(m.dump()).value_or("{}"));
    ASSERT_TRUE(listed.contains("result")) << listed.dump();
    for (const auto& t : listed["result"]["tools"]) tools.push_back(t);
    cursor = listed["result"].value("nextCursor", Json());
  }
  ASSERT_GT(tools.size(), 40u);

  std::size_t answered = 0, refused = 0;
  const auto check = [&](const std::string& tool, const Json& args) -> std::string {
    SCOPED_TRACE(tool + " " + args.dump());
    const std::string line = line_of(tool, args);
    EXPECT_FALSE(line.empty());
    ++answered;
    if (line.find("\"isError\":true") != std::string::npos || line.find("\"error\":{") != std::string::npos) ++refused;
    EXPECT_EQ(line.find(lib1), std::string::npos) << "the library's uuid: " << line;
    EXPECT_EQ(line.find("/meta.db"), std::string::npos) << "a catalogue file: " << line;
    EXPECT_EQ(line.find("LibOne"), std::string::npos) << "a library's name: " << line;
    const auto found = findings(line);
    EXPECT_TRUE(found.empty()) << found.front().detail << " in " << line;
    return line;
  };

  // A value nothing has for one argument, from its schema.
  const std::function<Json(const Json&)> stale_value = [&](const Json& schema) -> Json {
    if (schema.contains("enum") && !schema["enum"].empty()) return schema["enum"][0];
    std::string type = "object";
    if (schema.contains("type") && schema["type"].is_string()) type = schema["type"];
    for (const auto& one : schema.value("type", Json::array())) {  // ["integer", "null"]
      if (one.is_string() && one != "null") type = one;
    }
    if (type == "array") return Json::array({stale_value(schema.value("items", Json::object()))});
    if (type == "integer" || type == "number") return 999999;
    if (type == "boolean") return false;
    if (type == "string") return "nothing-here";
    return Json::object();
  };
  for (const auto& tool : tools) {
    const std::string name = tool["name"];
    const Json schema = tool.value("inputSchema", Json::object());
    const Json properties = schema.value("properties", Json::object());
    Json required_only = Json::object(), every = Json::object();
    for (const auto& [key, prop] : properties.items()) every[key] = stale_value(prop);
    for (const auto& key : schema.value("required", Json::array())) {
      if (properties.contains(key)) required_only[key.get<std::string>()] = stale_value(properties[key]);
    }
    check(name, Json::object());
    check(name, required_only);
    check(name, every);
  }

  // What exists, made afresh for each call so one call's change (a deletion,
  // a move) leaves the next its own things to act on.
  struct Things {
    std::uint32_t collection = 0, folder = 0;
    int tag = 0;
    std::string handle;
  };
  int round = 0;
  const auto make_things = [&] {
    Things t;
    const std::string n = std::to_string(++round);
    Answer made = call("orvane_tag_create", Json{{"path", "Probe" + n}});
    t.tag = made.ok ? made.reply["leaf_tag_id"].get<int>() : 0;
    t.handle = search(R"({"queries":["kick","rain"]})")["result_handle"];
    t.folder = own_folder("Shelf" + n);
    t.collection = own_collection("Mixed" + n, 5);
    (void)call("orvane_tag_apply", Json{{"tag_ids", {t.tag}}, {"collection_id", t.collection}});
    return t;
  };
  // Whether a held catalogue of library 1 keeps the call from what it does
  // (Writes), whether its damage does (Reads), each then said in the answer.
  enum Reach : unsigned { Neither = 0, Reads = 1, Writes = 2, Both = 3 };
  struct Call {
    const char* tool;
    std::function<Json(const Things&)> args;
    Reach reach = Neither;
  };
  const std::vector<Call> reaching_sounds = {
      {"orvane_search", [](const Things&) { return Json{{"queries", {"kick"}}}; }},
      {"orvane_get_facets", [](const Things& t) { return Json{{"handle", t.handle}}; }},
      {"orvane_similar", [](const Things& t) { return Json{{"result_handle", t.handle}, {"index", 0}}; }},
      {"orvane_rating_set", [](const Things& t) { return Json{{"rating", 3}, {"result_handle", t.handle}}; }, Both},
      {"orvane_rating_set", [](const Things& t) { return Json{{"rating", 2}, {"collection_id", t.collection}}; }, Reads},
      {"orvane_tag_apply", [](const Things& t) { return Json{{"tag_ids", {t.tag}}, {"result_handle", t.handle}}; }, Both},
      {"orvane_tag_remove",
       [](const Things& t) { return Json{{"tag_ids", {t.tag}}, {"collection_id", t.collection}}; }, Both},
      {"orvane_tag_delete", [](const Things& t) { return Json{{"tag_id", t.tag}}; }, Writes},
      {"orvane_tag_stats", [](const Things&) { return Json::object(); }},
      {"orvane_ucs_autotag", [](const Things&) { return Json::object(); }},
      {"orvane_library_stats", [](const Things&) { return Json::object(); }},
      {"orvane_collect",
       [](const Things& t) {
         return Json{{"collections",
                      {Json{{"name", "Taken" + std::to_string(t.collection)}, {"from_handle", t.handle}, {"take_top", 3}}}}};
       }, Reads},
      {"orvane_collection_add_items",
       [](const Things& t) { return Json{{"result_handle", t.handle}, {"collection_id", t.collection}}; }, Reads},
      {"orvane_collection_remove_items",
       [](const Things& t) { return Json{{"collection_id", t.collection}, {"positions", {1}}}; }},
      {"orvane_collection_reorder",
       [](const Things& t) {
         return Json{{"collection_id", t.collection}, {"from_positions", {2}}, {"before_position", 1}};
       }},
      {"orvane_collection_filter",
       [](const Things& t) {
         return Json{{"collection_id", t.collection}, {"action", "keep_matching"}, {"queries", {"kick"}}};
       }},
      {"orvane_collection_filter",
       [](const Things& t) {
         return Json{{"collection_id", t.collection}, {"action", "remove_matching"}, {"min_rating", 5}};
       }},
      {"orvane_collection_similar", [](const Things& t) { return Json{{"collection_id", t.collection}}; }},
      {"orvane_collection_rename",
       [](const Things& t) { return Json{{"id", t.collection}, {"kind", "collection"}, {"new_name", "Renamed"}}; }},
      {"orvane_collection_move",
       [](const Things& t) {
         return Json{{"id", t.collection}, {"kind", "collection"}, {"new_parent_folder_id", t.folder}};
       }},
      {"orvane_collection_delete", [](const Things& t) { return Json{{"id", t.collection}, {"kind", "collection"}}; }},
      {"orvane_smart_create", [](const Things&) { return Json{{"name", "Kicks"}, {"queries", {"kick"}}}; }},
      {"orvane_batch",
       [](const Things& t) {
         return Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 2}, {"result_handle", t.handle}}}}};
       }, Both},
      {"orvane_undo", [](const Things&) { return Json::object(); }, Writes},
      {"orvane_redo", [](const Things&) { return Json::object(); }},
  };
  for (const auto& c : reaching_sounds) {
    EXPECT_TRUE(std::any_of(tools.begin(), tools.end(), [&](const Json& t) { return t["name"] == c.tool; })) << c.tool;
  }
  const auto says = [](const std::string& line, const char* words) { return line.find(words) != std::string::npos; };
  std::optional<CatalogueHolder> kept;
  for (const auto& c : reaching_sounds) {
    SCOPED_TRACE(std::string(c.tool) + " as it is");
    const std::string line = check(c.tool, c.args(make_things()));
    EXPECT_FALSE(says(line, "held by another program") || says(line, "is damaged")) << line;
  }
  for (const auto& c : reaching_sounds) {
    SCOPED_TRACE(std::string(c.tool) + " held by another program");
    const Things things = make_things();
    kept.emplace(*db, lib1, CatalogueHolder::Then::KeepsIt);
    const std::string line = check(c.tool, c.args(things));
    kept.reset();
    if (c.reach & Writes) {
      EXPECT_TRUE(says(line, "is held by another program")) << line;
    }
  }
  // Damage is kept for the rest of the run, and nothing of the library can
  // be made once it is damaged: it comes last, on what was made before.
  std::vector<Things> made;
  for (std::size_t i = 0; i < reaching_sounds.size(); ++i) made.push_back(make_things());
  infra::database::mark_catalogue_damaged(*db, lib1, "database disk image is malformed");
  for (std::size_t i = 0; i < reaching_sounds.size(); ++i) {
    const Call& c = reaching_sounds[i];
    SCOPED_TRACE(std::string(c.tool) + " damaged");
    const std::string line = check(c.tool, c.args(made[i]));
    // Refused as damaged, or done without the library and saying it was left out.
    if (c.reach & Reads) {
      EXPECT_TRUE(says(line, "catalogue (its meta.db) in Orvane's data folder is damaged") ||
                  says(line, "could not be read (its catalogue is damaged), so its sounds are left out"))
          << line;
    }
  }
  // The sweep provoked refusals, and reached past them too.
  EXPECT_GT(refused, tools.size());
  EXPECT_GT(answered, refused + reaching_sounds.size());
}

// core.db found damaged while the program runs (a page of one of its tables
// SQLite cannot read): every tool that would change the tags, the
// collections or the libraries says so, in the words every face uses, and
// nothing more is written to the file.
TEST_F(EgressOfFailuresTest, EveryChangeMeetingADamagedCoreDbSaysSoAndWritesNothing) {
  const std::string handle = search(R"({"queries":["kick","rain"]})")["result_handle"];
  const std::uint32_t mixed = own_collection("Mixed", 5);
  const std::uint32_t shelf = own_folder("Shelf");
  Answer made = call("orvane_tag_create", Json{{"path", "Wood"}});
  ASSERT_TRUE(made.ok) << made.message;
  const int tag = made.reply["leaf_tag_id"].get<int>();
  const auto core_db = db->data_dir() / "core.db";
  const auto bytes_of = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  infra::database::record_damaged_file(core_db, {infra::database::DamageKind::PageDamaged, {"list_items", "7"}});
  const std::string before = bytes_of(core_db) + bytes_of(core_db.string() + "-wal");
  // Each change, and whether it writes core.db; those that write only the
  // libraries' catalogues go on.
  const std::vector<std::tuple<const char*, Json, bool>> changes = {
      {"orvane_tag_create", Json{{"path", "Metal"}}, true},
      {"orvane_tag_rename", Json{{"tag_id", tag}, {"new_name", "Oak"}}, true},
      {"orvane_tag_move", Json{{"tag_id", tag}, {"position", 1}}, true},
      {"orvane_tag_delete", Json{{"tag_id", tag}}, true},
      {"orvane_collect", Json{{"collections", {Json{{"name", "Taken"}, {"from_handle", handle}, {"take_top", 3}}}}}, true},
      {"orvane_collection_create_folder", Json{{"name", "Crate"}}, true},
      {"orvane_collection_add_items", Json{{"result_handle", handle}, {"collection_id", mixed}}, true},
      {"orvane_collection_remove_items", Json{{"collection_id", mixed}, {"positions", {1}}}, true},
      {"orvane_collection_reorder", Json{{"collection_id", mixed}, {"from_positions", {2}}, {"before_position", 1}},
       true},
      {"orvane_collection_filter", Json{{"collection_id", mixed}, {"action", "keep_matching"}, {"queries", {"rain"}}},
       true},
      {"orvane_collection_rename", Json{{"id", mixed}, {"kind", "collection"}, {"new_name", "Renamed"}}, true},
      {"orvane_collection_move", Json{{"id", mixed}, {"kind", "collection"}, {"new_parent_folder_id", shelf}}, true},
      {"orvane_smart_create", Json{{"name", "Kicks"}, {"queries", {"kick"}}}, true},
      {"orvane_tag_apply", Json{{"tag_ids", {tag}}, {"result_handle", handle}}, false},
      {"orvane_rating_set", Json{{"rating", 4}, {"collection_id", mixed}}, false},
      {"orvane_batch", Json{{"ops", {Json{{"op", "rating_set"}, {"rating", 2}, {"result_handle", handle}}}}}, false},
  };
  for (const auto& [tool, args, writes_core] : changes) {
    SCOPED_TRACE(tool);
    const std::string line = line_of(tool, args);
    const bool said = line.find(std::string(infra::database::kCoreDamagedSentence)) != std::string::npos;
    EXPECT_EQ(said, writes_core) << line;
    if (!writes_core) {
      EXPECT_NE(line.find("\"isError\":false"), std::string::npos) << line;
    }
    EXPECT_EQ(bytes_of(core_db) + bytes_of(core_db.string() + "-wal"), before) << "core.db was written";
    EXPECT_TRUE(findings(line).empty()) << line;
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

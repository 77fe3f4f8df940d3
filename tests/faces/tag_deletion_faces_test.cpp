// Deleting a tag whose children clash where they move up, from every face
// that deletes tags: the window's commands, the command line's verb (its dry
// run and its run) and the assistant's tool. Each shape starts from the same
// tags, made by the assistant so that its tool may delete them; every face
// must succeed, leave the same names under the parent and report the same
// numbered names.
#include <string>

#include "cli_tree/tree_change.h"
#include "cli_tree/tree_verbs.h"
#include "commands_tags/register.h"
#include "database/write_gate.h"
#include "dispatcher/dispatcher.h"
#include "domain_mutation/index_updates.h"
#include "search_harness.h"
#include "window_command.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

class TagDeletionFaces : public SearchToolsTest {
 public:
  TagDeletionFaces() {
    EXPECT_TRUE(domain::mutation::refresh_index_tag_definitions(*db, *index));
    registry->manage(std::make_shared<infra::database::WriteGate>());
    commands::tags::manage_change_states(app);
    commands::tags::register_tag_commands(dispatcher);
  }
  ~TagDeletionFaces() override { dispatcher.drain(); }
  void TestBody() override {}

  // Makes every path with the assistant's tool; the id of Mine/Gone.
  std::uint32_t make(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
      Answer made = call("orvane_tag_create", Json{{"path", path}});
      EXPECT_TRUE(made.ok) << path << ": " << made.message;
    }
    return static_cast<std::uint32_t>(count(
        "SELECT id FROM tags WHERE name = 'Gone' AND parent_id = (SELECT id FROM tags WHERE name = 'Mine')"));
  }
  std::pair<bool, Json> window(const std::string& name, Json args) {
    return window_command(dispatcher, app, name, std::move(args));
  }
  // The command line's delete tag: its reply's "renamed", or the error.
  std::pair<bool, std::string> command_line(std::uint32_t id, bool dry_run) {
    auto change = cli::tree::delete_nodes_cmd(*db, cli::tree::DeleteTarget::Tag, {"tag:#" + std::to_string(id)}, dry_run);
    if (!change) return {false, change.error().message};
    if (dry_run) return {true, change->reply["renamed"].dump()};
    auto done = cli::tree::apply_tree_change(cli::tree::ApplyStates{db.get(), index.get(), history.get()}, *change);
    if (!done) return {false, done.error().message};
    return {true, done->reply["renamed"].dump()};
  }
  Answer assistant(std::string_view tool, const Json& args) { return call(tool, args); }
  // The names under "Mine" in their order.
  std::string level() {
    std::string out;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT name FROM tags WHERE parent_id = (SELECT id FROM tags WHERE name = 'Mine' AND "
                          "parent_id IS NULL) ORDER BY sort_order");
      while (st && st->step().value_or(false)) out += st->get_text(0).value_or("") + ";";
    });
    return out;
  }

  commands::Dispatcher dispatcher{2};
};

enum class DeletingFace { WindowOne, WindowBatch, CommandLineDryRun, CommandLine, Assistant };

TEST(TagDeletionFacesTable, ChildrenThatClashWhereTheyMoveUpTakeNumbersFromEveryFace) {
  struct Shape {
    const char* name;
    std::vector<std::string> paths;
    const char* level;     // the names under Mine afterwards
    const char* renamed;   // the command line's report
  };
  const Shape shapes[] = {
      {"a child of the same name", {"Mine/Gone/Gone", "Mine/Gone/Other"}, "Gone (1);Other;",
       R"x([{"from":"Gone","to":"Gone (1)"}])x"},
      {"a sibling differing in case", {"Mine/wood", "Mine/Gone/Wood"}, "wood;Wood (1);",
       R"x([{"from":"Wood","to":"Wood (1)"}])x"},
      {"both", {"Mine/wood", "Mine/Gone/Wood", "Mine/Gone/gone"}, "wood;Wood (1);gone (1);",
       R"x([{"from":"Wood","to":"Wood (1)"},{"from":"gone","to":"gone (1)"}])x"},
  };
  const std::pair<const char*, DeletingFace> faces[] = {
      {"window delete_tag", DeletingFace::WindowOne},           {"window delete_tags", DeletingFace::WindowBatch},
      {"command line --dry-run", DeletingFace::CommandLineDryRun}, {"command line --yes", DeletingFace::CommandLine},
      {"assistant orvane_tag_delete", DeletingFace::Assistant},
  };
  for (const auto& shape : shapes) {
    for (const auto& [face_name, face] : faces) {
      SCOPED_TRACE(std::string(shape.name) + " / " + face_name);
      TagDeletionFaces f;
      const std::uint32_t gone = f.make(shape.paths);
      ASSERT_NE(gone, 0u);
      const std::string before = f.level();
      const Json numbered = Json::parse(shape.renamed);
      Json names = Json::array();
      for (const auto& entry : numbered) names.push_back(entry["to"]);
      switch (face) {
        case DeletingFace::WindowOne:
        case DeletingFace::WindowBatch: {
          auto [ok, reply] = face == DeletingFace::WindowOne ? f.window("delete_tag", Json{{"id", gone}})
                                                     : f.window("delete_tags", Json{{"ids", Json::array({gone})}});
          EXPECT_TRUE(ok) << reply.dump();
          EXPECT_EQ(reply, names);
          break;
        }
        case DeletingFace::CommandLineDryRun:
        case DeletingFace::CommandLine: {
          auto [ok, renamed] = f.command_line(gone, face == DeletingFace::CommandLineDryRun);
          EXPECT_TRUE(ok) << renamed;
          EXPECT_EQ(renamed, shape.renamed);
          break;
        }
        case DeletingFace::Assistant: {
          Answer deleted = f.assistant("orvane_tag_delete", Json{{"tag_id", gone}});
          EXPECT_TRUE(deleted.ok) << deleted.message;
          break;
        }
      }
      if (face == DeletingFace::CommandLineDryRun) {
        EXPECT_EQ(f.level(), before) << "a dry run changes nothing";
      } else {
        EXPECT_EQ(f.level(), shape.level);
      }
    }
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

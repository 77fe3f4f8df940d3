// One tree edit through every face that makes it: the window's command, the
// command line's verb, a plan op and the assistant's tool. Each row starts
// from the same catalogue and makes the same change (a tag renamed, a smart
// collection's rule set); every row must leave the same rows, the same tag
// paths in the live index (the tag's children included), the same undo
// record (the window journals nothing) and the same events.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <regex>

#include "cli_plans/plan_run.h"
#include "cli_tree/tree_change.h"
#include "commands_collections/register.h"
#include "commands_library/register.h"
#include "commands_tags/register.h"
#include "database/write_gate.h"
#include "dispatcher/dispatcher.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/op_record.h"
#include "search_harness.h"
#include "search_index/tag_tree_access.h"
#include "tree_support_state.h"
#include "window_command.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;
namespace mut = domain::mutation;
namespace ce = domain::change_events;

// The tag renamed in every row, and its child whose path follows it.
constexpr std::uint32_t kDoors = 2;
constexpr const char* kDoorsUuid = "d0025000-0000-4000-8000-000000000002";
// The smart collection whose rule the rule rows set.
constexpr std::uint32_t kCreaks = 30;
constexpr const char* kCreaksUuid = "d0025000-0000-4000-8000-000000000030";
// The collection folders the folder rows move: "Loops" at the top level and
// "Store", which holds another "Loops".
constexpr const char* kStoreUuid = "d0025000-0000-4000-8000-000000000010";
constexpr const char* kLoopsUuid = "d0025000-0000-4000-8000-000000000012";
// The catalogue's lines of those folders as the fixture makes them.
constexpr const char* kFolderLines =
    "folder 10 Store - #0 36\nfolder 11 Loops 10 #0 36\nfolder 12 Loops - #1 36\n";
std::string rule(const std::string& query) { return R"({"version":2,"query":")" + query + R"("})"; }

class TreeEntryPoints : public SearchToolsTest {
 public:
  TreeEntryPoints() {
    core(
        "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
        "(1, 'UCS', NULL, 0, 0, 'd0025000-0000-4000-8000-000000000001'), "
        "(2, 'DOORS', 1, 0, 0, '" +
        std::string(kDoorsUuid) +
        "'), "
        "(3, 'CREAK', 2, 0, 0, 'd0025000-0000-4000-8000-000000000003'), "
        "(4, 'Impacts', NULL, 1, 0, 'd0025000-0000-4000-8000-000000000004')");
    core("INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES (" +
         std::to_string(kCreaks) + ", '" + kCreaksUuid + "', 'smart', 'Creaks', '" + rule("creak") +
         "', 0, 0)");
    // Two folders named alike: "Loops" in "Store" and "Loops" at the top.
    core(std::string("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                     "(10, '") + kStoreUuid + "', 'Store', NULL, 0, 0), "
         "(11, 'd0025000-0000-4000-8000-000000000011', 'Loops', 10, 0, 0), "
         "(12, '" + kLoopsUuid + "', 'Loops', NULL, 1, 0)");
    EXPECT_TRUE(mut::refresh_index_tag_definitions(*db, *index));
    number_trees();
    registry->manage(std::make_shared<infra::database::WriteGate>());
    commands::tags::manage_change_states(app);
    commands::tags::register_tag_commands(dispatcher);
    commands::collections::register_collection_commands(dispatcher);
    commands::library::register_library_commands(dispatcher);
    host->clear();
  }
  ~TreeEntryPoints() override { dispatcher.drain(); }

  // The window's command through the program's dispatcher: whether it
  // succeeded, and its reply.
  std::pair<bool, Json> window_answer(const std::string& name, Json args) {
    return window_command(dispatcher, app, name, std::move(args));
  }
  void window(const std::string& name, Json args) {
    auto [ok, value] = window_answer(name, std::move(args));
    EXPECT_TRUE(ok) << value.dump();
  }
  // What a command-line run announces once it ends, from its effects.
  void announce(const mut::MutationBroadcastPlan& effects) { broadcast_change(app, effects); }
  static cli::tree::TreeChange change_of(cli::tree::TreeOp step) {
    cli::tree::TreeChange change;
    change.steps.push_back(std::move(step));
    return change;
  }
  void cli_verb(cli::tree::TreeOp step) {
    auto done = cli::tree::apply_tree_change(
        cli::tree::ApplyStates{db.get(), index.get(), history.get()}, change_of(std::move(step)));
    ASSERT_TRUE(done) << done.error().message;
    announce(done->effects);
  }
  // One op of a tree plan, as the plan's trial leaves it.
  void plan_op(cli::plans::PlanKind kind, cli::tree::TreeOp step) {
    cli::plans::TreePlan plan;
    plan.kind = kind;
    cli::plans::PlannedOp op;
    op.number = 1;
    op.name = "change";
    op.steps.push_back(change_of(std::move(step)));
    plan.ops.push_back(std::move(op));
    cli::plans::PlanStates states{db.get(), index.get(), history.get()};
    auto done = cli::plans::apply_plan(states, std::move(plan));
    ASSERT_TRUE(done) << done.error().message;
    announce(done->effects);
  }
  void assistant(const std::string& tool, const Json& args) {
    Answer a = call(tool, args);
    ASSERT_TRUE(a.ok) << a.message;
  }
  static std::string weather_uuid() { return std::string(kWeatherFolder); }
  // A second top-level organizing folder beside "Weather".
  void add_storms_folder() {
    core("INSERT INTO organizing_folders (id, name, sort_order, created_at, uuid) VALUES "
         "(8, 'Storms', 1, 0, 'aaaaaaaa-0000-4000-8000-000000000008')");
  }
  // Whether the command line's tree change refuses the step.
  bool cli_refuses(cli::tree::TreeOp step) {
    return !cli::tree::apply_tree_change(cli::tree::ApplyStates{db.get(), index.get(), history.get()},
                                         change_of(std::move(step)));
  }
  // A tag older than uuids, as a catalogue from before them still holds it.
  void forget_uuid_of_tag(std::uint32_t id) { core("UPDATE tags SET uuid = NULL WHERE id = " + std::to_string(id)); }
  Json doors_ref() { return tree_ref(ce::OpIndexTree::Tag, "tag#" + std::string(kDoorsUuid)); }

  std::string catalogue() {
    std::string out;
    (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare(
          "SELECT id || ' ' || name || ' ' || COALESCE(parent_id, '-') || ' #' || sort_order "
          "FROM tags ORDER BY id");
      while (st && st->step().value_or(false)) out += st->get_text(0).value_or("") + "\n";
      auto folders = c.prepare(
          "SELECT 'folder ' || id || ' ' || name || ' ' || COALESCE(parent_folder_id, '-') || ' #' || "
          "sort_order || ' ' || length(uuid) FROM list_folders ORDER BY id");
      while (folders && folders->step().value_or(false)) out += folders->get_text(0).value_or("") + "\n";
      auto smart =
          c.prepare("SELECT name || ' ' || query FROM lists WHERE id = " + std::to_string(kCreaks));
      if (smart && smart->step().value_or(false)) out += smart->get_text(0).value_or("") + "\n";
    });
    return out;
  }
  // The library tree's rows: organizing folders, then libraries with the
  // name the live index matches them by.
  std::string library_tree() {
    std::string out;
    std::vector<std::pair<std::uint32_t, std::string>> libraries;
    (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto folders = c.prepare(
          "SELECT 'ofolder ' || id || ' ' || name || ' ' || COALESCE(parent_folder_id, '-') "
          "FROM organizing_folders ORDER BY id");
      while (folders && folders->step().value_or(false)) out += folders->get_text(0).value_or("") + "\n";
      auto rows = c.prepare(
          "SELECT id, 'library ' || id || ' ' || display_name || ' ' || COALESCE(parent_folder_id, '-') "
          "FROM libraries ORDER BY id");
      while (rows && rows->step().value_or(false))
        libraries.emplace_back(rows->get_u32(0).value_or(0), rows->get_text(1).value_or(""));
    });
    auto access = index->read();
    for (const auto& [id, line] : libraries) {
      std::string indexed = "unreadable";
      if (access) {
        if (auto names = access->parts().library_names.lock()) {
          auto it = (**names).find(id);
          indexed = it == (**names).end() ? "missing" : it->second;
        }
      }
      out += line + " [" + indexed + "]\n";
    }
    return out;
  }
  // Every tag's path in the live index, by id.
  std::string indexed() {
    std::string out;
    auto access = index->read();
    if (!access) return "unreadable";
    auto read = search_index::read_tag_tree(*access, [&](const search_index::TagIndex& tags) {
      for (std::uint32_t id = 1; id <= 4; ++id) {
        const auto* node = tags.node(id);
        out += std::to_string(id) + " " + (node ? node->path : std::string("missing")) + "\n";
      }
      // Tags a row made, after the fixture's own.
      for (std::uint32_t id = 5; id <= 8; ++id) {
        if (const auto* node = tags.node(id)) out += std::to_string(id) + " " + node->path + "\n";
      }
    });
    return read ? out : "unreadable";
  }
  std::string undo_record() {
    auto step = history->current();
    if (!step.exists) return "none";
    std::string out;
    for (const auto& record : step.records) {
      auto text = mut::op_record_to_json(record);
      // A tree change's step that found nothing to do records an empty change.
      if (text && *text == R"({"TagChanges":[]})") continue;
      out += (text ? *text : std::string("unwritable")) + "\n";
    }
    // Each face names a node it creates by a uuid of its own.
    static const std::regex fresh_uuid(R"("uuid":"(?!d0025000)[^"]*")");
    // So does a change that gives an old node the uuid its record names it by.
    static const std::regex given_uuid(R"("(?!d0025000|f0000000)[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")");
    return std::regex_replace(std::regex_replace(out, fresh_uuid, R"("uuid":"<new>")"), given_uuid, R"("<given>")");
  }
  // What the window hears: which parts of the data changed.
  std::string events() {
    std::string out;
    for (const Json& payload : host->payloads("data-changed")) {
      out += "data-changed";
      if (payload.contains("domains")) out += " " + payload["domains"].dump();
      out += "\n";
    }
    return out;
  }

  struct Row {
    const char* face;
    std::function<void(TreeEntryPoints&)> run;
    bool journalled = true;
    // A deletion journalled as a change of its own keeps the tombstone
    // alone; a tree change's deletion also journals the sibling orders it
    // changed, in a record of their own.
    bool tombstone_only = false;
  };
  struct RowResult {
    std::string catalogue, index, undo, events, libraries;
  };
  // Each row on a fresh fixture; the first journalled row gives the undo record.
  static void expect_same_result(const std::vector<Row>& rows,
                                 const std::function<void(const RowResult&)>& check) {
    std::optional<RowResult> reference;
    std::optional<std::string> reference_undo;
    for (const Row& row : rows) {
      SCOPED_TRACE(row.face);
      TreeEntryPoints fixture;
      const std::string undo_before = fixture.undo_record();
      row.run(fixture);
      RowResult got{fixture.catalogue(), fixture.indexed(), fixture.undo_record(),
                    fixture.events(), fixture.library_tree()};
      check(got);
      if (!row.journalled) {
        EXPECT_EQ(got.undo, undo_before) << "the window journals nothing";
      } else if (!reference_undo) {
        reference_undo = got.undo;
      } else if (row.tombstone_only) {
        EXPECT_EQ(got.undo, without_sibling_orders(*reference_undo));
      } else {
        EXPECT_EQ(got.undo, *reference_undo);
      }
      if (!reference) {
        reference = got;
        continue;
      }
      EXPECT_EQ(got.catalogue, reference->catalogue);
      EXPECT_EQ(got.index, reference->index);
      EXPECT_EQ(got.events, reference->events);
      EXPECT_EQ(got.libraries, reference->libraries);
    }
  }

  static std::string without_sibling_orders(const std::string& undo) {
    std::string out;
    std::size_t start = 0;
    while (start < undo.size()) {
      const std::size_t end = undo.find('\n', start);
      const std::string line = undo.substr(start, end - start + 1);
      if (line.find("\"SiblingOrder\"") == std::string::npos) out += line;
      start = end == std::string::npos ? undo.size() : end + 1;
    }
    return out;
  }
  // The assistant deletes only after a preview's confirm token.
  void assistant_delete(ce::OpIndexTree tree, const std::string& identity, const char* preview_key) {
    Json ref = tree_ref(tree, identity);
    Answer shown = call("orvane_collection_delete_preview", Json{{preview_key, Json::array({ref["index"]})}});
    ASSERT_TRUE(shown.ok && shown.reply.contains("confirm_token")) << shown.message << shown.reply.dump();
    ref["confirm_token"] = shown.reply["confirm_token"];
    assistant("orvane_node_delete", ref);
  }

  void TestBody() override {}
  commands::Dispatcher dispatcher{2};
};

TEST(TreeEntryPointsTable, ATagRenameIsTheSameChangeFromEveryFace) {
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [](TreeEntryPoints& f) {
         f.window("rename_tag", Json{{"id", kDoors}, {"name", "Gates"}});
       },
       false},
      {"command-line verb",
       [](TreeEntryPoints& f) {
         f.cli_verb(cli::tree::op::Rename{kDoorsUuid, "Gates", "tag"});
       }},
      {"plan op",
       [](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Tags, cli::tree::op::Rename{kDoorsUuid, "Gates", "tag"});
       }},
      {"assistant tool",
       [](TreeEntryPoints& f) {
         Json args = f.doors_ref();
         args["new_name"] = "Gates";
         f.assistant("orvane_node_rename", args);
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_EQ(r.catalogue,
              "1 UCS - #0\n2 Gates 1 #0\n3 CREAK 2 #0\n4 Impacts - #1\n" + std::string(kFolderLines) + "Creaks " + rule("creak") + "\n");
    EXPECT_EQ(r.index, "1 UCS\n2 UCS/Gates\n3 UCS/Gates/CREAK\n4 Impacts\n");
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeRename\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"old_name\":\"DOORS\""), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("data-changed"), std::string::npos) << r.events;
  });
}

// The assistant's orvane_smart_update builds its rule from search axes, so
// its text is its own; it writes through the same step as these rows.
TEST(TreeEntryPointsTable, ASmartRuleIsTheSameChangeFromEveryFace) {
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [](TreeEntryPoints& f) {
         f.window("update_smart_query", Json{{"listId", kCreaks}, {"queryJson", rule("door")}});
       },
       false},
      {"command-line verb",
       [](TreeEntryPoints& f) {
         f.cli_verb(cli::tree::op::SmartRules{kCreaksUuid, rule("door")});
       }},
      {"plan op",
       [](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Collections,
                   cli::tree::op::SmartRules{kCreaksUuid, rule("door")});
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_EQ(r.catalogue,
              "1 UCS - #0\n2 DOORS 1 #0\n3 CREAK 2 #0\n4 Impacts - #1\n" + std::string(kFolderLines) + "Creaks " + rule("door") + "\n");
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"SmartQueryUpdate\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("creak"), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
  });
}

// A new tag goes last under its parent and into the live index. The
// assistant makes tags by whole paths (orvane_tag_create), a change of its own.
TEST(TreeEntryPointsTable, ATagCreationIsTheSameChangeFromEveryFace) {
  const std::string fresh = "f0000000-0000-4000-8000-0000000000a5";
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [](TreeEntryPoints& f) {
         f.window("create_tag", Json{{"name", "Slam"}, {"parentId", kDoors}});
       },
       false},
      {"command-line verb",
       [fresh](TreeEntryPoints& f) {
         f.cli_verb(cli::tree::op::CreateNode{fresh, "Slam", std::string(kDoorsUuid), "tag"});
       }},
      {"plan op",
       [fresh](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Tags,
                   cli::tree::op::CreateNode{fresh, "Slam", std::string(kDoorsUuid), "tag"});
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_NE(r.catalogue.find("\n5 Slam 2 #1\n"), std::string::npos) << r.catalogue;
    EXPECT_NE(r.index.find("\n5 UCS/DOORS/Slam\n"), std::string::npos) << r.index;
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeCreate\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"name\":\"Slam\""), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("data-changed"), std::string::npos) << r.events;
  });
}

TEST(TreeEntryPointsTable, ACollectionFolderCreationIsTheSameChangeFromEveryFace) {
  const std::string fresh = "f0000000-0000-4000-8000-0000000000f1";
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [](TreeEntryPoints& f) { f.window("create_collection_folder", Json{{"name", "Ambience"}}); },
       false},
      {"command-line verb",
       [fresh](TreeEntryPoints& f) {
         f.cli_verb(cli::tree::op::CreateNode{fresh, "Ambience", std::nullopt, "collection_folder"});
       }},
      {"plan op",
       [fresh](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Collections,
                   cli::tree::op::CreateNode{fresh, "Ambience", std::nullopt, "collection_folder"});
       }},
      {"assistant tool",
       [](TreeEntryPoints& f) {
         f.assistant("orvane_collection_create_folder", Json{{"name", "Ambience"}});
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_NE(r.catalogue.find("\nfolder 13 Ambience - #2 36\n"), std::string::npos) << r.catalogue;
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeCreate\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"kind\":\"collection_folder\""), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
  });
}

// The window renames through the same writer as the command line and plans.
// The assistant renames only folders it made itself, so it has no row here.
TEST(TreeEntryPointsTable, ACollectionFolderRenameIsTheSameChangeFromEveryFace) {
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [](TreeEntryPoints& f) {
         f.window("rename_collection_node", Json{{"kind", "folder"}, {"id", 12}, {"name", "Beats"}});
       },
       false},
      {"command-line verb",
       [](TreeEntryPoints& f) {
         f.cli_verb(cli::tree::op::Rename{kLoopsUuid, "Beats", "collection_folder"});
       }},
      {"plan op",
       [](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Collections,
                   cli::tree::op::Rename{kLoopsUuid, "Beats", "collection_folder"});
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_NE(r.catalogue.find("folder 10 Store - #0 36\nfolder 11 Loops 10 #0 36\nfolder 12 Beats - #1 36\n"),
              std::string::npos)
        << r.catalogue;
    EXPECT_EQ(r.index, "1 UCS\n2 UCS/DOORS\n3 UCS/DOORS/CREAK\n4 Impacts\n");
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeRename\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"old_name\":\"Loops\""), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
  });
}

// The tag moves to the top level, last, where its name is free, and its path
// in the index follows. The assistant moves only tags it made itself
// (orvane_tag_create), so it has no row on this catalogue.
TEST(TreeEntryPointsTable, ATagMoveIsTheSameChangeFromEveryFace) {
  const std::string creak = "d0025000-0000-4000-8000-000000000003";
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [](TreeEntryPoints& f) {
         f.window("move_tag", Json{{"id", 3}, {"newParentId", nullptr}, {"newIndex", 2}});
       },
       false},
      {"command-line verb",
       [=](TreeEntryPoints& f) { f.cli_verb(cli::tree::op::Position{creak, "tag", std::nullopt, 2}); }},
      {"plan op",
       [=](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Tags, cli::tree::op::Position{creak, "tag", std::nullopt, 2});
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_EQ(r.catalogue,
              "1 UCS - #0\n2 DOORS 1 #0\n3 CREAK - #2\n4 Impacts - #1\n" + std::string(kFolderLines) + "Creaks " + rule("creak") + "\n");
    EXPECT_EQ(r.index, "1 UCS\n2 UCS/DOORS\n3 CREAK\n4 Impacts\n");
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeMove\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"old_parent_uuid\":\"d0025000-0000-4000-8000-000000000002\""), std::string::npos)
          << r.undo;
    }
    EXPECT_NE(r.events.find("data-changed"), std::string::npos) << r.events;
  });
}

// Moving a folder where its name is taken gives it the first free numbered
// name, from every face alike.
TEST(TreeEntryPointsTable, ACollectionFolderMoveIsTheSameChangeFromEveryFace) {
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [](TreeEntryPoints& f) {
         f.window("move_collection_node",
                  Json{{"kind", "folder"}, {"id", 12}, {"newParentFolderId", 10}, {"newIndex", 0}});
       },
       false},
      {"command-line verb",
       [](TreeEntryPoints& f) {
         f.cli_verb(cli::tree::op::Position{kLoopsUuid, "collection_folder", std::string(kStoreUuid), 0});
       }},
      {"plan op",
       [](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Collections,
                   cli::tree::op::Position{kLoopsUuid, "collection_folder", std::string(kStoreUuid), 0});
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_NE(r.catalogue.find("folder 10 Store - #0 36\nfolder 11 Loops 10 #1 36\nfolder 12 Loops (1) 10 #0 36\n"),
              std::string::npos)
        << r.catalogue;
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeRename\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"NodeMove\""), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
  });
}

// Deleting a tag moves its child up to the tag's parent and takes the tag
// out of the live index; undo keeps its tombstone.
TEST(TreeEntryPointsTable, ATagDeletionIsTheSameChangeFromEveryFace) {
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command", [](TreeEntryPoints& f) { f.window("delete_tag", Json{{"id", kDoors}}); }, false},
      {"command-line verb", [](TreeEntryPoints& f) { f.cli_verb(cli::tree::op::DeleteNode{kDoorsUuid, "tag"}); }},
      {"plan op",
       [](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Tags, cli::tree::op::DeleteNode{kDoorsUuid, "tag"});
       }},
      {"assistant tool",
       [](TreeEntryPoints& f) {
         f.assistant_delete(ce::OpIndexTree::Tag, "tag#" + std::string(kDoorsUuid), "tag_indexes");
       },
       true, true},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_EQ(r.catalogue,
              "1 UCS - #0\n3 CREAK 1 #0\n4 Impacts - #1\n" + std::string(kFolderLines) + "Creaks " + rule("creak") + "\n");
    EXPECT_EQ(r.index, "1 UCS\n2 missing\n3 UCS/CREAK\n4 Impacts\n");
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeDelete\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"name\":\"DOORS\""), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("tags"), std::string::npos) << r.events;
  });
}

// Deleting a folder moves its children up; one whose name is taken there
// takes the first free numbered name, from every face alike.
TEST(TreeEntryPointsTable, ACollectionFolderDeletionIsTheSameChangeFromEveryFace) {
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command", [](TreeEntryPoints& f) { f.window("delete_collection_folder", Json{{"id", 10}}); }, false},
      {"command-line verb",
       [](TreeEntryPoints& f) { f.cli_verb(cli::tree::op::DeleteNode{kStoreUuid, "collection_folder"}); }},
      {"plan op",
       [](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Collections, cli::tree::op::DeleteNode{kStoreUuid, "collection_folder"});
       }},
      {"assistant tool",
       [](TreeEntryPoints& f) {
         f.assistant_delete(ce::OpIndexTree::Collection, "lfolder#" + std::string(kStoreUuid), "indexes");
       },
       true, true},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_NE(r.catalogue.find("\nfolder 11 Loops (1) - #1 36\nfolder 12 Loops - #0 36\n"), std::string::npos)
        << r.catalogue;
    EXPECT_EQ(r.catalogue.find("Store"), std::string::npos) << r.catalogue;
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"NodeDelete\""), std::string::npos) << r.undo;
      EXPECT_NE(r.undo.find("\"renamed\":[[\"d0025000-0000-4000-8000-000000000011\",\"Loops\",\"Loops (1)\"]]"),
                std::string::npos)
          << r.undo;
    }
    EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
  });
}

// A sort puts the top-level tags in name order. "Impacts" is a tag older
// than uuids: the window sorts it by id, and a journalled sort gives it a
// uuid first so its record can name it.
TEST(TreeEntryPointsTable, ATagSortIsTheSameChangeFromEveryFaceForATagWithoutAUuid) {
  const auto without_uuid = [](TreeEntryPoints& f) { f.forget_uuid_of_tag(4); };
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command",
       [=](TreeEntryPoints& f) {
         without_uuid(f);
         f.window("sort_tag_children", Json::object());
       },
       false},
      {"command-line verb",
       [=](TreeEntryPoints& f) {
         without_uuid(f);
         f.cli_verb(cli::tree::op::SortChildren{std::nullopt, "tag"});
       }},
      {"plan op",
       [=](TreeEntryPoints& f) {
         without_uuid(f);
         f.plan_op(cli::plans::PlanKind::Tags, cli::tree::op::SortChildren{std::nullopt, "tag"});
       }},
      {"assistant tool",
       [=](TreeEntryPoints& f) {
         without_uuid(f);
         f.assistant("orvane_tag_sort_children", Json::object());
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_EQ(r.catalogue,
              "1 UCS - #1\n2 DOORS 1 #0\n3 CREAK 2 #0\n4 Impacts - #0\n" + std::string(kFolderLines) + "Creaks " +
                  rule("creak") + "\n");
    EXPECT_EQ(r.index, "1 UCS\n2 UCS/DOORS\n3 UCS/DOORS/CREAK\n4 Impacts\n");
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"SiblingOrder\""), std::string::npos) << r.undo;
      EXPECT_EQ(r.undo.find("[\"tags\",\"\","), std::string::npos) << "a child named by no uuid: " << r.undo;
    }
    EXPECT_NE(r.events.find("tags"), std::string::npos) << r.events;
  });
}

TEST(TreeEntryPointsTable, ACollectionSortIsTheSameChangeFromEveryFace) {
  const std::vector<TreeEntryPoints::Row> rows = {
      {"window command", [](TreeEntryPoints& f) { f.window("sort_collection_children", Json::object()); }, false},
      {"command-line verb",
       [](TreeEntryPoints& f) { f.cli_verb(cli::tree::op::SortChildren{std::nullopt, "collection"}); }},
      {"plan op",
       [](TreeEntryPoints& f) {
         f.plan_op(cli::plans::PlanKind::Collections, cli::tree::op::SortChildren{std::nullopt, "collection"});
       }},
  };
  TreeEntryPoints::expect_same_result(rows, [](const TreeEntryPoints::RowResult& r) {
    EXPECT_NE(r.catalogue.find("folder 10 Store - #1 36\nfolder 11 Loops 10 #0 36\nfolder 12 Loops - #0 36\n"),
              std::string::npos)
        << r.catalogue;
    if (r.undo != "none") {
      EXPECT_NE(r.undo.find("\"ChildrenOrder\""), std::string::npos) << r.undo;
    }
    EXPECT_NE(r.events.find("collections"), std::string::npos) << r.events;
  });
}


// The window renames libraries and organizing folders through the same writer
// as the command line and plans: the catalogue, the name the live index
// matches a library by, and what the window hears are the same.
TEST(TreeEntryPointsTable, ALibraryTreeRenameIsTheSameChangeFromEveryFace) {
  const std::string lib1 = domain::search::testing::lib_uuid(1);
  const std::string weather = TreeEntryPoints::weather_uuid();
  struct Case {
    const char* name;
    const char* window_command;
    Json window_args;
    std::string uuid;
    const char* kind;
    std::string renamed_to;
    const char* tree;
    const char* old_name;
  };
  const Case cases[] = {
      {"a library (the window trims the name)", "rename_library", Json{{"libraryId", 1}, {"newName", "  Field "}},
       lib1, "library", "Field",
       "ofolder 7 Weather -\nlibrary 1 Field - [field]\nlibrary 2 lib2 7 [lib2]\n", "lib1"},
      {"an organizing folder", "rename_organizing_folder", Json{{"id", 7}, {"name", "Storms"}}, weather,
       "organizing_folder", "Storms", "ofolder 7 Storms -\nlibrary 1 lib1 - [lib1]\nlibrary 2 lib2 7 [lib2]\n",
       "Weather"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TreeEntryPoints::Row> rows = {
        {"window command", [&](TreeEntryPoints& f) { f.window(c.window_command, c.window_args); }, false},
        {"command-line verb",
         [&](TreeEntryPoints& f) { f.cli_verb(cli::tree::op::Rename{c.uuid, c.renamed_to, c.kind}); }},
        {"plan op",
         [&](TreeEntryPoints& f) {
           f.plan_op(cli::plans::PlanKind::Libraries, cli::tree::op::Rename{c.uuid, c.renamed_to, c.kind});
         }},
    };
    TreeEntryPoints::expect_same_result(rows, [&](const TreeEntryPoints::RowResult& r) {
      EXPECT_EQ(r.libraries, c.tree);
      EXPECT_EQ(r.index, "1 UCS\n2 UCS/DOORS\n3 UCS/DOORS/CREAK\n4 Impacts\n");
      if (r.undo != "none") {
        EXPECT_NE(r.undo.find("\"NodeRename\""), std::string::npos) << r.undo;
        EXPECT_NE(r.undo.find(std::string("\"old_name\":\"") + c.old_name + "\""), std::string::npos) << r.undo;
      }
      EXPECT_NE(r.events.find("libraries"), std::string::npos) << r.events;
    });
  }
}

// A name taken ignoring case (by another library; by a sibling folder) is
// refused by the command line, which finds nodes by name, and nothing is
// written; the window lets such names repeat and writes it as given.
TEST(TreeEntryPointsTable, ATakenLibraryTreeNameIsRefusedByTheCommandLineAndKeptByTheWindow) {
  const std::string lib1 = domain::search::testing::lib_uuid(1);
  const std::string weather = TreeEntryPoints::weather_uuid();
  struct Case {
    const char* name;
    const char* window_command;
    Json window_args;
    std::string uuid;
    const char* kind;
    std::string taken;
    const char* tree_after_window;
  };
  const Case cases[] = {
      {"another library's name", "rename_library", Json{{"libraryId", 1}, {"newName", "LIB2"}}, lib1, "library",
       "LIB2", "library 1 LIB2"},
      {"a sibling folder's name", "rename_organizing_folder", Json{{"id", 7}, {"name", "storms"}}, weather,
       "organizing_folder", "storms", "ofolder 7 storms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeEntryPoints f;
    f.add_storms_folder();
    const std::string before = f.library_tree();
    EXPECT_TRUE(f.cli_refuses(cli::tree::op::Rename{c.uuid, c.taken, c.kind}));
    EXPECT_EQ(f.library_tree(), before);
    EXPECT_EQ(f.undo_record(), "none");
    auto [ok, reply] = f.window_answer(c.window_command, c.window_args);
    EXPECT_TRUE(ok) << reply;
    EXPECT_NE(f.library_tree().find(c.tree_after_window), std::string::npos) << f.library_tree();
    EXPECT_NE(f.events().find("libraries"), std::string::npos) << f.events();
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

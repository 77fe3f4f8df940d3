// The one limit on a collection's or a collection folder's name (at most 256
// characters) through every face and every road that names one: the
// window's creations and rename, the command line's create and update verbs
// and the assistant's tools. Each row is one name given to every face; every
// face must refuse it alike, or take it alike, and a refusal leaves the
// catalogue as it was.
#include <functional>

#include "cli_tree/collection_verbs.h"
#include "cli_tree/smart_collection.h"
#include "cli_tree/smart_rules.h"
#include "cli_tree/tree_change.h"
#include "cli_tree/tree_verbs.h"
#include "collection_tools_fixture.h"
#include "commands_collections/register.h"
#include "database/write_gate.h"
#include "dispatcher/dispatcher.h"
#include "window_command.h"

namespace orvane::mcp_tools::testing {
namespace {

using Json = json::Json;

// What the three faces' different replies are reduced to, so that one loop can judge them all. The
// message matters on a refusal; on success it may be empty or hold the reply.
struct NameOutcome {
  bool ok = false;
  std::string message;
};

// One catalogue with a road into it for each face. The test makes these objects itself inside a
// plain TEST, so the helpers that its lambdas call are public.
class NameLimitFaces : public CollectionToolsTest {
 public:
  NameLimitFaces() {
    registry->manage(std::make_shared<infra::database::WriteGate>());
    commands::collections::register_collection_commands(dispatcher);
    // Rows with the fixed ids 40 and 41, so the rename and update roads have a folder and a
    // collection to name without creating one first.
    core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
         "(40, 'f0000000-0000-4000-8000-000000000040', 'Users folder', NULL, 0, 0)");
    core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES "
         "(41, 'f0000000-0000-4000-8000-000000000041', 'collection', 'Users collection', 0, 0)");
  }
  // Runs before the dispatcher and the base fixture's members are destroyed, while the things its
  // commands work on still exist.
  ~NameLimitFaces() override { dispatcher.drain(); }

  // Sends a command the way the window does. A string reply is taken as it is, since dump() would
  // add quotes and escapes; other values are dumped to text.
  NameOutcome window(const std::string& command, Json args) {
    auto [ok, value] = window_command(dispatcher, app, command, std::move(args));
    return {ok, value.is_string() ? value.get<std::string>() : value.dump()};
  }
  // A command line verb first plans a change and then applies it. Either step may refuse, and both
  // end up as the same kind of outcome, so a row does not depend on which one holds the limit.
  NameOutcome command_line(const Result<cli::tree::TreeChange, cli::CmdError>& planned) {
    if (!planned) return {false, planned.error().code + ": " + planned.error().message};
    auto done = cli::tree::apply_tree_change(cli::tree::ApplyStates{db.get(), index.get(), history.get()}, *planned);
    return {bool(done), done ? "" : done.error().message};
  }
  // Each option maps to a list of values, so a key given twice keeps both.
  static cli::tree::OptionMap options(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    cli::tree::OptionMap out;
    for (const auto& [k, v] : pairs) out[k].push_back(v);
    return out;
  }
  // Goes through the reading of the arguments as well as the plan, and a refusal at that earlier
  // step is reported in the same "code: message" form.
  NameOutcome create_collection_cli(const std::string& name) {
    auto args = cli::tree::read_create_collection_args({}, options({{"name", name}, {"top", "true"}}));
    if (!args) return {false, args.error().code + ": " + args.error().message};
    return command_line(cli::tree::build_create_collection_change(*db, *args, cli::tree::ConditionsResolver{}, false));
  }
  NameOutcome create_smart_cli(const std::string& name) {
    cli::tree::SmartRulesContext context;
    context.db = db.get();
    context.index = index.get();
    return command_line(cli::tree::create_smart_collection_cmd(
        *db, {}, options({{"name", name}, {"top", "true"}, {"smart", R"({"q":"rain"})"}}), context, false));
  }
  NameOutcome assistant(const std::string& tool, const Json& args) {
    Answer a = call(tool, args);
    return {a.ok, a.message};
  }
  // A snapshot of the catalogue as text, one line for each collection and folder with its id and
  // the length of its name. The constructor's rows give "folder 40 12" and "list 41 16"; a rename
  // to 300 characters that slipped through would turn the latter into "list 41 300". The sorting
  // makes two snapshots comparable as strings.
  std::string names() {
    std::string out;
    (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT 'list ' || id || ' ' || length(name) FROM lists UNION ALL "
                          "SELECT 'folder ' || id || ' ' || length(name) FROM list_folders ORDER BY 1");
      while (st && st->step().value_or(false)) out += st->get_text(0).value_or("") + "\n";
    });
    return out;
  }

  // GoogleTest leaves TestBody pure virtual, so without this empty one the test could not create
  // the fixture as a local object. The using lines below open inherited members to the lambdas.
  void TestBody() override {}
  using CollectionToolsTest::db;
  using CollectionToolsTest::search;
  commands::Dispatcher dispatcher{2};
};

// Counts repeats of part, not bytes: 257 times a character of three bytes is 257 characters in 771
// bytes.
std::string name_of_length(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Tries each of the three names on each face and checks the outcome, the wording and, after a
// refusal, the catalogue.
TEST(NameLimitFaces, EveryFaceAndRoadKeepsTheCollectionNameLimit) {
  struct Face {
    const char* face;
    std::function<NameOutcome(NameLimitFaces&, const std::string&)> run;
  };
  // A new road that names a collection or a folder is covered by adding an entry here. The rename
  // and update entries aim at the rows 40 and 41 from the fixture's constructor.
  const std::vector<Face> faces = {
      {"window: create_collection",
       [](NameLimitFaces& f, const std::string& n) { return f.window("create_collection", {{"name", n}, {"parentFolderId", nullptr}}); }},
      {"window: create_collection_with_items",
       [](NameLimitFaces& f, const std::string& n) {
         return f.window("create_collection_with_items", {{"name", n}, {"parentFolderId", nullptr}, {"keys", Json::array()}});
       }},
      {"window: create_smart_collection",
       [](NameLimitFaces& f, const std::string& n) {
         return f.window("create_smart_collection", {{"name", n}, {"parentFolderId", nullptr}, {"queryJson", R"({"version":2,"query":"rain"})"}});
       }},
      {"window: create_collection_folder",
       [](NameLimitFaces& f, const std::string& n) { return f.window("create_collection_folder", {{"name", n}, {"parentFolderId", nullptr}}); }},
      {"window: rename a collection",
       [](NameLimitFaces& f, const std::string& n) { return f.window("rename_collection_node", {{"kind", "collection"}, {"id", 41}, {"name", n}}); }},
      {"window: rename a folder",
       [](NameLimitFaces& f, const std::string& n) { return f.window("rename_collection_node", {{"kind", "folder"}, {"id", 40}, {"name", n}}); }},
      {"command line: create collection", [](NameLimitFaces& f, const std::string& n) { return f.create_collection_cli(n); }},
      {"command line: create collection --smart", [](NameLimitFaces& f, const std::string& n) { return f.create_smart_cli(n); }},
      {"command line: create folder",
       [](NameLimitFaces& f, const std::string& n) {
         return f.command_line(cli::tree::create_folder_cmd(*f.db, NameLimitFaces::options({{"name", n}, {"top", "collections"}}), false));
       }},
      {"command line: update collection --name",
       [](NameLimitFaces& f, const std::string& n) {
         return f.command_line(cli::tree::update_collection_cmd(*f.db, {"collection:#41"}, NameLimitFaces::options({{"name", n}}),
                                                                cli::tree::ConditionsResolver{}, false));
       }},
      {"command line: update folder --name",
       [](NameLimitFaces& f, const std::string& n) {
         return f.command_line(cli::tree::update_folder_cmd(*f.db, {"colfolder:#40"}, NameLimitFaces::options({{"name", n}}), false));
       }},
      {"assistant: orvane_collection_create_folder",
       [](NameLimitFaces& f, const std::string& n) { return f.assistant("orvane_collection_create_folder", {{"name", n}}); }},
      {"assistant: orvane_smart_create",
       [](NameLimitFaces& f, const std::string& n) {
         return f.assistant("orvane_smart_create", {{"name", n}});
       }},
      {"assistant: orvane_collect",
       [](NameLimitFaces& f, const std::string& n) {
         std::string handle = f.search(R"({"queries":["kick"]})")["result_handle"];
         return f.assistant("orvane_collect", {{"collections", Json::array({{{"name", n}, {"from_handle", handle}, {"take_top", 1}}})}});
       }},
  };
  struct Row {
    const char* name;
    std::string text;
    bool refused;
  };
  // The last two rows sit on either side of the limit. The 256 characters take 768 bytes and must
  // still pass, so a face that counted bytes would fail there.
  const Row rows[] = {
      {"a name of 300 characters", name_of_length("n", 300), true},
      {"a name of 257 characters, each of three bytes", name_of_length("\u3042", 257), true},
      {"a name of 256 characters, each of three bytes", name_of_length("\u3042", 256), false},
  };
  for (const auto& row : rows) {
    for (const auto& face : faces) {
      SCOPED_TRACE(std::string(row.name) + " through the " + face.face);
      // A new fixture for each pair of name and face, so a name taken by one face cannot change
      // what the next one sees.
      NameLimitFaces fixture;
      const std::string before = fixture.names();
      const NameOutcome got = face.run(fixture, row.text);
      if (row.refused) {
        EXPECT_FALSE(got.ok);
        // Searched for as a part of the message, because the faces may wrap it, as the command
        // line helpers do by putting the error code in front.
        EXPECT_NE(got.message.find("name is too long (max 256 characters)"), std::string::npos) << got.message;
        // Catches a face that reports the refusal but has already created or renamed something.
        EXPECT_EQ(fixture.names(), before);
      } else {
        EXPECT_TRUE(got.ok) << got.message;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

// The tag model's limits (at most 8 levels, names of at most 256 characters)
// through every face that names a tag: the window's commands, the command
// line's verbs and the assistant's tools. Each row is one name or place given
// to every face; every face must refuse it alike, or take it alike, and a
// refusal leaves the catalogue as it was.
#include <functional>
#include <optional>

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

// A chain of eight tags, "L1" at the top to "L8" eight levels down, and
// "Branch" at the top with its child "Twig".
constexpr std::uint32_t kTop = 101;
constexpr std::uint32_t kSixth = 106;
constexpr std::uint32_t kSeventh = 107;
constexpr std::uint32_t kEighth = 108;
constexpr std::uint32_t kBranch = 201;

std::string repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// `levels` new names joined into one path ("P1/P2/...").
std::string path_of(int levels) {
  std::string out;
  for (int i = 1; i <= levels; ++i) out += (i > 1 ? "/P" : "P") + std::to_string(i);
  return out;
}

struct Outcome {
  bool ok = false;
  std::string message;
};

class TagLimitFaces : public SearchToolsTest {
 public:
  TagLimitFaces() {
    std::string rows;
    for (std::uint32_t id = kTop; id <= kEighth; ++id) {
      if (!rows.empty()) rows += ", ";
      rows += "(" + std::to_string(id) + ", 'L" + std::to_string(id - kTop + 1) + "', " +
              (id == kTop ? std::string("NULL") : std::to_string(id - 1)) + ", 0, 0, 'e0000000-0000-4000-8000-000000000" +
              std::to_string(id) + "')";
    }
    core("INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES " + rows +
         ", (201, 'Branch', NULL, 1, 0, 'e0000000-0000-4000-8000-000000000201'), "
         "(202, 'Twig', 201, 0, 0, 'e0000000-0000-4000-8000-000000000202')");
    EXPECT_TRUE(domain::mutation::refresh_index_tag_definitions(*db, *index));
    registry->manage(std::make_shared<infra::database::WriteGate>());
    commands::tags::manage_change_states(app);
    commands::tags::register_tag_commands(dispatcher);
  }
  ~TagLimitFaces() override { dispatcher.drain(); }

  Outcome window(const std::string& command, Json args) {
    auto [ok, value] = window_command(dispatcher, app, command, std::move(args));
    return {ok, value.is_string() ? value.get<std::string>() : value.dump()};
  }
  Outcome command_line(const Result<cli::tree::TreeChange, cli::CmdError>& planned) {
    if (!planned) return {false, planned.error().code + ": " + planned.error().message};
    auto done = cli::tree::apply_tree_change(cli::tree::ApplyStates{db.get(), index.get(), history.get()}, *planned);
    return {bool(done), done ? "" : done.error().message};
  }
  static cli::tree::OptionMap options(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    cli::tree::OptionMap out;
    for (const auto& [k, v] : pairs) out[k].push_back(v);
    return out;
  }
  Outcome assistant(const std::string& tool, const Json& args) {
    Answer a = call(tool, args);
    return {a.ok, a.message};
  }
  // A tag the assistant made, which its rename and move tools may change.
  std::uint32_t assistants_own_tag(const std::string& path = "Mine") {
    Answer a = call("orvane_tag_create", Json{{"path", path}});
    EXPECT_TRUE(a.ok) << a.message;
    return a.ok ? a.reply["leaf_tag_id"].get<std::uint32_t>() : 0;
  }
  std::string tags() {
    std::string out;
    (void)infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT id || ' ' || length(name) || ' ' || COALESCE(parent_id, '-') FROM tags ORDER BY id");
      while (st && st->step().value_or(false)) out += st->get_text(0).value_or("") + "\n";
    });
    return out;
  }

  void TestBody() override {}
  using SearchToolsTest::app;
  using SearchToolsTest::db;
  commands::Dispatcher dispatcher{2};
};

TEST(TagLimitFaces, EveryFaceKeepsTheTagModelsLimits) {
  const std::string too_long = repeated("n", 257);
  const std::string longest = repeated("\u3042", 256);  // 768 bytes, 256 characters
  struct Face {
    const char* face;
    std::function<Outcome(TagLimitFaces&)> run;
  };
  struct Row {
    const char* name;
    const char* refusal;  // none: every face takes it
    std::vector<Face> faces;
  };
  auto create_at_top = [](std::string name) {
    return std::vector<Face>{
        {"window", [name](TagLimitFaces& f) { return f.window("create_tag", Json{{"name", name}, {"parentId", nullptr}}); }},
        {"command line",
         [name](TagLimitFaces& f) {
           return f.command_line(cli::tree::create_tag_cmd(*f.db, TagLimitFaces::options({{"name", name}}), false));
         }},
        {"assistant", [name](TagLimitFaces& f) { return f.assistant("orvane_tag_create", Json{{"path", name}}); }},
    };
  };
  // The window and the command line create under a tag; the assistant names
  // the whole path, as its tool takes it.
  auto create_at_level = [](std::uint32_t parent, int level) {
    const std::string name = "Deep";
    return std::vector<Face>{
        {"window", [=](TagLimitFaces& f) { return f.window("create_tag", Json{{"name", name}, {"parentId", parent}}); }},
        {"command line",
         [=](TagLimitFaces& f) {
           return f.command_line(cli::tree::create_tag_cmd(
               *f.db, TagLimitFaces::options({{"name", name}, {"parent", "tag:#" + std::to_string(parent)}}), false));
         }},
        {"assistant", [=](TagLimitFaces& f) { return f.assistant("orvane_tag_create", Json{{"path", path_of(level)}}); }},
    };
  };
  auto rename_to = [](std::string name) {
    return std::vector<Face>{
        {"window", [name](TagLimitFaces& f) { return f.window("rename_tag", Json{{"id", kTop}, {"name", name}}); }},
        {"command line",
         [name](TagLimitFaces& f) {
           return f.command_line(cli::tree::update_tag_cmd(*f.db, {"tag:#" + std::to_string(kTop)},
                                                           TagLimitFaces::options({{"name", name}}), false));
         }},
        {"assistant",
         [name](TagLimitFaces& f) {
           const std::uint32_t own = f.assistants_own_tag();
           return f.assistant("orvane_tag_rename", Json{{"tag_id", own}, {"new_name", name}});
         }},
    };
  };
  // "Branch" and its child moved under the tag `levels` deep: the assistant
  // moves a branch of its own under a chain of its own.
  auto move_under = [](std::uint32_t parent, int levels) {
    return std::vector<Face>{
        {"window",
         [=](TagLimitFaces& f) {
           return f.window("move_tag", Json{{"id", kBranch}, {"newParentId", parent}, {"newIndex", 0}});
         }},
        {"command line",
         [=](TagLimitFaces& f) {
           return f.command_line(cli::tree::update_tag_cmd(*f.db, {"tag:#" + std::to_string(kBranch)},
                                                           TagLimitFaces::options({{"parent", "tag:#" + std::to_string(parent)}}),
                                                           false));
         }},
        {"assistant",
         [=](TagLimitFaces& f) {
           const std::uint32_t chain = f.assistants_own_tag(path_of(levels));
           const std::uint32_t bough = f.assistants_own_tag("Bough");
           f.assistants_own_tag("Bough/Leaf");
           return f.assistant("orvane_tag_move", Json{{"tag_id", bough}, {"new_parent_tag_id", chain}});
         }},
    };
  };
  const std::vector<Row> rows = {
      {"a name of 257 characters", "too long (max 256 characters)", create_at_top(too_long)},
      {"a name of 256 characters", nullptr, create_at_top(longest)},
      {"a ninth level", "path is too deep (max 8 levels)", create_at_level(kEighth, 9)},
      {"an eighth level", nullptr, create_at_level(kSeventh, 8)},
      {"a rename to 257 characters", "too long (max 256 characters)", rename_to(too_long)},
      {"a rename to 256 characters", nullptr, rename_to(longest)},
      {"a move whose child lands on a ninth level", "path is too deep (max 8 levels)", move_under(kSeventh, 7)},
      {"a move whose child lands on the eighth level", nullptr, move_under(kSixth, 6)},
  };
  for (const auto& row : rows) {
    for (const auto& face : row.faces) {
      SCOPED_TRACE(std::string(row.name) + " through the " + face.face);
      TagLimitFaces fixture;
      const std::string before = fixture.tags();
      const Outcome got = face.run(fixture);
      if (row.refusal) {
        EXPECT_FALSE(got.ok);
        EXPECT_NE(got.message.find(row.refusal), std::string::npos) << got.message;
        // The assistant's rename and move made its own tags first.
        const bool made_own_tag = std::string(face.face) == "assistant" &&
                                  (std::string(row.name).starts_with("a rename") || std::string(row.name).starts_with("a move"));
        if (!made_own_tag) {
          EXPECT_EQ(fixture.tags(), before);
        }
      } else {
        EXPECT_TRUE(got.ok) << got.message;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::mcp_tools::testing

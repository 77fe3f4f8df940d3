// Every form a command takes a reference in, read from the command table and
// the plan ops themselves, against a running headless program, with every
// kind of reference in each of its standings: one that names nothing (a typo,
// a path or id no library holds, a position past the end) or whose sounds
// cannot be read (a rule that cannot be evaluated, a damaged library) is
// refused wherever a change or an export leaves it out or keeps it, and said
// where it is chosen or read; one that exists and holds no sound today is the
// empty set it is on every side, said as holding no sound: left out, the
// change takes every other sound; kept, it empties.
#include <gtest/gtest.h>

#include <functional>

#include "cli/command_table.h"
#include "cli_plans/plan_input.h"
#include "cli_queries/smart_selection.h"
#include "cli_tree/change_registry.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kBroken = "0a1b2c3d-0000-4000-8000-000000000004";

// A collection tree node's count as `get collections` gives it; -1 when the
// node is not there.
int collection_files(const testing::TwoLibraryProfile& p, const std::string& name) {
  std::istringstream lines(p.orvane({"get", "collections", "--format", "ndjson"}).out);
  for (std::string line; std::getline(lines, line);) {
    auto row = Json::parse(line, nullptr, false);
    if (row.is_object() && row.value("name", "") == name)
      return row["files"].is_number() ? row["files"].get<int>() : -1;
  }
  return -1;
}

int tag_files(const testing::TwoLibraryProfile& p, const std::string& path) {
  std::istringstream lines(p.orvane({"get", "tags", "--format", "ndjson"}).out);
  for (std::string line; std::getline(lines, line);) {
    auto row = Json::parse(line, nullptr, false);
    if (row.is_object() && row.value("path", "") == path) return row["files"].get<int>();
  }
  return -1;
}

int rated_one(const testing::TwoLibraryProfile& p) {
  int n = 0;
  for (const auto& [name, rating] : p.ratings()) n += rating == 1;
  return n;
}

// Whether an answer says `text`: on standard error as it is, or in a JSON
// answer as JSON writes it.
bool says(const std::string& answer, const std::string& text) {
  const std::string in_json = Json(text).dump();
  return answer.find(text) != std::string::npos ||
         answer.find(in_json.substr(1, in_json.size() - 2)) != std::string::npos;
}

std::size_t lines_of(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a reference is, for the forms that take it; a condition is written
// as its JSON leaf.
enum class Shape { Range, Sound, Tag, Condition };
// What it stands for: it names nothing, its sounds cannot be read, it is
// empty, or it is refused by every form whatever the side (a name that no
// node has, a token the program does not know).
enum class Standing { NamesNothing, Unreadable, Empty, RefusedEverywhere };

struct Reference {
  std::string text;  // as --not, --in, --tag and the JSON leaves take it
  Shape shape;
  Standing standing;
  std::string read_said;     // what a read or a chosen side says
  std::string refused_said;  // what the refusal says (RefusedEverywhere, Unreadable)
  int refused_code = 2;
  // A smart collection that cannot be evaluated is refused by a change that
  // names it on any side.
  bool refused_when_chosen_in_change = false;
  // Where the chosen side's refusal is not the deciding side's: a damaged
  // library chosen in a change is a change that could not reach it (exit 5),
  // but for a removal judged on a collection's members, which holds none of
  // its sounds and so reaches all it judges.
  int chosen_refused_code = 0;
  std::string chosen_refused_said = {};

  std::string leaf() const {
    if (shape == Shape::Condition) return text;
    const char* key = shape == Shape::Range ? "in" : shape == Shape::Sound ? "ref" : "tag";
    return Json{{key, text}}.dump();
  }
};

// One form of one command: the shell line with the reference in it, whether
// the reference decides there (left out or kept), and what the form stores,
// as a figure read after it ran: before, when the reference chose nothing,
// and when it decided nothing away.
struct Form {
  std::string line;
  bool deciding = false;
  bool changes = false;
  bool exports = false;
  bool listed = false;  // a search's list of sound references, which counts those matching none
  bool judges_members = false;  // takes out of a collection what its members match
  std::function<int(const orvane::testing::Finished&, const fs::path&)> figure;
  int before = 0, chosen_nothing = 0, decided_nothing = 0;
  fs::path folder;  // an export's own --dest
};

// What each command stores, read back; the commands the table lists and this
// map does not know fail the test, so a form nobody listed is never left out.
struct CommandUse {
  std::string head;  // between the command's words and the reference
  std::string tail;
  bool changes = false;
  bool exports = false;
  std::function<int(const orvane::testing::Finished&, const fs::path&)> figure;
  int before, chosen_nothing, decided_nothing;
  bool judges_members = false;
};

class Forms {
 public:
  explicit Forms(const testing::TwoLibraryProfile& p) : p_(p) {}

  std::vector<Form> of(const Reference& r) {
    std::vector<Form> out;
    const std::string leaf = r.leaf(), left_out = R"({"not":)" + leaf + "}";
    for (const CommandSpec& spec : command_table()) {
      auto has = [&](std::string_view name) {
        return std::any_of(spec.options.begin(), spec.options.end(),
                           [&](const OptionSpec& o) { return o.name == name; });
      };
      const std::string words = spec.words();
      const bool query_verb = has("not") && has("select");
      const bool rule_options = has("keep") && has("remove");
      const bool plans = has("plan");
      if (!query_verb && !rule_options && !plans) continue;
      auto add = [&](const CommandUse& use, const std::string& with, bool deciding,
                     bool listed = false) {
        // Every export writes into a folder of its own, so its figure is its own.
        fs::path folder;
        std::string dest;
        if (use.exports) {
          folder = p_.tmp / "exports" / std::to_string(++exports_);
          fs::create_directories(folder);
          dest = "--dest '" + folder.string() + "' ";
        }
        out.push_back({"\"$ORVANE\" " + words + " " + dest + use.head + with + use.tail, deciding,
                       use.changes, use.exports, listed, use.judges_members, use.figure, use.before,
                       use.chosen_nothing, use.decided_nothing, folder});
      };
      if (query_verb || rule_options) {
        auto use = command_use(words);
        if (!use) {
          ADD_FAILURE() << words << " takes a reference this table does not know how to run";
          continue;
        }
        if (query_verb) {
          // A search counts the sound references it was given that match no sound.
          const bool listing = r.shape == Shape::Sound && words == "search sounds";
          const std::string quoted = "'" + r.text + "'";
          if (r.shape == Shape::Tag) {
            add(*use, "--tag " + quoted, false);
            add(*use, "--not-tag " + quoted, true);
          } else if (r.shape != Shape::Condition) {
            add(*use, r.shape == Shape::Range ? "--in " + quoted : quoted, false, listing);
            add(*use, "--not " + quoted, true);
          }
          add(*use, "--select '" + leaf + "'", false, listing);
          add(*use, "--select '" + left_out + "'", true);
        } else {
          add(*use, "--add '" + leaf + "'", false);
          CommandUse removal = *use;
          removal.judges_members = true;
          add(removal, "--remove '" + leaf + "'", false);
          add(*use, "--keep '" + leaf + "'", true);
          add(*use, "--remove '" + left_out + "'", true);
        }
      }
      if (plans && spec.target) {
        auto kind = tree::plan_kind_of_target(*spec.target);
        if (!kind) continue;
        for (const plans::PlanOpSpec& op : plans::plan_op_table(*kind)) {
          if (std::find(op.takes.begin(), op.takes.end(), "select") == op.takes.end()) continue;
          auto use = op_use(std::string(op.name));
          if (!use) {
            ADD_FAILURE() << words << " op " << op.name
                          << " takes a select this table does not know how to run";
            continue;
          }
          auto plan = [&](const std::string& select) {
            Json fields = Json::parse(use->head);
            fields["op"] = op.name;
            fields["select"] = Json::parse(select);
            return "--plan '" + Json{{"ops", Json::array({fields})}}.dump() + "' --yes";
          };
          CommandUse in_plan = *use;
          in_plan.head.clear();
          add(in_plan, plan(leaf), op.name == "keep_matching");
          if (op.name != "keep_matching") add(in_plan, plan(left_out), true);
        }
      }
    }
    return out;
  }

 private:
  std::optional<CommandUse> command_use(const std::string& words) {
    auto exported = [](bool files) {
      return [files](const orvane::testing::Finished&, const fs::path& folder) {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
          std::ifstream in(e.path());
          std::string text((std::istreambuf_iterator<char>(in)), {});
          n += files ? 1 : lines_of(text);
        }
        return static_cast<int>(n);
      };
    };
    if (words == "search sounds")
      return CommandUse{
          "",
          " --all --format ids",
          false,
          false,
          [](const auto& run, const auto&) { return static_cast<int>(lines_of(run.out)); },
          0,
          0,
          4};
    if (words == "get stats")
      return CommandUse{"",
                        "",
                        false,
                        false,
                        [](const auto& run, const auto&) {
                          auto reply = Json::parse(run.out, nullptr, false);
                          return reply.is_object() && reply["result"].is_object()
                                     ? reply["result"].value("files", -1)
                                     : 0;
                        },
                        0,
                        0,
                        4};
    if (words == "export metadata")
      return CommandUse{"--format ndjson ", "", false, true, exported(false), 0, 0, 4};
    if (words == "export files") return CommandUse{"", "", false, true, exported(true), 0, 0, 4};
    if (words == "update sounds")
      return CommandUse{"--rating 1 ",
                        "",
                        true,
                        false,
                        [this](const auto&, const auto&) { return rated_one(p_); },
                        0,
                        0,
                        4};
    if (words == "create collection")
      return CommandUse{"--name Made ",
                        "",
                        true,
                        false,
                        [this](const auto&, const auto&) { return collection_files(p_, "Made"); },
                        -1,
                        0,
                        4};
    if (words == "update collection")
      return CommandUse{"collection:Plain ",
                        "",
                        true,
                        false,
                        [this](const auto&, const auto&) { return collection_files(p_, "Plain"); },
                        2,
                        2,
                        0};
    return std::nullopt;
  }

  // The op's other fields as JSON in `head`.
  std::optional<CommandUse> op_use(const std::string& op) {
    auto in_collection = [this](const char* name) {
      return [this, name](const orvane::testing::Finished&, const fs::path&) {
        return collection_files(p_, name);
      };
    };
    if (op == "rating_set")
      return CommandUse{R"({"rating":1})",
                        "",
                        true,
                        false,
                        [this](const auto&, const auto&) { return rated_one(p_); },
                        0,
                        0,
                        4};
    if (op == "tag_apply")
      return CommandUse{R"({"tags":["Mark"]})",
                        "",
                        true,
                        false,
                        [this](const auto&, const auto&) { return tag_files(p_, "Mark"); },
                        0,
                        0,
                        4};
    if (op == "tag_remove")
      return CommandUse{R"({"tags":["Used"]})",
                        "",
                        true,
                        false,
                        [this](const auto&, const auto&) { return tag_files(p_, "Used"); },
                        1,
                        1,
                        0};
    if (op == "collection_add_items")
      return CommandUse{
          R"({"target":"collection:Spare"})", "", true, false, in_collection("Spare"), 0, 0, 4};
    if (op == "collection_remove_items")
      return CommandUse{
          R"({"target":"collection:Plain"})", "", true, false, in_collection("Plain"), 2, 2, 0, true};
    if (op == "transfer")
      return CommandUse{R"({"source":"collection:Plain","target":"collection:Spare"})",
                        "",
                        true,
                        false,
                        in_collection("Spare"),
                        0,
                        0,
                        2,
                        true};
    if (op == "add_matching")
      return CommandUse{
          R"({"target":"collection:Spare"})", "", true, false, in_collection("Spare"), 0, 0, 4};
    if (op == "remove_matching")
      return CommandUse{
          R"({"target":"collection:Plain"})", "", true, false, in_collection("Plain"), 2, 2, 0, true};
    if (op == "keep_matching")
      return CommandUse{
          R"({"target":"collection:Plain"})", "", true, false, in_collection("Plain"), 2, 2, 0};
    if (op == "create_collection")
      return CommandUse{R"({"name":"Made"})",
                        "",
                        true,
                        false,
                        [this](const auto&, const auto&) { return collection_files(p_, "Made"); },
                        -1,
                        0,
                        4};
    return std::nullopt;
  }

  const testing::TwoLibraryProfile& p_;
  int exports_ = 0;
};

// What a run of `form` with `r` must give: refused with the reference named
// and nothing stored, or acted on the set the reference is, with what it says.
void check_row(const testing::TwoLibraryProfile& p, const Reference& r, const Form& form) {
  SCOPED_TRACE(form.line);
  const auto run = p.shell(form.line);
  const std::string said = run.out + run.err;
  const bool reaches_all_it_judges = form.judges_members && r.chosen_refused_code != 0;
  const bool refused =
      r.standing == Standing::RefusedEverywhere ||
      (form.deciding && (form.changes || form.exports) && r.standing != Standing::Empty) ||
      (!form.deciding && form.changes && r.refused_when_chosen_in_change && !reaches_all_it_judges);
  const int figure = form.figure(run, form.folder);
  if (refused && !form.deciding && r.chosen_refused_code != 0) {
    EXPECT_EQ(run.code, r.chosen_refused_code) << said;
    EXPECT_NE(said.find(r.chosen_refused_said), std::string::npos)
        << "refused naming it: " << r.chosen_refused_said << "\n"
        << said;
    EXPECT_EQ(figure, form.before) << "nothing is stored\n" << said;
    if (figure != form.before) p.orvane({"undo"});
    return;
  }
  if (refused) {
    EXPECT_EQ(run.code, r.standing == Standing::NamesNothing ? 2 : r.refused_code) << said;
    const std::string& refusal =
        r.standing == Standing::NamesNothing ? r.read_said : r.refused_said;
    EXPECT_NE(run.err.find(refusal), std::string::npos) << "refused naming it: " << refusal << "\n"
                                                        << said;
    EXPECT_EQ(figure, form.before) << "nothing is stored\n" << said;
    return;
  }
  EXPECT_EQ(run.code, 0) << said;
  const std::string& text = form.listed && r.standing == Standing::NamesNothing
                                ? std::string("1 reference matched no sound")
                                : r.read_said;
  // A condition that matches nothing is said where it decides what a change
  // or an export takes; chosen or read, an empty answer says it.
  if (r.shape != Shape::Condition || (form.deciding && (form.changes || form.exports)))
    EXPECT_TRUE(says(said, text)) << "said: " << text << "\n" << said;
  else
    EXPECT_FALSE(says(said, text)) << "not said: " << text << "\n" << said;
  EXPECT_EQ(figure, form.deciding ? form.decided_nothing : form.chosen_nothing) << said;
  if (form.changes && figure != form.before) {
    auto undone = p.orvane({"undo"});
    ASSERT_EQ(undone.code, 0) << undone.out << undone.err;
    ASSERT_EQ(form.figure(run, form.folder), form.before)
        << "the undo restores what the row changed";
  }
}

// The one table: every kind of reference in each standing, on a profile that
// holds one of each (an empty library and, where what cannot be read is
// tried, a damaged one; an empty collection
// and folder, a smart collection whose rule cannot be read alone in its
// folder, one that matches nothing now, a tag on no sound, an empty folder on
// disk, the token of an empty search). Each case runs the rows of its
// standings, so that none runs long.
class StandingTable : public ::testing::Test {
 protected:
  // The damaged library is there only where its rows run: every change
  // whose set may cover it answers for it, which the other standings are not
  // about.
  void prepare(bool with_damaged_library) {
    {
      auto db = infra::database::testing::open_test_db(p.data / "db_v5");
      p.add_library(db, 3, "0a1b2c3d-0000-4000-8000-000000000003", "Void", p.tmp / "void");
      infra::database::testing::lib_exec(db, "0a1b2c3d-0000-4000-8000-000000000003", "SELECT 1");
      if (with_damaged_library) {
        p.add_library(db, 4, kBroken, "Broken", p.tmp / "broken");
        p.add_file(db, kBroken, 1, "hit.wav", 500);
      }
      // A smart collection whose rule cannot be read, alone in its folder.
      infra::database::testing::core_exec(db,
                                          "INSERT INTO list_folders (id, uuid, name, "
                                          "parent_folder_id, sort_order, created_at) VALUES "
                                          "(60, 'u-badf', 'BadF', NULL, 90, 0)");
      infra::database::testing::core_exec(db,
                                          "INSERT INTO lists (uuid, kind, name, parent_folder_id, "
                                          "sort_order, query, created_at, updated_at) VALUES "
                                          "('u-bad', 'smart', 'ByBad', 60, 0, '{broken', 0, 0)");
    }
    if (with_damaged_library) {
      const fs::path meta = p.data / "db_v5" / "libs" / kBroken / "meta.db";
      for (const char* side : {"-wal", "-shm"}) fs::remove(meta.string() + side);
      std::ofstream(meta, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    }
    const std::string foley = p.roots[testing::kFoley].string();
    fs::create_directories(foley + "/Empty");
    const std::string rain = foley + "/Rain/rain_01.wav", door = foley + "/Doors/door.wav";
    app = std::make_unique<testing::RunningProgram>(p);
    ASSERT_TRUE(app->ready());
    std::map<std::string, std::string> ids;
    for (const auto& [key, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"", {"create", "tag", "--name", "Used"}},
             {"", {"update", "sounds", rain, "--add-tag", "Used"}},
             {"tag", {"create", "tag", "--name", "Bare"}},
             {"", {"create", "tag", "--name", "Kid", "--parent", "tag:Used"}},
             {"", {"create", "tag", "--name", "Mark"}},
             {"", {"create", "collection", "--name", "Plain", door, rain}},
             {"", {"create", "collection", "--name", "Spare"}},
             {"", {"create", "folder", "--name", "CF", "--top", "collections"}},
             {"collection",
              {"create", "collection", "--name", "Empty", "--parent", "colfolder:CF"}},
             {"", {"create", "collection", "--name", "Quiet", "--smart", R"({"q":"zzzznothing"})"}},
             {"libfolder", {"create", "folder", "--name", "LF", "--top", "libraries"}},
             {"", {"create", "folder", "--name", "BF", "--top", "libraries"}},
             {"", {"create", "library-set", "--name", "NoSet"}}}) {
      auto made = p.orvane(args);
      ASSERT_EQ(made.code, 0) << ::testing::PrintToString(args) << made.out << made.err;
      if (!key.empty()) {
        auto reply = Json::parse(made.out, nullptr, false);
        ids[key] = reply.is_object() ? reply["result"].value("id", Json()).dump() : made.out;
      }
    }
    if (with_damaged_library) {
      auto moved = p.orvane(
          {"update", "libraries", "--plan",
           R"({"ops":[{"op":"move","target":"library:Broken","parent":"libfolder:BF"}]})", "--yes"});
      ASSERT_EQ(moved.code, 0) << moved.out << moved.err;
    }
    auto empty_search =
        Json::parse(p.orvane({"search", "sounds", "--q", "zzzznothing"}).out, nullptr, false);
    ASSERT_TRUE(empty_search.is_object() && empty_search.contains("token")) << empty_search.dump();
    const std::string token = "result:" + empty_search["token"].get<std::string>();

    auto gone = [](const std::string& text, Shape shape) {
      return Reference{text, shape, Standing::NamesNothing, "no sound matches: " + text, ""};
    };
    auto empty = [](const std::string& text, Shape shape, const std::string& named = "") {
      return Reference{text, shape, Standing::Empty,
                       (named.empty() ? text : named) + " holds no sound", ""};
    };
    // A JSON answer carries a rule's warning up to its first full stop.
    const std::string unreadable_rule =
        std::string("collection:ByBad: ") + queries::kSmartUnreadableConditions;
    const std::string rule_said = unreadable_rule.substr(0, unreadable_rule.find('.'));
    const std::string damaged_said =
        "\"failed_libraries\":[{\"code\":\"damaged\",\"library\":\"Broken\"";
    references = {
        gone("dir:" + foley + "/Glas", Shape::Range),
        gone(foley + "/NOPE.wav", Shape::Sound),
        gone(std::string(testing::kFoley) + ":9999", Shape::Sound),
        gone("scratch:#9", Shape::Sound),
        {"collection:Nope", Shape::Range, Standing::RefusedEverywhere, "",
         "no collection named Nope"},
        {"result:0123456789abcdef0123", Shape::Sound, Standing::RefusedEverywhere, "",
         "the result token 0123456789abcdef0123 is unknown"},
        {"tag:Nope", Shape::Tag, Standing::RefusedEverywhere, "", "no tag at: Nope"},
        {"collection:ByBad", Shape::Range, Standing::Unreadable, rule_said, unreadable_rule, 2,
         true},
        {"colfolder:BadF", Shape::Range, Standing::Unreadable, rule_said, unreadable_rule, 2},
        {"library:Broken", Shape::Range, Standing::Unreadable, "library #4 cannot be searched",
         "library:Broken: library Broken cannot be searched", 4, true, 5, damaged_said},
        {"libfolder:BF", Shape::Range, Standing::Unreadable, "library #4 cannot be searched",
         "libfolder:BF: library Broken cannot be searched", 4, true, 5, damaged_said},
        empty("collection:Empty", Shape::Range),
        empty("collection:#" + ids["collection"], Shape::Range),
        empty("colfolder:CF", Shape::Range),
        empty("collection:Quiet", Shape::Range),
        empty("library:Void", Shape::Range),
        empty("library:#3", Shape::Range),
        empty("libfolder:LF", Shape::Range),
        empty("libfolder:#" + ids["libfolder"], Shape::Range),
        empty("library-set:NoSet", Shape::Range),
        empty("dir:" + foley + "/Empty", Shape::Range),
        empty("scratch:", Shape::Range),
        empty("Bare", Shape::Tag, "tag:Bare"),
        empty("Used/Kid", Shape::Tag, "tag:Used/Kid"),
        empty("tag:#" + ids["tag"], Shape::Tag),
        empty("checked:", Shape::Sound),
        empty(token, Shape::Sound),
        empty(token, Shape::Range),
        {"result:0123456789abcdef0123", Shape::Range, Standing::RefusedEverywhere, "",
         "the result token 0123456789abcdef0123 is unknown"},
        empty(R"({"q":"zzzznothing"})", Shape::Condition, R"(the condition {"q":"zzzznothing"})"),
        empty(R"({"where":"rating>=5"})", Shape::Condition,
              R"(the condition {"where":"rating>=5"})"),
    };
  }

  // Every form with every reference of these standings; nothing is left
  // behind by a row.
  void run_rows(std::initializer_list<Standing> standings,
                std::initializer_list<Shape> shapes = {}) {
    Forms forms(p);
    for (const Reference& r : references) {
      if (std::find(standings.begin(), standings.end(), r.standing) == standings.end()) continue;
      if (shapes.size() > 0 && std::find(shapes.begin(), shapes.end(), r.shape) == shapes.end())
        continue;
      SCOPED_TRACE(r.text);
      for (const Form& form : forms.of(r)) check_row(p, r, form);
    }
    for (const auto& [name, rating] : p.ratings()) EXPECT_EQ(rating, 0) << name;
    EXPECT_EQ(collection_files(p, "Plain"), 2);
    EXPECT_EQ(collection_files(p, "Spare"), 0);
  }

  testing::TwoLibraryProfile p;
  std::unique_ptr<testing::RunningProgram> app;
  std::vector<Reference> references;
};

TEST_F(StandingTable, EveryFormRefusesWhatNamesNothingWhereItLeavesOutOrKeepsAndSaysItElsewhere) {
  ASSERT_NO_FATAL_FAILURE(prepare(false));
  run_rows({Standing::NamesNothing, Standing::RefusedEverywhere});
}

TEST_F(StandingTable, EveryFormRefusesWhatCannotBeReadWhereItLeavesOutOrKeepsAndSaysItElsewhere) {
  ASSERT_NO_FATAL_FAILURE(prepare(true));
  run_rows({Standing::Unreadable});
}

TEST_F(StandingTable, EveryFormTakesAnEmptyRangeAsTheEmptySetItIsAndSaysItHoldsNoSound) {
  ASSERT_NO_FATAL_FAILURE(prepare(false));
  run_rows({Standing::Empty}, {Shape::Range});
}

TEST_F(StandingTable, EveryFormTakesAnEmptyTagListTokenOrConditionAsTheEmptySetItIsAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(prepare(false));
  run_rows({Standing::Empty}, {Shape::Tag, Shape::Sound, Shape::Condition});
  // A source that holds no sound is said so, and the op takes nothing from it.
  for (const std::string op :
       {R"({"op":"transfer","source":"collection:Empty","target":"collection:Spare"})",
        R"({"op":"merge","sources":["collection:Empty"],"target":"collection:Spare"})"}) {
    auto run =
        p.orvane({"update", "collections", "--plan", R"({"ops":[)" + op + "]}", "--dry-run"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("collection:Empty holds no sound"), std::string::npos) << run.out;
  }
  EXPECT_EQ(collection_files(p, "Spare"), 0);
}

}  // namespace
}  // namespace orvane::cli

namespace orvane::cli {
namespace {

// A long list of references that name nothing (ids from another catalogue,
// say) is answered with the first few of them and how many more, on every
// verb that says them, never one warning per reference.
TEST(ReferenceStanding, ALongListThatNamesNothingIsSaidByItsFirstFewAndHowManyMore) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const fs::path list = p.tmp / "unknown.txt";
  std::vector<std::string> ids;
  {
    std::ofstream out(list);
    for (int i = 0; i < 40; ++i) {
      ids.push_back(std::string(testing::kFoley) + ":" + std::to_string(9000 + i));
      out << ids.back() << "\n";
    }
  }
  Json said = Json::array();
  for (int i = 0; i < 5; ++i) said.push_back("no sound matches: " + ids[i]);
  said.push_back("35 more references match no sound");
  const fs::path dest = p.tmp / "out";
  fs::create_directories(dest);
  const std::string from = "--from '" + list.string() + "'";
  const std::string left_out = R"({"not":{"ref":)" + Json(ids).dump() + "}}";
  auto in_result = [](const Json& reply) { return reply["result"]["warnings"]; };
  auto at_top = [](const Json& reply) { return reply["warnings"]; };
  for (const auto& [line, warnings] :
       std::vector<std::pair<std::string, std::function<Json(const Json&)>>>{
           {"update sounds " + from + " --rating 1", in_result},
           {"update sounds " + from + " --rating 1 --dry-run", in_result},
           {"create collection --name Made " + from, in_result},
           {"get stats " + from, in_result},
           {"export metadata " + from + " --dest '" + dest.string() + "'", in_result},
           {"export files " + from + " --dest '" + dest.string() + "'", at_top},
           {"search sounds --select '" + left_out + "'", at_top},
       }) {
    SCOPED_TRACE(line);
    auto run = p.shell("\"$ORVANE\" " + line);
    EXPECT_EQ(run.code, 0) << run.err;
    auto reply = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << run.out;
    EXPECT_EQ(warnings(reply), said) << run.out;
  }
  EXPECT_EQ(collection_files(p, "Made"), 0);
}

// The road the hint of a change of too many sounds gives: tag the next batch
// of those not tagged yet, and repeat. The new tag holds no sound the first
// time: left out, it is the empty set it is, and each run moves on.
TEST(ReferenceStanding, TheRepeatedTakeOfTheTooManyHintMovesOnFromANewTag) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "NewBatch"}).code, 0);
  for (const auto& [tagged, said] :
       {std::pair{2, true}, std::pair{4, false}, std::pair{4, false}}) {
    auto run = p.orvane({"update", "sounds", "--not-tag", "tag:NewBatch", "--take", "2",
                         "--add-tag", "tag:NewBatch"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(tag_files(p, "NewBatch"), tagged) << run.out;
    EXPECT_EQ(run.out.find("tag:NewBatch holds no sound") != std::string::npos, said) << run.out;
  }
}

}  // namespace
}  // namespace orvane::cli

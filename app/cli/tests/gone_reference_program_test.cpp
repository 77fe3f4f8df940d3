// What is gone or names nothing, against a running headless program: a smart
// collection whose tag was deleted (its only one, or one of an AND rule) and a
// reference that matches no sound. Every read through them says so and keeps
// its answer; every verb and plan op that changes through them, on whatever
// side (in, left out, kept, removed, a source), is refused naming them and
// changes nothing; a folder holding such a collection counts the others and
// says so.
#include <gtest/gtest.h>

#include "cli_queries/smart_selection.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// As a text format writes it on standard error.
constexpr const char* kWarning =
    "collection:ByT: Something this smart collection refers to (a library, folder or tag) may be missing, so its "
    "sounds were not counted. It can be repaired with \"Edit Rules...\" in the app.";

// As a JSON answer carries it, up to its first full stop.
const std::string kSaid =
    "collection:ByT: Something this smart collection refers to (a library, folder or tag) may be missing, so its "
    "sounds were not counted";

// A JSON answer's figure `key` (once, however often it stands) and the
// warning, each on a line.
testing::ShellCase json_case(const std::string& command, const std::string& key, int n) {
  return testing::ShellCase{"\"$ORVANE\" " + command + " | grep -o '\"" + key + "\":[0-9]*\\|collection:ByT: Something[^.]*' | uniq",
                            0, "\"" + key + "\":" + std::to_string(n) + "\n" + kSaid + "\n", ""};
}

// `get collections`' record of the node with this name.
Json listed(const testing::TwoLibraryProfile& p, const std::string& name) {
  auto got = p.orvane({"get", "collections", "--format", "ndjson"});
  std::istringstream lines(got.out);
  for (std::string line; std::getline(lines, line);) {
    auto row = Json::parse(line, nullptr, false);
    if (row.is_object() && row.value("name", "") == name) return row;
  }
  return Json();
}

// Every verb and plan op that changes through the smart collection `name`,
// on whatever side, each refused with `said` on standard error.
std::vector<testing::ShellCase> changes_through(const std::string& name, const std::string& said) {
  auto plan = [](const std::string& target, const std::string& op) {
    return "\"$ORVANE\" update " + target + " --plan '{\"ops\":[" + op + "]}' --yes";
  };
  const std::string ref = "collection:" + name;
  const std::string in = R"({"in":")" + ref + R"("})";
  const std::string out = R"({"not":{"in":")" + ref + R"("}})";
  std::vector<testing::ShellCase> cases;
  for (const std::string& line : std::vector<std::string>{
           "\"$ORVANE\" update sounds --in " + ref + " --rating 1 --dry-run",
           "\"$ORVANE\" update sounds --in " + ref + " --rating 1",
           "\"$ORVANE\" update sounds --not " + ref + " --rating 1 --dry-run",
           "\"$ORVANE\" update sounds --not " + ref + " --rating 1",
           "\"$ORVANE\" update sounds --select '" + out + "' --rating 1",
           "\"$ORVANE\" create collection --name FromT --in " + ref,
           "\"$ORVANE\" update collection collection:Plain --remove '" + in + "'",
           "\"$ORVANE\" update collection collection:Plain --keep '" + in + "' --dry-run",
           "\"$ORVANE\" update collection collection:Plain --keep '" + in + "'",
           "\"$ORVANE\" update collection collection:Plain --remove '" + out + "'",
           "\"$ORVANE\" update collection collection:Plain --add '" + in + "'",
           plan("collections", R"({"op":"transfer","source":")" + ref + R"(","target":"collection:Plain"})"),
           plan("collections", R"({"op":"merge","sources":[")" + ref + R"("],"target":"collection:Plain"})"),
           plan("collections", R"({"op":"transfer","source":"collection:Plain","target":"collection:Spare","select":)" + out + "}"),
           plan("collections", R"({"op":"add_matching","target":"collection:Plain","select":)" + in + "}"),
           plan("collections", R"({"op":"keep_matching","target":"collection:Plain","select":)" + in + "}"),
           plan("collections", R"({"op":"remove_matching","target":"collection:Plain","select":)" + out + "}"),
           plan("sounds", R"({"op":"rating_set","rating":1,"select":)" + in + "}"),
           plan("sounds", R"({"op":"rating_set","rating":1,"select":)" + out + "}"),
       })
    cases.push_back({line + " >/dev/null", 2, "", said});
  return cases;
}

TEST(GoneReference, ASmartCollectionWhoseTagWasDeletedSelectsAndChangesNothing) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string foley = p.roots[testing::kFoley].string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "tag", "--name", "T"},
        {"update", "sounds", foley + "/Rain/rain_01.wav", "--add-tag", "T"},
        {"create", "folder", "--name", "F", "--top", "collections"},
        {"create", "collection", "--name", "ByT", "--parent", "colfolder:F", "--smart", R"({"tag":"T"})"},
        {"create", "tag", "--name", "U"},
        {"update", "sounds", foley + "/Rain/rain_01.wav", foley + "/Doors/door.wav", "--add-tag", "U"},
        {"create", "collection", "--name", "ByTU", "--smart", R"({"tags":["T","U"],"mode":"all"})"},
        {"create", "collection", "--name", "Plain", foley + "/Doors/door.wav", foley + "/Rain/rain_01.wav"},
        {"create", "collection", "--name", "Spare"}}) {
    auto made = p.orvane(args);
    ASSERT_EQ(made.code, 0) << ::testing::PrintToString(args) << made.out << made.err;
  }
  ASSERT_EQ(listed(p, "ByT")["files"], 1) << "the rule selects the tagged sound";
  ASSERT_EQ(listed(p, "ByTU")["files"], 1);
  auto deleted = p.orvane({"delete", "tag", "tag:T", "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.out << deleted.err;

  // What get collections says: no count for the smart collection, none of
  // its sounds in its folder.
  const Json by_t = listed(p, "ByT");
  EXPECT_TRUE(by_t["files"].is_null()) << by_t.dump();
  EXPECT_TRUE(listed(p, "ByTU")["files"].is_null()) << "the AND rule never widens to U's two sounds";
  EXPECT_EQ(listed(p, "F")["files"], 0);
  const std::string dest = (p.tmp / "handoff").string();
  fs::create_directories(dest);
  // Reads keep their answer and say why.
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in collection:ByT --all --format ids | wc -l", 0, "0\n", kWarning},
      {"\"$ORVANE\" search sounds --not collection:ByT --all --format ids | wc -l", 0, "4\n", kWarning},
      {"\"$ORVANE\" search sounds --select '{\"in\":\"collection:ByT\"}' --all --format ids | wc -l", 0, "0\n", kWarning},
      {"\"$ORVANE\" search sounds --select '{\"not\":{\"in\":\"collection:ByT\"}}' --all --format ids | wc -l", 0, "4\n", kWarning},
      {"\"$ORVANE\" search sounds --in colfolder:F --all --format ids | wc -l", 0, "0\n", kWarning},
      json_case("search sounds --in collection:ByT --all", "total", 0),
      json_case("get stats --in collection:ByT", "files", 0),
      json_case("get stats --not collection:ByT", "files", 4),
      json_case("get stats --in colfolder:F", "files", 0),
      {"\"$ORVANE\" get stats --group-by collection | grep -o '\"ref\":\"collection:#" + by_t["id"].dump() +
           "\"\\|collection:ByT: Something[^.]*'", 0, kSaid + "\n", ""},
      {"\"$ORVANE\" get stats --group-by colfolder | grep -o '\"ref\":\"colfolder:[^\"]*\"\\|collection:ByT: Something[^.]*'", 0,
       kSaid + "\n", ""},
      json_case("export metadata --in collection:ByT --dest '" + dest + "'", "count", 0),
      // Its folder still counts the collections it can, in a change too.
      json_case("update sounds --in colfolder:F --rating 1 --dry-run", "changed", 0),
  });
  // Every change through it, on any side, is refused with the reason: the
  // rule of one tag and the AND rule of two alike.
  testing::check_shell_lines(p, changes_through("ByT", kWarning));
  testing::check_shell_lines(
      p, changes_through("ByTU", std::string("collection:ByTU: ") + queries::kSmartMissingReference));
  // Nothing was rated, and Plain keeps its two sounds.
  for (const auto& [name, rating] : p.ratings()) EXPECT_EQ(rating, 0) << name;
  EXPECT_EQ(listed(p, "Plain")["files"], 2);
  EXPECT_TRUE(listed(p, "FromT").is_null());
  EXPECT_EQ(listed(p, "Spare")["files"], 0);
}

// An AND rule of two tags, one of them deleted: the rule stays as stored and
// selects nothing (it never widens to the other tag's sounds), says so on
// every face, refuses changes, and the undo makes it whole again. A
// reference that matches nothing is said on every form; left out or kept in
// a change, it is refused.
TEST(GoneReference, AnAndRuleOfADeletedTagAndAReferenceThatMatchesNothing) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string foley = p.roots[testing::kFoley].string();
  const std::string rain = foley + "/Rain/rain_01.wav", door = foley + "/Doors/door.wav";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "tag", "--name", "Wood"},
        {"create", "tag", "--name", "Door"},
        {"update", "sounds", rain, "--add-tag", "Wood"},
        {"update", "sounds", rain, door, "--add-tag", "Door"},
        {"create", "collection", "--name", "ByT", "--smart", R"({"tags":["Wood","Door"],"mode":"all"})"},
        {"create", "collection", "--name", "Plain", door, rain},
        {"create", "collection", "--name", "Spare"}}) {
    auto made = p.orvane(args);
    ASSERT_EQ(made.code, 0) << ::testing::PrintToString(args) << made.out << made.err;
  }
  ASSERT_EQ(listed(p, "ByT")["files"], 1);
  const std::string stored = p.orvane({"get", "collections", "--smart", "collection:ByT"}).out;
  const std::string foretold =
      "collection:ByT names this tag: once it is deleted the smart collection selects nothing until the deletion is undone";
  testing::check_shell_lines(p, {{"\"$ORVANE\" delete tag tag:Wood --dry-run | grep -o '" + foretold + "'", 0, foretold + "\n", ""},
                                 {"\"$ORVANE\" delete tag tag:Door --dry-run | grep -o '" + foretold + "'", 0, foretold + "\n", ""}});
  auto deleted = p.orvane({"delete", "tag", "tag:Wood", "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.out << deleted.err;
  EXPECT_TRUE(listed(p, "ByT")["files"].is_null()) << listed(p, "ByT").dump();
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in collection:ByT --all --format ids | wc -l", 0, "0\n", kWarning},
      {"\"$ORVANE\" update sounds --in collection:ByT --rating 1 --dry-run >/dev/null", 2, "", kWarning},
      {"\"$ORVANE\" update sounds --not collection:ByT --rating 1 --dry-run >/dev/null", 2, "", kWarning},
  });
  auto undone = p.orvane({"undo"});
  ASSERT_EQ(undone.code, 0) << undone.out << undone.err;
  EXPECT_EQ(listed(p, "ByT")["files"], 1);
  EXPECT_EQ(p.orvane({"get", "collections", "--smart", "collection:ByT"}).out, stored) << "the rule as it was stored";

  // A path, an id and a scratch position that name no sound.
  const std::string nope = foley + "/NOPE.wav", no_id = std::string(testing::kFoley) + ":9999";
  auto said = [](const std::string& ref) { return "no sound matches: " + ref; };
  auto ref = [](const std::string& r) { return R"({"ref":")" + r + R"("})"; };
  auto not_ref = [](const std::string& r) { return R"({"not":{"ref":")" + r + R"("}})"; };
  std::vector<testing::ShellCase> cases;
  for (const std::string& gone : std::vector<std::string>{nope, no_id, "scratch:#9"}) {
    // Reads keep their answer and say it.
    cases.push_back({"\"$ORVANE\" search sounds --not '" + gone + "' --all --format ids | wc -l", 0, "4\n", said(gone)});
    cases.push_back({"\"$ORVANE\" search sounds --select '" + not_ref(gone) + "' --all --format ids | wc -l", 0, "4\n", said(gone)});
    cases.push_back({"\"$ORVANE\" get stats --not '" + gone + "' | grep -o '\"files\":4\\|" + said(gone) + "' | uniq", 0,
                     "\"files\":4\n" + said(gone) + "\n", ""});
    cases.push_back({"\"$ORVANE\" get stats '" + gone + "' | grep -o '" + said(gone) + "'", 0, said(gone) + "\n", ""});
    // Named, a change matches nothing and says so; removed, nothing goes.
    cases.push_back({"\"$ORVANE\" update sounds '" + gone + "' --rating 1 --dry-run | grep -o '\"changed\":0\\|" + said(gone) + "' | uniq",
                     0, "\"changed\":0\n" + said(gone) + "\n", ""});
    cases.push_back({"\"$ORVANE\" update collection collection:Plain --remove '" + ref(gone) + "' | grep -o '\"removed\":0\\|" +
                         said(gone) + "' | uniq",
                     0, "\"removed\":0\n" + said(gone) + "\n", ""});
    cases.push_back({"\"$ORVANE\" update collections --plan '{\"ops\":[{\"op\":\"transfer\",\"source\":\"collection:Plain\","
                     "\"target\":\"collection:Spare\",\"select\":" + ref(gone) + "}]}' --dry-run | grep -o '" + said(gone) + "' | uniq",
                     0, said(gone) + "\n", ""});
    // Left out or kept, it is refused.
    for (const std::string& line : std::vector<std::string>{
             "\"$ORVANE\" update sounds --not '" + gone + "' --rating 1 --dry-run",
             "\"$ORVANE\" update sounds --not '" + gone + "' --rating 1",
             "\"$ORVANE\" update sounds --select '" + not_ref(gone) + "' --rating 1",
             "\"$ORVANE\" update collection collection:Plain --keep '" + ref(gone) + "'",
             "\"$ORVANE\" update collection collection:Plain --keep '" + ref(gone) + "' --dry-run",
             "\"$ORVANE\" update collection collection:Plain --remove '" + not_ref(gone) + "'",
             "\"$ORVANE\" update collections --plan '{\"ops\":[{\"op\":\"keep_matching\",\"target\":\"collection:Plain\",\"select\":" +
                 ref(gone) + "}]}' --yes",
             "\"$ORVANE\" update collections --plan '{\"ops\":[{\"op\":\"remove_matching\",\"target\":\"collection:Plain\",\"select\":" +
                 not_ref(gone) + "}]}' --yes",
             "\"$ORVANE\" update sounds --plan '{\"ops\":[{\"op\":\"rating_set\",\"rating\":1,\"select\":" + not_ref(gone) +
                 "}]}' --yes",
         })
      cases.push_back({line + " >/dev/null", 2, "", said(gone)});
  }
  testing::check_shell_lines(p, cases);
  for (const auto& [name, rating] : p.ratings()) EXPECT_EQ(rating, 0) << name;
  EXPECT_EQ(listed(p, "Plain")["files"], 2);
}

// A smart collection by a library's folder that is gone says why, as get
// collections does, and no change goes through it.
TEST(GoneReference, ASmartCollectionWhoseFolderIsGoneSaysSo) {
  testing::TwoLibraryProfile p;
  {
    auto db = infra::database::testing::open_test_db(p.data / "db_v5");
    infra::database::testing::core_exec(
        db, std::string("INSERT INTO lists (uuid, kind, name, sort_order, query, created_at, updated_at) VALUES "
                        "('u-gone', 'smart', 'ByT', 0, '{\"version\":2,\"query\":\"\",\"scopeDirIds\":[],"
                        "\"scopeDirRefs\":[{\"libraryUuid\":\"") +
                testing::kFoley + "\",\"path\":\"Gone\"}]}', 0, 0), "
                "('u-bad', 'smart', 'ByBad', 1, '{broken', 0, 0), ('u-plain', 'collection', 'Plain', 2, NULL, 0, 0), "
                "('u-spare', 'collection', 'Spare', 3, NULL, 0, 0)");
  }
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  EXPECT_TRUE(listed(p, "ByT")["files"].is_null()) << listed(p, "ByT").dump();
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in collection:ByT --all --format ids | wc -l", 0, "0\n", kWarning},
      {"\"$ORVANE\" update sounds --in collection:ByT --rating 2 --dry-run >/dev/null", 2, "", kWarning},
      {"\"$ORVANE\" search sounds --not collection:ByBad --all --format ids | wc -l", 0, "4\n",
       std::string("collection:ByBad: ") + queries::kSmartUnreadableConditions},
  });
  // A rule that cannot be read is no more a way to change than one that names something gone.
  testing::check_shell_lines(p, changes_through("ByBad", std::string("collection:ByBad: ") + queries::kSmartUnreadableConditions));
  for (const auto& [name, rating] : p.ratings()) EXPECT_EQ(rating, 0) << name;
}

// A collection holding sounds of a library whose catalogue cannot be read:
// no keep or remove judges that library's items (they stay), every face
// names the library and why, and get collections says its count lacks them.
TEST(GoneReference, AKeepOrRemoveNeverJudgesTheItemsOfALibraryThatCannotBeRead) {
  testing::TwoLibraryProfile p;
  {
    auto db = infra::database::testing::open_test_db(p.data / "db_v5");
    infra::database::testing::core_exec(
        db, "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
            "(40, 'u-mix', 'collection', 'Mix', 0, 0, 0)");
    infra::database::testing::core_exec(
        db, "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
            "(40, 1, 1, 1024, 0), (40, 1, 2, 2048, 0), (40, 2, 7, 3072, 0), (40, 1, 3, 4096, 0)");
  }
  const fs::path meta = p.data / "db_v5" / "libs" / testing::kAmbience / "meta.db";
  ASSERT_TRUE(fs::exists(meta));
  for (const char* side : {"-wal", "-shm"}) fs::remove(meta.string() + side);
  std::ofstream(meta, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());

  const Json mix = listed(p, "Mix");
  EXPECT_EQ(mix["files"], 3) << mix.dump();
  EXPECT_NE(mix["warning"].get<std::string>().find("1 of its items are in library Ambience, which could not be read"),
            std::string::npos) << mix.dump();
  const std::string named = "\"library\":\"Ambience\"";
  auto says = [&](const std::string& command, const std::string& key, int n) {
    return testing::ShellCase{"\"$ORVANE\" " + command + " | grep -o '\"" + key + "\":[0-9]*\\|\"library\":\"[^\"]*\"' | sort -u", 0,
                              named + "\n\"" + key + "\":" + std::to_string(n) + "\n", ""};
  };
  const std::string every = R"({"where":"rating>=0"})", none = R"({"not":{"where":"rating>=0"}})";
  const std::string one = R"({"ref":")" + p.roots[testing::kFoley].string() + R"(/Rain/rain_01.wav"})";
  testing::check_shell_lines(p, {
      says("update collection collection:Mix --keep '" + every + "' --dry-run", "removed_by_keep", 0),
      // The other library's items are judged as ever.
      says("update collection collection:Mix --keep '" + one + "' --dry-run", "removed_by_keep", 2),
      says("update collections --plan '{\"ops\":[{\"op\":\"keep_matching\",\"target\":\"collection:Mix\",\"select\":" + one +
               "}]}' --dry-run",
           "removed_by_keep", 2),
      says("update collection collection:Mix --keep '" + every + "'", "removed_by_keep", 0),
      says("update collection collection:Mix --remove '" + none + "'", "removed", 0),
      says("update collections --plan '{\"ops\":[{\"op\":\"keep_matching\",\"target\":\"collection:Mix\",\"select\":" + every +
               "}]}' --yes",
           "removed_by_keep", 0),
      says("update sounds --in collection:Mix --rating 1 --dry-run", "matched", 3),
  });
  // The Ambience item is still there, and said so.
  EXPECT_EQ(listed(p, "Mix")["warning"], mix["warning"]);
}

// A collection folder holding a smart collection whose tag was deleted, one
// folder down or two: where a change leaves the folder out or keeps it, the
// change is refused naming the collection (its complement would take in the
// collection's sounds); chosen or read, the folder counts its other
// collections and says so. A folder whose smart collection selects is taken
// on every side.
TEST(GoneReference, AFolderHoldingABrokenSmartCollectionIsRefusedWhereLeftOutOrKept) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string foley = p.roots[testing::kFoley].string();
  const std::string rain = foley + "/Rain/rain_01.wav", door = foley + "/Doors/door.wav";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "tag", "--name", "Wood"},
        {"create", "tag", "--name", "Kept"},
        {"update", "sounds", rain, "--add-tag", "Wood"},
        {"update", "sounds", rain, "--add-tag", "Kept"},
        {"create", "folder", "--name", "CF1", "--top", "collections"},
        {"create", "folder", "--name", "CF2", "--parent", "colfolder:CF1"},
        {"create", "collection", "--name", "S", "--parent", "colfolder:CF2", "--smart", R"({"tag":"Wood"})"},
        {"create", "collection", "--name", "Other", "--parent", "colfolder:CF1", door},
        {"create", "folder", "--name", "HF", "--top", "collections"},
        {"create", "collection", "--name", "H", "--parent", "colfolder:HF", "--smart", R"({"tag":"Kept"})"},
        {"create", "collection", "--name", "Target", door, rain},
        {"create", "collection", "--name", "Spare"}}) {
    auto made = p.orvane(args);
    ASSERT_EQ(made.code, 0) << ::testing::PrintToString(args) << made.out << made.err;
  }
  auto deleted = p.orvane({"delete", "tag", "tag:Wood", "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.out << deleted.err;
  const std::string said = std::string("collection:S: ") + queries::kSmartMissingReference;
  auto plan = [](const std::string& target, const std::string& op) {
    return "\"$ORVANE\" update " + target + " --plan '{\"ops\":[" + op + "]}' --yes";
  };
  std::vector<testing::ShellCase> cases;
  for (const std::string folder : {"colfolder:CF1", "colfolder:CF2"}) {
    const std::string in = R"({"in":")" + folder + R"("})", out = R"({"not":{"in":")" + folder + R"("}})";
    for (const std::string& line : std::vector<std::string>{
             "\"$ORVANE\" update sounds --not " + folder + " --rating 1 --dry-run",
             "\"$ORVANE\" update sounds --not " + folder + " --rating 1",
             "\"$ORVANE\" update sounds --select '" + out + "' --rating 1",
             "\"$ORVANE\" update collection collection:Target --keep '" + in + "' --dry-run",
             "\"$ORVANE\" update collection collection:Target --keep '" + in + "'",
             "\"$ORVANE\" update collection collection:Target --remove '" + out + "'",
             plan("collections", R"({"op":"keep_matching","target":"collection:Target","select":)" + in + "}"),
             plan("collections", R"({"op":"remove_matching","target":"collection:Target","select":)" + out + "}"),
             plan("collections", R"({"op":"transfer","source":"collection:Target","target":"collection:Spare","select":)" + out + "}"),
             plan("sounds", R"({"op":"rating_set","rating":1,"select":)" + out + "}"),
         })
      cases.push_back({line + " >/dev/null", 2, "", said});
  }
  // Chosen or read, the folder counts Other's door and says why S is left
  // out (a JSON answer's warning up to its first full stop).
  const std::string json_said = said.substr(0, said.find('.'));
  auto figure = [&](const std::string& line, const std::string& key, int n) {
    return testing::ShellCase{line + " | grep -o '\"" + key + "\":[0-9]*\\|" + json_said + "' | uniq", 0,
                              "\"" + key + "\":" + std::to_string(n) + "\n" + json_said + "\n", ""};
  };
  cases.push_back(figure("\"$ORVANE\" update sounds --in colfolder:CF1 --rating 1 --dry-run", "changed", 1));
  cases.push_back(figure("\"$ORVANE\" update collection collection:Target --remove '{\"in\":\"colfolder:CF1\"}' --dry-run", "removed", 1));
  cases.push_back(figure("\"$ORVANE\" get stats --not colfolder:CF1", "files", 3));
  cases.push_back({"\"$ORVANE\" search sounds --not colfolder:CF2 --all --format ids | wc -l", 0, "4\n", "collection:S: "});
  // A folder whose smart collection selects is taken where it is left out or kept.
  cases.push_back({"\"$ORVANE\" update sounds --not colfolder:HF --rating 1 --dry-run | grep -o '\"changed\":[0-9]*'", 0,
                   "\"changed\":3\n", ""});
  cases.push_back({"\"$ORVANE\" update collection collection:Target --keep '{\"in\":\"colfolder:HF\"}' --dry-run | grep -o "
                   "'\"removed_by_keep\":[0-9]*'",
                   0, "\"removed_by_keep\":1\n", ""});
  testing::check_shell_lines(p, cases);
  for (const auto& [name, rating] : p.ratings()) EXPECT_EQ(rating, 0) << name;
  EXPECT_EQ(listed(p, "Target")["files"], 2);
  EXPECT_EQ(listed(p, "Spare")["files"], 0);
}

}  // namespace
}  // namespace orvane::cli

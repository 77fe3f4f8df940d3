// A smart collection whose tag was deleted, against a running headless
// program: every verb and plan op that takes it as a range or a source finds
// no sound in it, changes nothing through it and names it in a warning, and
// its folder counts what `get collections` says.
#include <gtest/gtest.h>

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
        {"create", "collection", "--name", "Plain", foley + "/Doors/door.wav", foley + "/Rain/rain_01.wav"}}) {
    auto made = p.orvane(args);
    ASSERT_EQ(made.code, 0) << ::testing::PrintToString(args) << made.out << made.err;
  }
  ASSERT_EQ(listed(p, "ByT")["files"], 1) << "the rule selects the tagged sound";
  auto deleted = p.orvane({"delete", "tag", "tag:T", "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.out << deleted.err;

  // What get collections says: no count for the smart collection, none of
  // its sounds in its folder.
  const Json by_t = listed(p, "ByT");
  EXPECT_TRUE(by_t["files"].is_null()) << by_t.dump();
  EXPECT_EQ(listed(p, "F")["files"], 0);
  const std::string dest = (p.tmp / "handoff").string();
  fs::create_directories(dest);
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in collection:ByT --all --format ids | wc -l", 0, "0\n", kWarning},
      {"\"$ORVANE\" search sounds --not collection:ByT --all --format ids | wc -l", 0, "4\n", kWarning},
      {"\"$ORVANE\" search sounds --select '{\"in\":\"collection:ByT\"}' --all --format ids | wc -l", 0, "0\n", kWarning},
      {"\"$ORVANE\" search sounds --in colfolder:F --all --format ids | wc -l", 0, "0\n", kWarning},
      json_case("search sounds --in collection:ByT --all", "total", 0),
      json_case("get stats --in collection:ByT", "files", 0),
      json_case("get stats --in colfolder:F", "files", 0),
      {"\"$ORVANE\" get stats --group-by collection | grep -o '\"ref\":\"collection:#" + by_t["id"].dump() +
           "\"\\|collection:ByT: Something[^.]*'", 0, kSaid + "\n", ""},
      {"\"$ORVANE\" get stats --group-by colfolder | grep -o '\"ref\":\"colfolder:[^\"]*\"\\|collection:ByT: Something[^.]*'", 0,
       kSaid + "\n", ""},
      json_case("export metadata --in collection:ByT --dest '" + dest + "'", "count", 0),
      json_case("create collection --name FromT --in collection:ByT", "items", 0),
      json_case("update sounds --in collection:ByT --rating 1 --dry-run", "changed", 0),
      json_case("update sounds --in collection:ByT --rating 1", "changed", 0),
      json_case("update collection collection:Plain --remove '{\"in\":\"collection:ByT\"}'", "removed", 0),
      json_case("update collections --plan '{\"ops\":[{\"op\":\"transfer\",\"source\":\"collection:ByT\",\"target\":\"collection:Plain\"}]}' --dry-run",
                "added", 0),
      json_case("update collections --plan '{\"ops\":[{\"op\":\"transfer\",\"source\":\"collection:ByT\",\"target\":\"collection:Plain\"}]}' --yes",
                "added", 0),
      json_case("update collections --plan '{\"ops\":[{\"op\":\"add_matching\",\"target\":\"collection:Plain\",\"select\":{\"in\":\"collection:ByT\"}}]}' --yes",
                "added", 0),
      json_case("update sounds --plan '{\"ops\":[{\"op\":\"rating_set\",\"rating\":1,\"select\":{\"in\":\"collection:ByT\"}}]}'",
                "changed", 0),
  });
  // Nothing was rated, and Plain keeps its two sounds.
  for (const auto& [name, rating] : p.ratings()) EXPECT_EQ(rating, 0) << name;
  EXPECT_EQ(listed(p, "Plain")["files"], 2);
  EXPECT_EQ(listed(p, "FromT")["files"], 0);
}

// A smart collection by a library's folder that is gone selected nothing
// without a word: it now says why, as get collections does.
TEST(GoneReference, ASmartCollectionWhoseFolderIsGoneSaysSo) {
  testing::TwoLibraryProfile p;
  {
    auto db = infra::database::testing::open_test_db(p.data / "db_v5");
    infra::database::testing::core_exec(
        db, std::string("INSERT INTO lists (uuid, kind, name, sort_order, query, created_at, updated_at) VALUES "
                        "('u-gone', 'smart', 'ByT', 0, '{\"version\":2,\"query\":\"\",\"scopeDirIds\":[],"
                        "\"scopeDirRefs\":[{\"libraryUuid\":\"") +
                testing::kFoley + "\",\"path\":\"Gone\"}]}', 0, 0)");
  }
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  EXPECT_TRUE(listed(p, "ByT")["files"].is_null()) << listed(p, "ByT").dump();
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in collection:ByT --all --format ids | wc -l", 0, "0\n", kWarning},
      json_case("update sounds --in collection:ByT --rating 2 --dry-run", "matched", 0),
  });
}

}  // namespace
}  // namespace orvane::cli

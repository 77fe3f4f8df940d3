// The ids of deleted tags, collections and folders against a running
// headless program: an undone deletion gives the node back under the id its
// smart collections name, and a deleted collection's or folder's id names no
// later one.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_queries/smart_selection.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::json;

struct IdsProfile : testing::TwoLibraryProfile {
  // The JSON answer of a command that must succeed.
  Json ok(const std::vector<std::string>& args) const {
    auto done = orvane(args);
    EXPECT_EQ(done.code, 0) << ::testing::PrintToString(args) << done.out << done.err;
    return Json::parse(done.out, nullptr, false);
  }
  // Each collection's "files" as get collections lists it, by name.
  std::map<std::string, Json> collection_files() const {
    auto listed = orvane({"get", "collections", "--format", "ndjson"});
    std::map<std::string, Json> out;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      auto row = Json::parse(line, nullptr, false);
      if (row.is_object() && row.contains("name") && row.value("kind", "") != "folder") out[row["name"]] = row["files"];
    }
    return out;
  }
  // How many sounds search sounds --in gives for a range.
  std::string count_in(const std::string& range) const {
    return shell("\"$ORVANE\" search sounds --in '" + range + "' --all --format ids | wc -l").out;
  }
};

// A smart collection by a tag, one by a parent tag whose sound carries only
// its child, and one by either of two tags: the tag deleted, then the
// deletion undone, each counts its sounds again, by the tag's own id, on every
// road that reads them.
TEST(DeletedNodeIds, AnUndoneTagDeletionGivesItsSmartCollectionsTheirSoundsBack) {
  IdsProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string foley = p.roots[testing::kFoley].string();
  const std::string ambience = p.roots[testing::kAmbience].string();
  const auto wet = p.ok({"create", "tag", "--name", "Wet"})["result"]["id"];
  const auto weather = p.ok({"create", "tag", "--name", "Weather"})["result"]["id"];
  p.ok({"create", "tag", "--name", "Storm", "--parent", "tag:Weather"});
  p.ok({"update", "sounds", foley + "/Rain/rain_01.wav", foley + "/Doors/door.wav", "--add-tag", "Wet"});
  p.ok({"update", "sounds", ambience + "/rain forest.wav", "--add-tag", "Weather/Storm"});
  p.ok({"create", "collection", "--name", "ByWet", "--smart", R"({"all":[{"tag":"Wet"}]})"});
  p.ok({"create", "collection", "--name", "ByWeather", "--smart", R"({"tag":"Weather"})"});
  p.ok({"create", "collection", "--name", "ByEither", "--smart", R"({"tags":["Wet","Weather/Storm"],"mode":"any"})"});
  const std::map<std::string, Json> counted{{"ByWet", 2}, {"ByWeather", 1}, {"ByEither", 3}};
  ASSERT_EQ(p.collection_files(), counted);

  for (const char* tag : {"tag:Wet", "tag:Weather"}) {
    p.ok({"delete", "tag", tag, "--yes"});
    p.ok({"undo"});
  }
  EXPECT_EQ(p.collection_files(), counted);
  EXPECT_EQ(p.count_in("collection:ByWet"), "2\n");
  EXPECT_EQ(p.count_in("collection:ByWeather"), "1\n");
  EXPECT_EQ(p.count_in("collection:ByEither"), "3\n");
  EXPECT_EQ(p.shell("\"$ORVANE\" get stats --in collection:ByWet | grep -o '\"files\":[0-9]*' | head -1").out,
            "\"files\":2\n");
  // The tags are back under the ids they had, their child below the parent.
  EXPECT_EQ(p.ok({"update", "tag", "tag:#" + wet.dump(), "--name", "x", "--dry-run"})["result"]["changed"], 1);
  EXPECT_EQ(p.ok({"update", "tag", "tag:#" + weather.dump(), "--name", "x", "--dry-run"})["result"]["changed"], 1);
  EXPECT_EQ(p.count_in("collection:ByWeather"), p.shell("\"$ORVANE\" search sounds --tag Weather/Storm --format ids | wc -l").out);

  // Redone and undone again, the same.
  p.ok({"redo"});
  p.ok({"undo"});
  EXPECT_EQ(p.collection_files(), counted);
}

// Every node a delete can take and undo put back comes back under the id it
// had, so a reference by id (a script's, a smart rule's) reaches it again: a
// smart collection by a library folder counts the folder's sounds again.
TEST(DeletedNodeIds, AnUndoneDeletionGivesEveryKindOfNodeItsOldIdBack) {
  IdsProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  struct Kind {
    std::vector<std::string> create;  // --name is added
    std::string deleting;             // the delete verb's target word
    std::string prefix;               // the reference's kind word
    std::string reading;              // a read through the reference, "{}" for it
  };
  const std::vector<Kind> kinds{
      {{"create", "folder", "--top", "collections"}, "folder", "colfolder", "search sounds --in {}"},
      {{"create", "folder", "--top", "libraries"}, "folder", "libfolder", "search sounds --in {}"},
      {{"create", "collection"}, "collection", "collection", "search sounds --in {}"},
      {{"create", "tag"}, "tag", "tag", "search sounds --tag {}"},
      {{"create", "library-set", "--add", "library:Foley"}, "library-set", "library-set", "search sounds --in {}"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.prefix);
    auto args = k.create;
    args.insert(args.end(), {"--name", "Back" + k.deleting});
    const auto id = p.ok(args)["result"]["id"];
    ASSERT_TRUE(id.is_number()) << id.dump();
    p.ok({"delete", k.deleting, k.prefix + ":Back" + k.deleting, "--yes"});
    p.ok({"undo"});
    std::string reading = k.reading;
    reading.replace(reading.find("{}"), 2, k.prefix + ":#" + id.dump());
    auto back = p.shell("\"$ORVANE\" " + reading + " --all --format ids");
    EXPECT_EQ(back.code, 0) << reading << ": " << back.err;
  }

  p.ok({"create", "folder", "--top", "libraries", "--name", "LF"});
  p.ok({"update", "library", "library:Ambience", "--parent", "libfolder:LF"});
  p.ok({"create", "collection", "--name", "ByLF", "--smart", R"({"all":[{"in":"libfolder:LF"}]})"});
  ASSERT_EQ(p.count_in("collection:ByLF"), "1\n");
  // The deletion names the smart collection it leaves selecting nothing, as a tag's does.
  const Json said_before = Json::array(
      {"collection:ByLF names this folder: once it is deleted the smart collection selects nothing until the deletion is undone"});
  EXPECT_EQ(p.ok({"delete", "folder", "libfolder:LF", "--dry-run"})["result"]["warnings"], said_before);
  EXPECT_EQ(p.ok({"delete", "folder", "libfolder:LF", "--yes"})["result"]["warnings"], said_before);
  p.ok({"undo"});
  EXPECT_EQ(p.count_in("collection:ByLF"), "1\n") << "the rule names the folder by the id it came back with";
  auto said = p.shell("\"$ORVANE\" search sounds --in collection:ByLF --all --format ids");
  EXPECT_EQ(said.err.find(queries::kSmartMissingReference), std::string::npos) << said.err;
}

// A reference by id reaches only the collection it was given for: after the
// collection is deleted its id is refused, also once a new collection is made.
TEST(DeletedNodeIds, ADeletedCollectionsIdNamesNoLaterCollection) {
  IdsProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string foley = p.roots[testing::kFoley].string();
  const auto a = p.ok({"create", "collection", "--name", "ReuseA", foley + "/Rain/rain_01.wav"})["result"]["id"];
  p.ok({"delete", "collection", "collection:ReuseA", "--yes"});
  const auto b = p.ok({"create", "collection", "--name", "ReuseB", foley + "/Doors/door.wav"})["result"]["id"];
  EXPECT_NE(a, b) << "a new collection takes no deleted collection's id";
  const std::string old = "collection:#" + a.dump();
  const std::string refused = "no collection has the id " + a.dump() + ": it no longer exists";
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" search sounds --in '" + old + "' --format ids", 2, "", refused},
      {"\"$ORVANE\" update collection '" + old + "' --add '{\"in\":\"library:Ambience\"}'", 2, "~\"code\":\"notFound\"",
       refused},
      {"\"$ORVANE\" update collection '" + old + "' --name ReuseC --dry-run", 2, "~\"code\":\"notFound\"", refused},
      {"\"$ORVANE\" delete collection '" + old + "' --yes", 2, "~\"code\":\"notFound\"", refused},
  });
  EXPECT_EQ(p.count_in("collection:ReuseB"), "1\n") << "B keeps its items";
}


// The same for collection folders: a deleted folder's id is not given to the
// next folder made, and every verb that takes it says it no longer exists in
// place of reaching another folder.
TEST(DeletedNodeIds, ADeletedFoldersIdNamesNoLaterFolder) {
  IdsProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const auto a = p.ok({"create", "folder", "--name", "FReuseA", "--top", "collections"})["result"]["id"];
  p.ok({"delete", "folder", "colfolder:FReuseA", "--yes"});
  const auto b = p.ok({"create", "folder", "--name", "FReuseB", "--top", "collections"})["result"]["id"];
  EXPECT_NE(a, b) << "a new folder takes no deleted folder's id";
  const std::string old = "colfolder:#" + a.dump();
  const std::string refused = "no collection folder has the id " + a.dump() + ": it no longer exists";
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" create collection --name InOld --parent '" + old + "'", 2, "~\"code\":\"notFound\"", refused},
      {"\"$ORVANE\" delete folder '" + old + "' --yes --dry-run", 2, "~\"code\":\"notFound\"", refused},
      {"\"$ORVANE\" delete folder '" + old + "' --yes", 2, "~\"code\":\"notFound\"", refused},
      {"\"$ORVANE\" search sounds --in '" + old + "' --format ids", 2, "", refused},
  });
  const auto listed = p.shell("\"$ORVANE\" get collections --format ndjson | grep -c '\"name\":\"FReuseB\"'");
  EXPECT_EQ(listed.out, "1\n") << "B is still there";
  EXPECT_EQ(p.shell("\"$ORVANE\" get collections --format ndjson | grep -c InOld").out, "0\n");
}

}  // namespace
}  // namespace orvane::cli

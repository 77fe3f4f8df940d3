// What the paths and ids formats print for every command that answers with a
// list: the real `orvane` against a running headless program. A command that
// writes files prints the files it wrote; an item with nothing to print is
// skipped and counted on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

constexpr const char* kWritten = "<the files written>";
constexpr const char* kSkipped = "items had no value for this format and were skipped";
constexpr const char* kRefused = "<refused: the items have no such member>";

TEST(LineFormatsProgram, EachListCommandPrintsItsItemsPathsAndIds) {
  testing::TwoLibraryProfile p;
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  for (const auto& made : std::vector<std::vector<std::string>>{{"create", "tag", "--name", "Door"},
                                                              {"create", "collection", "--in", "library:Foley", "--name", "Picks"},
                                                              {"create", "library-set", "--name", "Set", "--add", "library:Foley"},
                                                              {"create", "folder", "--top", "libraries", "--name", "Outdoors"},
                                                              {"update", "library", "library:Ambience", "--parent", "libfolder:Outdoors"},
                                                              {"create", "tag", "--name", "Hinge", "--parent", "tag:Door"},
                                                              {"create", "folder", "--top", "collections", "--name", "Reels"},
                                                              {"create", "collection", "--in", "library:Ambience", "--name",
                                                               "Takes", "--parent", "colfolder:Reels"}}) {
    const auto r = p.orvane(made);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
  }
  const auto foley = p.roots[testing::kFoley], ambience = p.roots[testing::kAmbience];
  const std::string foley_id = std::string(testing::kFoley) + ":";
  const std::vector<std::string> foley_paths{(foley / "Doors/door.wav").string(), (foley / "Rain/rain, \"heavy\".wav").string(),
                                             (foley / "Rain/rain_01.wav").string()};
  const std::vector<std::string> foley_ids{foley_id + "1", foley_id + "2", foley_id + "3"};

  // The lines each format prints, sorted (kWritten: the files the command
  // left in its fresh --dest folder; kRefused: refused before it is sent, as
  // its items have no such member), and how many items each skipped. With
  // --tree the items are the top level, a library folder among them. A
  // folder's id, numbered apart from the listing's own kind, is typed.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> paths, ids;
    std::pair<int, int> skipped{0, 0};  // by paths, by ids
    int code = 0;
  };
  const std::vector<Case> cases{
      {"sounds", {"search", "sounds", "--in", "library:Foley"}, foley_paths, foley_ids},
      {"probed files", {"probe", "files", foley_paths[0]}, {foley_paths[0]}, {kRefused}},
      {"libraries", {"get", "libraries"}, {ambience.string(), foley.string()}, {"1", "2"}},
      {"library tree", {"get", "libraries", "--tree"}, {foley.string()}, {"1", "libfolder:#1"}, {1, 0}},
      {"library sets", {"get", "library-sets"}, {kRefused}, {"1"}},
      {"tags", {"get", "tags"}, {"Door", "Door/Hinge"}, {"1", "2"}},
      {"collections", {"get", "collections"}, {"Picks", "Reels", "Reels/Takes"}, {"1", "2", "colfolder:#1"}},
      {"collection tree", {"get", "collections", "--tree"}, {"Picks", "Reels"}, {"1", "colfolder:#1"}},
      {"UCS categories", {"get", "ucs"}, {kRefused}, {kRefused}},
      {"copies", {"export", "files", "--in", "library:Foley", "--dest"}, {kWritten}, foley_ids},
      {"clips", {"export", "files", "--in", "library:Foley", "--range", "0.025-0.075", "--dest"}, {kWritten}, foley_ids},
      {"faster copies", {"export", "files", "--in", "library:Foley", "--speed", "2", "--dest"}, {kWritten}, foley_ids},
      {"clips past every end", {"export", "files", "--in", "library:Foley", "--range", "5-", "--dest"}, {}, foley_ids, {3, 0}, 5},
      {"library bundles", {"export", "library", "library:Foley", "library:Ambience", "--dest"}, {kWritten}, {"1", "2"}},
  };
  int run = 0;
  for (const auto& c : cases) {
    for (const bool paths : {true, false}) {
      SCOPED_TRACE(c.name + (paths ? " as paths" : " as ids"));
      auto args = c.args;
      const fs::path dest = p.tmp / ("dest" + std::to_string(++run));
      if (args.back() == "--dest") {
        fs::create_directories(dest);
        args.push_back(dest.string());
      }
      args.insert(args.end(), {"--format", paths ? "paths" : "ids"});
      const auto r = p.orvane(args);
      auto want = paths ? c.paths : c.ids;
      if (want == std::vector<std::string>{kRefused}) {
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(std::string("have no ") + (paths ? "path" : "id") + ", so --format"), std::string::npos) << r.err;
        continue;
      }
      EXPECT_EQ(r.code, c.code) << r.err;
      if (want == std::vector<std::string>{kWritten}) {
        want = files_in(dest);
        EXPECT_FALSE(want.empty());
      }
      EXPECT_EQ(sorted_lines(r.out), want) << r.err;
      const int skipped = paths ? c.skipped.first : c.skipped.second;
      if (skipped == 0) {
        EXPECT_EQ(r.err.find(kSkipped), std::string::npos) << r.err;
      } else {
        EXPECT_NE(r.err.find(std::to_string(skipped) + " " + kSkipped), std::string::npos) << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::cli

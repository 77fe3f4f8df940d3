// The export verbs end to end: the real `orvane` against a running headless
// program whose libraries hold tiny WAV files, writing clips and bundles.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// ndjson lines of a list reply: the items, then the end record.
std::vector<Json> lines_of(const std::string& out) {
  // Text that is not JSON becomes a discarded value instead of an exception, so a bad line still
  // counts towards the size the tests check.
  std::vector<Json> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const auto nl = out.find('\n', at);
    const auto line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty()) lines.push_back(Json::parse(line, nullptr, false));
    // A last line without a newline is kept too: for "a\nb" the second pass finds no newline,
    // takes "b" and sets at to 3, the size, which ends the loop.
    at = nl == std::string::npos ? out.size() : nl + 1;
  }
  return lines;
}

TEST(ExportProgram, WritesClipsAndLibraryBundlesAndRefusesALinkIntoALibrary) {
  testing::TwoLibraryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  // An answering pipe is not enough: the exports need the catalogue, so the test also waits until
  // a search succeeds.
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  const fs::path handoff = p.tmp / "handoff";
  fs::create_directories(handoff);

  auto clips = p.orvane({"export", "files", "--in", "library:Foley", "--range", "0.025-0.075", "--dest", handoff.string(),
                         "--format", "ndjson"});
  ASSERT_EQ(clips.code, 0) << clips.err << clips.out;
  auto lines = lines_of(clips.out);
  // Three sounds and the end record; the fatal check keeps the indexing below, up to lines[3],
  // within the vector.
  ASSERT_EQ(lines.size(), 4u) << clips.out;
  for (int i = 0; i < 3; ++i) {
    const auto name = fs::path(lines[i].value("dest", "")).filename().string();
    // The name must end in the range as minutes, seconds and milliseconds, then eight hex digits:
    // 0.025 is written 0m00.025s.
    EXPECT_TRUE(std::regex_search(name, std::regex(R"( \[0m00\.025s-0m00\.075s\] [0-9a-f]{8}\.wav$)"))) << name;
    EXPECT_EQ(lines[i]["sample_rate"], 48000);
    EXPECT_TRUE(fs::exists(lines[i].value("dest", "")));
  }
  EXPECT_EQ(lines[3]["totals"]["written"], 3) << clips.out;

  // The paths format prints each file written, clipped or copied whole.
  for (const auto& how : {std::vector<std::string>{"--range", "0.025-0.075"}, std::vector<std::string>{}}) {
    // The number of extra arguments names the folder, paths2 for the clips and paths0 for the
    // copies, so neither run finds the other's files.
    const fs::path folder = p.tmp / ("paths" + std::to_string(how.size()));
    fs::create_directories(folder);
    std::vector<std::string> args{"export", "files", "--in", "library:Foley", "--dest", folder.string(), "--format", "paths"};
    args.insert(args.end(), how.begin(), how.end());
    auto printed = p.orvane(args);
    SCOPED_TRACE(how.empty() ? "copies" : "clips");
    ASSERT_EQ(printed.code, 0) << printed.err << printed.out;
    EXPECT_EQ(printed.err.find("no value for this format"), std::string::npos) << printed.err;
    std::vector<std::string> written;
    for (std::size_t at = 0; at < printed.out.size();) {
      const auto nl = printed.out.find('\n', at);
      // Without a final newline nl is npos and the length is huge; substr cuts it at the end of
      // the text.
      written.push_back(printed.out.substr(at, nl - at));
      at = nl == std::string::npos ? printed.out.size() : nl + 1;
    }
    ASSERT_EQ(written.size(), 3u) << printed.out;
    for (const auto& file : written) {
      EXPECT_EQ(fs::path(file).parent_path(), folder) << file;
      EXPECT_TRUE(fs::exists(file)) << file;
    }
  }

  auto bundles = p.orvane({"export", "library", "library:Foley", "library:Ambience", "--dest", handoff.string(), "--format", "ndjson"});
  ASSERT_EQ(bundles.code, 0) << bundles.err << bundles.out;
  lines = lines_of(bundles.out);
  // One line for each of the two libraries, in the order they were asked for, then the totals.
  ASSERT_EQ(lines.size(), 3u) << bundles.out;
  EXPECT_TRUE(std::regex_search(lines[0].value("dest", ""), std::regex(R"(/Foley_\d{4}-\d\d-\d\d-\d{6}\.ovlib$)"))) << bundles.out;
  EXPECT_EQ(lines[0]["file_count"], 3);
  // The size reported has to be that of the finished bundle on disk.
  EXPECT_EQ(lines[0]["bytes"], fs::file_size(lines[0].value("dest", "")));
  EXPECT_EQ(lines[1]["library"], "Ambience");
  EXPECT_EQ(lines[2]["totals"]["written"], 2);

  // A folder that leads into a library through a link is refused by both verbs.
  fs::create_directory_symlink(p.roots[testing::kFoley] / "Rain", p.tmp / "into-foley");
  const auto link = (p.tmp / "into-foley").string();
  // Both verbs get the same link, so the check of the destination is tested on each one's own
  // path.
  for (const auto& args : {std::vector<std::string>{"export", "library", "library:Foley", "--dest", link},
                           std::vector<std::string>{"export", "files", "--in", "library:Foley", "--speed", "2", "--dest", link}}) {
    auto refused = p.orvane(args);
    EXPECT_EQ(refused.code, 2) << refused.err;
    EXPECT_NE(refused.err.find("cannot write to this folder"), std::string::npos) << refused.err;
  }
  // Counted in the real folder behind the link: a file left there by either refused export would
  // raise the number above two.
  EXPECT_EQ(std::distance(fs::directory_iterator(p.roots[testing::kFoley] / "Rain"), fs::directory_iterator()), 2);

  // SIGTERM must lead to an orderly exit with code 0, not a death by the signal.
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

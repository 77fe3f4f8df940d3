// The real program started while one library's catalogue sits on a full
// disk: the library is listed as unavailable with its reason, and once space
// is freed it is opened and searched without a restart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/small_tmpfs.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::vector<Json> ndjson(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(Json::parse(line, nullptr, false));
  return lines;
}

// The Ambience entry of `get libraries`; null when it is not listed.
Json ambience(const testing::TwoLibraryProfile& p) {
  for (const auto& item : ndjson(p.orvane({"get", "libraries", "--format", "ndjson"}).out))
    if (item.is_object() && item.value("name", "") == "Ambience") return item;
  return nullptr;
}

bool finds_the_forest(const testing::TwoLibraryProfile& p) {
  auto found = p.orvane({"search", "sounds", "--q", "forest", "--fields", "name", "--format", "ndjson"});
  for (const auto& row : ndjson(found.out))
    if (row.is_object() && row.value("name", "") == "rain forest.wav") return true;
  return false;
}

TEST(FullDiskProgram, ALibraryThatCannotBeOpenedAtStartIsListedUnavailableAndSearchedOnceItOpens) {
  testing::TwoLibraryProfile p;
  // Ambience's catalogue moves onto a small disk of its own, mounted over its
  // folder, which is then filled: it cannot be opened (SQLite cannot make
  // its shared-memory file), while the rest of the data folder can.
  const fs::path folder = p.data / "db_v5" / "libs" / testing::kAmbience;
  const fs::path saved = p.tmp / "ambience-catalogue";
  fs::copy(folder, saved, fs::copy_options::recursive);
  orvane::testing::SmallTmpfs disk(1 << 20, folder);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (not root)";
  fs::copy(saved, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  disk.fill();

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  const Json held = ambience(p);
  ASSERT_TRUE(held.is_object()) << "a library that cannot be opened is still listed";
  EXPECT_TRUE(held.contains("unavailable")) << held.dump();
  EXPECT_EQ(held["files"], nullptr) << held.dump();
  EXPECT_FALSE(finds_the_forest(p));

  disk.release();
  EXPECT_TRUE(orvane::testing::eventually([&] { return finds_the_forest(p); }, std::chrono::seconds(90)))
      << "the index takes the library in once it opens";
  const Json back = ambience(p);
  EXPECT_FALSE(back.contains("unavailable")) << back.dump();
  EXPECT_EQ(back["files"], 1) << back.dump();
  // A passing failure changes no stored setting.
  EXPECT_EQ(back["realtime_updates"], held["realtime_updates"]) << back.dump();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

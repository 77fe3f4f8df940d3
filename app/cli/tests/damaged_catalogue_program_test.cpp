// The real program restarted after one library's catalogue was damaged inside
// while it was stopped, its saved index left as it was: the start finds the
// damage, the listing and a search in the library say it is damaged, and the
// file is never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/zeroed_page.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

bool answers_searches(const testing::TwoLibraryProfile& p) {
  return platform::cli_pipe_answers(p.data) && p.orvane({"search", "sounds", "--limit", "1"}).code == 0;
}

TEST(DamagedCatalogueProgram, ACatalogueDamagedWhileStoppedIsFoundByTheNextStartOnEveryFaceAndNeverWritten) {
  testing::TwoLibraryProfile p;
  {
    orvane::testing::Program first(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return answers_searches(p); }));
    // The index is saved, so the next start loads it rather than building it.
    ASSERT_TRUE(orvane::testing::eventually([&] { return fs::exists(p.data / "index" / "libs" / testing::kAmbience); }));
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait().code, 0);
  }
  const fs::path meta = p.data / "db_v5" / "libs" / testing::kAmbience / "meta.db";
  orvane::testing::zero_root_page(meta, "files");
  const std::string before = orvane::testing::read_text(meta);

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return answers_searches(p); }));

  Json ambience = nullptr, foley = nullptr;
  std::istringstream lines(p.orvane({"get", "libraries", "--format", "ndjson"}).out);
  for (std::string line; std::getline(lines, line);) {
    auto item = Json::parse(line, nullptr, false);
    if (!item.is_object()) continue;
    if (item.value("name", "") == "Ambience") ambience = item;
    if (item.value("name", "") == "Foley") foley = item;
  }
  ASSERT_TRUE(ambience.is_object()) << "a damaged library is still listed";
  const std::string reason = ambience.value("unavailable", "");
  EXPECT_EQ(reason.rfind("its catalogue is damaged: " + meta.string(), 0), 0u) << ambience.dump();
  EXPECT_EQ(ambience["files"], nullptr) << ambience.dump();
  ASSERT_TRUE(foley.is_object());
  EXPECT_FALSE(foley.contains("unavailable")) << foley.dump();
  EXPECT_EQ(foley["files"], 3) << foley.dump();

  auto found = p.orvane({"search", "sounds", "--in", "library:Ambience"});
  const Json reply = Json::parse(found.out, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << found.out << found.err;
  EXPECT_EQ(reply["total"], 0) << reply.dump();
  ASSERT_TRUE(reply.contains("warnings")) << reply.dump();
  const std::string warning = reply["warnings"][0];
  EXPECT_EQ(warning.rfind("library #2 cannot be searched, as its catalogue is damaged: ", 0), 0u) << warning;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
  EXPECT_EQ(orvane::testing::read_text(meta), before) << "a damaged catalogue is never written";
}

}  // namespace
}  // namespace orvane::cli

// A tree listing one of whose levels is more than a reply frame carries,
// asked of the running program as a script asks it: refused with the code a
// script can act on and the hint to list the same entries flat, which then
// answers them all.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kEntries = 12000;

// 12,000 entries of a long name under one top-level entry of each tree: the
// top-level entry nests into one item over the frame; each alone is small.
void seed_large_levels(const fs::path& core_db) {
  auto db = infra::database::testing::open_test_db(core_db);
  const std::string n = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(kEntries) + ") ";
  const std::string name = "'Footstep take ' || i || ' on gravel, close and dry, second microphone'";
  infra::database::testing::core_exec(
      db, "INSERT INTO tags (id, name, parent_id, created_at, sort_order, uuid) VALUES (1, 'Steps', NULL, 0, 0, 'steps')");
  infra::database::testing::core_exec(db, n + "INSERT INTO tags (id, name, parent_id, created_at, sort_order, uuid) "
                                              "SELECT 100 + i, " + name + ", 1, 0, i, 'tag' || i FROM n");
  infra::database::testing::core_exec(
      db, "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
          "(1, 'takes', 'Takes', NULL, 0, 0)");
  infra::database::testing::core_exec(
      db, n + "INSERT INTO lists (uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) "
              "SELECT 'list' || i, 'collection', " + name + ", 1, i, 0, 0 FROM n");
}

// The items a listing wrote (its end line left out) and the error it ended
// with: the frame on standard output, or, in a line format, the
// "message (code)" and "hint: " lines on standard error.
struct Listing {
  std::size_t items = 0;
  Json error;
};
Listing listing_of(const orvane::testing::Finished& got) {
  Listing out;
  std::istringstream lines(got.out);
  for (std::string line; std::getline(lines, line);) {
    auto frame = Json::parse(line, nullptr, false);
    if (frame.is_object() && frame.contains("error")) out.error = frame["error"];
    else if (frame.is_object() && !frame.contains("end")) ++out.items;
  }
  if (out.error.is_object()) return out;
  std::istringstream err(got.err);
  for (std::string line; std::getline(err, line);) {
    if (line.rfind("hint: ", 0) == 0 && out.error.is_object()) out.error["hint"] = line.substr(6);
    const auto open = line.rfind(" (");
    if (out.error.is_null() && open != std::string::npos && line.back() == ')')
      out.error = Json{{"code", line.substr(open + 2, line.size() - open - 3)}, {"message", line.substr(0, open)}};
  }
  return out;
}

TEST(TreeFrameProgram, ALevelTooLargeForAFrameIsRefusedWithTheHintToListItFlat) {
  testing::TwoLibraryProfile p;
  seed_large_levels(p.data / "db_v5");
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const std::string hint =
      "leave out --tree: every entry then comes as its own item, in the same order, with its path and parent";
  struct Case {
    std::string target;
    std::size_t at_least;  // entries listed flat
  };
  const Case cases[] = {{"tags", kEntries + 1}, {"collections", kEntries + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto nested = p.orvane({"get", c.target, "--tree", "--format", "ndjson"});
    EXPECT_EQ(nested.code, 5) << nested.out.substr(0, 400) << nested.err;
    const Listing refused = listing_of(nested);
    EXPECT_EQ(refused.error["code"], "itemTooLarge") << refused.error.dump();
    EXPECT_EQ(refused.error["hint"], hint) << refused.error.dump();

    auto flat = p.orvane({"get", c.target, "--format", "ndjson"});
    EXPECT_EQ(flat.code, 0) << flat.err;
    EXPECT_GE(listing_of(flat).items, c.at_least) << "the flat listing answers what the tree could not";
  }
}

}  // namespace
}  // namespace orvane::cli

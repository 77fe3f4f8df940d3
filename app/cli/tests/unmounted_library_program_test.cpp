// The real program started while a library's disk is not mounted: its folder
// is an empty mount point. The library is held and not connected, and the
// user's word that its files were deleted removes nothing, dry run or not:
// once the disk is back every rating and tag is there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "database/paths.h"
#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/capability.h"
#include "test_support/small_tmpfs.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

Json foley(const testing::TwoLibraryProfile& p) {
  std::istringstream in(p.orvane({"get", "libraries", "--format", "ndjson"}).out);
  for (std::string line; std::getline(in, line);) {
    const Json item = Json::parse(line, nullptr, false);
    if (item.is_object() && item.value("name", "") == "Foley") return item;
  }
  return nullptr;
}

// Each Foley sound's name, rating and tags, as `search sounds` lists them.
std::string foley_sounds(const testing::TwoLibraryProfile& p) {
  return p.orvane({"search", "sounds", "--in", "library:Foley", "--fields", "name,rating,tags", "--sort", "name",
                   "--format", "tsv"})
      .out;
}

TEST(UnmountedLibraryProgram, ConfirmedRemovalsOnAnEmptyMountPointAreRefusedAndEveryRatingStays) {
  testing::TwoLibraryProfile p;
  const fs::path root = p.roots[testing::kFoley];
  {
    // Foley was scanned in its own folder, whose identity the catalogue keeps.
    auto db = dbt::open_test_db(p.data / "db_v5");
    struct ::stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    const auto identity = infra::database::read_file_identity(root.string());
    ASSERT_TRUE(identity);
    dbt::core_exec(db, "UPDATE libraries SET watch_enabled = 1, root_fs_id = '" + *identity + "' WHERE id = 1");
    dbt::lib_exec(db, testing::kFoley,
                  "INSERT OR REPLACE INTO lib.scan_meta (key, value) VALUES ('root_dev', " +
                      std::to_string(static_cast<std::int64_t>(st.st_dev)) + "), ('root_ino', " +
                      std::to_string(static_cast<std::int64_t>(st.st_ino)) + ")");
  }
  std::string before;
  {
    orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
    ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
    ASSERT_EQ(p.orvane({"create", "tag", "--name", "Dry"}).code, 0);
    auto rated = p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "4", "--add-tag", "Dry"});
    ASSERT_EQ(rated.code, 0) << rated.out << rated.err;
    before = foley_sounds(p);
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait().code, 0);
  }
  ASSERT_NE(before.find("\t4\t"), std::string::npos) << before;

  // The disk did not mount: an empty file system stands at the folder.
  std::optional<orvane::testing::SmallTmpfs> unmounted;
  unmounted.emplace(1 << 20, root);
  if (!unmounted->mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] {
    const Json l = foley(p);
    return l.is_object() && l["sync_held"].is_string();
  }, std::chrono::seconds(60))) << foley(p).dump();
  EXPECT_EQ(foley(p)["connected"], false) << foley(p).dump();

  struct Case {
    const char* name;
    std::vector<std::string> flags;
  };
  for (const Case& c : {Case{"a dry run", {"--dry-run"}}, Case{"confirmed", {"--yes"}}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"update", "library", "library:Foley", "--confirm-removals"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto refused = p.orvane(args);
    EXPECT_EQ(refused.code, 4) << refused.out << refused.err;
    const Json reply = Json::parse(refused.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << refused.out << refused.err;
    EXPECT_EQ(reply["error"]["code"], "unreadable") << reply.dump();
    EXPECT_NE(reply["error"]["message"].get<std::string>().find("storage is not connected, so nothing was removed"),
              std::string::npos)
        << reply.dump();
  }
  EXPECT_TRUE(foley(p)["sync_held"].is_string()) << "still held: " << foley(p).dump();

  unmounted.reset();  // the disk is back
  EXPECT_EQ(foley_sounds(p), before);
  EXPECT_EQ(foley(p)["files"], 3) << foley(p).dump();
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli

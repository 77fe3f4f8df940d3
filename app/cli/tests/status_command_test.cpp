// Library folders in get status and get libraries: a folder is connected only
// when it is the one the last scan saw.
#include "cli/status_command.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "database/db.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "base/named_thread.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"

#include <atomic>
#include <future>
#include <mutex>

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

std::string identity_of(const fs::path& p) { return *infra::database::read_file_identity(p); }

// The form earlier versions stored for imported libraries: each number padded.
std::string padded_identity_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  return fmt::format("unix:{:016x}:{:016x}", static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint64_t>(st.st_ino));
}

TEST(LibraryFolders, ConnectedOnlyWhenTheFolderIsTheOneLastScanned) {
  orvane::testing::TempDir tmp;
  fs::create_directories(tmp / "disk");
  fs::create_directories(tmp / "other");
  orvane::testing::write_text(tmp / "file", "x");
  // A copy of the folder put back in its place: a new identity, one of the library's files.
  fs::create_directories(tmp / "copy" / "doors");
  orvane::testing::write_text(tmp / "copy" / "doors" / "slam.wav", "12345");
  const std::vector<infra::database::CataloguedFile> sample{{"doors/creak.wav", 5}, {"doors/slam.wav", 5}};
  const std::vector<infra::database::CataloguedFile> resized{{"doors/slam.wav", 6}};
  struct Case {
    const char* name;
    LibraryFolder folder;
    bool connected;
  };
  const Case cases[] = {
      {"the scanned folder", {(tmp / "disk").string(), identity_of(tmp / "disk")}, true},
      {"as an earlier import stored it", {(tmp / "disk").string(), padded_identity_of(tmp / "disk")}, true},
      {"padded, but another folder", {(tmp / "other").string(), padded_identity_of(tmp / "disk")}, false},
      // An unmounted disk leaves its mount point: a folder, but another one.
      {"an empty mount point in its place", {(tmp / "other").string(), identity_of(tmp / "disk")}, false},
      {"an empty mount point, given files to look for", {(tmp / "other").string(), identity_of(tmp / "disk"), sample}, false},
      {"a copy holding one of its files", {(tmp / "copy").string(), identity_of(tmp / "disk"), sample}, true},
      {"a copy holding the name at another size", {(tmp / "copy").string(), identity_of(tmp / "disk"), resized}, false},
      {"no identity stored yet", {(tmp / "other").string(), ""}, true},
      {"gone", {(tmp / "gone").string(), identity_of(tmp / "disk")}, false},
      {"a file", {(tmp / "file").string(), ""}, false},
      {"no root", {"", ""}, false},
  };
  std::vector<LibraryFolder> folders;
  for (const auto& c : cases) folders.push_back(c.folder);
  auto states = check_library_folders(folders, std::chrono::seconds(20));
  ASSERT_EQ(states.size(), std::size(cases));
  for (std::size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(states[i]);
    EXPECT_EQ(*states[i], cases[i].connected);
  }
}

// A root whose probe hangs (a dead network mount) is probed once, on a named
// thread: a later check answers it unknown without a second probe and
// without waiting for it, two libraries on one root share one probe, and once
// the probe returns the root is probed again.
TEST(LibraryFolders, AHangingRootIsProbedOnceUntilItsProbeReturns) {
  std::mutex mutex;
  std::map<std::string, int> probes;
  std::set<std::string> names;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const RootProbe probe = [&](const std::string& root) {
    {
      std::lock_guard lock(mutex);
      ++probes[root];
      names.insert(current_thread_name_for_tests());
    }
    if (root == "/hung") released.wait();
    return RootLook{true, ""};
  };
  const auto calls = [&](const std::string& root) {
    std::lock_guard lock(mutex);
    return probes[root];
  };
  const LibraryFolder hung{"/hung", ""}, beside{"/hung", ""}, fine{"/fine", ""};

  auto first = check_library_folders({hung}, std::chrono::milliseconds(50), probe);
  EXPECT_EQ(first, (std::vector<std::optional<bool>>{std::nullopt}));
  // Generous: only the fine root is waited for; a new probe of the hung one
  // would hold the call to its limit and count a second probe.
  auto second = check_library_folders({hung, beside, fine}, std::chrono::seconds(60), probe);
  EXPECT_EQ(second, (std::vector<std::optional<bool>>{std::nullopt, std::nullopt, true}));
  EXPECT_EQ(calls("/hung"), 1);

  release.set_value();
  std::vector<std::optional<bool>> after;
  EXPECT_TRUE(orvane::testing::eventually([&] {
    after = check_library_folders({hung, beside}, std::chrono::seconds(60), probe);
    return after[0].has_value();
  }));
  EXPECT_EQ(after, (std::vector<std::optional<bool>>{true, true}));
  EXPECT_EQ(calls("/hung"), 2) << "probed again once its probe returned, once for both libraries";
  std::lock_guard lock(mutex);
  EXPECT_EQ(names, (std::set<std::string>{"orvane-cli-dircheck"}));
}

TEST(LibraryFolders, StoredIdentitiesGoWithTheirLibraries) {
  orvane::testing::TempDir tmp;
  auto db = infra::database::open_databases(tmp / "data", false);
  ASSERT_TRUE(db) << db.error().display();
  const std::string root = (tmp / "sfx").string();
  auto added = infra::database::db::with_core_mut(*db, [&](infra::database::Connection& c) {
    return c.execute_batch(
        "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, root_fs_id) VALUES "
        "(1, '00000000000000000000000000000001', 'A', '" + root + "', 0, 'unix:1:2'),"
        "(2, '00000000000000000000000000000002', 'B', '" + root + "', 0, NULL)");
  });
  ASSERT_TRUE(added);
  // Library A has 200 files: the sample to look for is spread over all of them.
  for (const char* uuid : {"00000000000000000000000000000001", "00000000000000000000000000000002"}) {
    ASSERT_TRUE(infra::database::db::with_library_mut(
        *db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
          if (uuid[31] != '1') return {};
          ORVANE_TRY(c.execute_batch(
              "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200) "
              "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
              "SELECT i, 'f' || i || '.wav', 'f' || i || '.wav', 'wav', i, 1, 1 FROM k"));
          return {};
        }));
  }
  auto list = infra::database::load_library_list(*db);
  ASSERT_TRUE(list);
  auto folders = library_folders(*db, list->entries);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].root, root);
  EXPECT_EQ(folders[0].identity, "unix:1:2");
  ASSERT_EQ(folders[0].sample.size(), 64u) << "64 of 200, spread from the first to the last";
  EXPECT_EQ(folders[0].sample.front(), (infra::database::CataloguedFile{"f1.wav", 1}));
  EXPECT_EQ(folders[0].sample.back(), (infra::database::CataloguedFile{"f200.wav", 200}));
  EXPECT_EQ(folders[1].identity, "");
  EXPECT_TRUE(folders[1].sample.empty()) << "nothing to look for without a stored identity";
}

}  // namespace
}  // namespace orvane::cli

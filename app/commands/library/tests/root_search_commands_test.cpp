// Searching a folder tree for moved libraries through the dispatcher.
#include "library_harness.h"

#include "database/shared_helpers.h"
#include "domain_library/root_search.h"

namespace orvane::commands::library::testing {
namespace {

// Moves scanned trees to new places and checks which folders search_library_roots offers for them
// and when it rebinds a library by itself. Adoption needs a single candidate that holds the files
// and bears the library's folder name; otherwise candidates are only listed and rebind stays null.
// The first two tests go through the dispatcher with search(), while the last calls
// find_library_roots directly to set the folder limit and the progress callback.
class RootSearch : public LibraryCommandsTest {
 protected:
  Outcome search(const std::filesystem::path& parent, json::Json ids) {
    return call("search_library_roots", {{"parent", parent.string()}, {"libraryIds", std::move(ids)}});
  }
  // Moves a tree below `to` (made on the way) and returns the new place.
  std::filesystem::path move_tree(const std::string& name, const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    std::filesystem::rename(tmp.path() / "trees" / name, to / name);
    return to / name;
  }
};

TEST_F(RootSearch, OneSureCandidateIsAdopted) {
  start_worker();
  std::uint32_t id = scanned_library("lib", 4, 1);
  const auto moved = move_tree("lib", tmp.path() / "disk" / "x");
  std::filesystem::create_directories(tmp.path() / "disk" / "unrelated" / "a");

  // The ids are a known one, an unknown one and a repeat. Each gets a row in the order asked, so
  // rows[1] belongs to 999 and rows[2] to the repeat.
  Outcome r = search(tmp.path() / "disk", {id, 999, id});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value["cancelled"], false);
  EXPECT_EQ(r.value["incomplete"], false);
  ASSERT_EQ(r.value["rows"].size(), 3u);
  const json::Json& row = r.value["rows"][0];
  EXPECT_EQ(row["libraryId"], id);
  ASSERT_EQ(row["candidates"].size(), 1u);  // "unrelated" holds the folder "a" but none of the files
  // The reported path is canonical, so the expected one is resolved too; a temporary directory
  // reached through a symlink would differ otherwise.
  EXPECT_EQ(row["candidates"][0], json::Json({{"path", std::filesystem::canonical(moved).string()},
                                              {"full", true}, {"nameMatches", true}, {"missing", json::Json::array()}}));
  EXPECT_EQ(row["rebind"]["status"], "adopted-full");
  EXPECT_EQ(row["error"], nullptr);
  EXPECT_EQ(r.value["rows"][1], json::Json({{"libraryId", 999}, {"candidates", json::Json::array()},
                                            {"rebind", nullptr}, {"error", nullptr}}));
  EXPECT_EQ(r.value["rows"][2]["libraryId"], id);  // a repeated id gets an empty row
  EXPECT_TRUE(r.value["rows"][2]["candidates"].empty());
  auto libs = call("list_libraries", json::Json::object()).value;
  EXPECT_EQ(libs[0]["rootPath"], std::filesystem::canonical(moved).string());
}

TEST_F(RootSearch, DoubtfulCandidatesAreOnlySuggested) {
  start_worker();
  std::uint32_t id = scanned_library("lib", 4, 1);
  const auto moved = move_tree("lib", tmp.path() / "disk");
  // The copy holds the same files under another name. Two candidates are enough to prevent
  // adoption, even though only one of them has the matching name.
  std::filesystem::copy(moved, tmp.path() / "disk" / "renamed", std::filesystem::copy_options::recursive);

  Outcome two = search(tmp.path() / "disk", {id});
  ASSERT_TRUE(two.ok) << two.value.dump();
  EXPECT_EQ(two.value["rows"][0]["candidates"].size(), 2u);
  EXPECT_EQ(two.value["rows"][0]["rebind"], nullptr);

  // The searched folder can itself be the candidate. It is the only one here, so the differing
  // name alone keeps it from being adopted.
  Outcome other_name = search(tmp.path() / "disk" / "renamed", {id});
  ASSERT_EQ(other_name.value["rows"][0]["candidates"].size(), 1u);
  EXPECT_EQ(other_name.value["rows"][0]["candidates"][0]["nameMatches"], false);
  EXPECT_EQ(other_name.value["rows"][0]["rebind"], nullptr);
  // rfind with position 0 tests only the start of the message, leaving its ending open.
  EXPECT_EQ(search(tmp.path() / "nowhere", {id}).value.get<std::string>().rfind("フォルダを開けません: ", 0), 0u);

  // Holds the slot for root jobs until the test ends, so the search is refused instead of running
  // beside another job.
  domain::library::RootJobSlot another_job;
  EXPECT_EQ(search(tmp.path(), {id}).value, "ライブラリの場所の確認は既に実行中です");
}

TEST_F(RootSearch, FolderLimitAndCancel) {
  start_worker();
  std::uint32_t id = scanned_library("lib", 2, 1);
  for (int i = 0; i < 250; ++i) std::filesystem::create_directories(tmp.path() / "wide" / std::to_string(i));
  domain::library::RootSearchContext sc;
  sc.db = db.get();
  // 20 is far below the 250 folders made above, so the search stops early and reports itself
  // incomplete, still as a success.
  sc.max_dirs = 20;
  auto limited = domain::library::find_library_roots(sc, (tmp.path() / "wide").string(), {id});
  ASSERT_TRUE(limited);
  EXPECT_TRUE(limited->incomplete);

  // The normal limit is put back so that the cancel, raised from inside the search by its progress
  // callback, is what ends it. A cancelled search also returns successfully, but without rows.
  sc.max_dirs = domain::library::kMaxSearchDirs;
  sc.progress = [](const domain::library::MatchProgress&) { infra::database::startup_matching_cancel_flag() = true; };
  auto cancelled = domain::library::find_library_roots(sc, (tmp.path() / "wide").string(), {id});
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->cancelled);
  EXPECT_TRUE(cancelled->rows.empty());
}

}  // namespace
}  // namespace orvane::commands::library::testing

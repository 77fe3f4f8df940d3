// Rebinding a library to a moved folder through the dispatcher.
#include "domain_similarity/worker_signal.h"
#include "library_harness.h"

namespace orvane::commands::library::testing {
namespace {

// Rebinds a scanned library to another folder and checks the status that comes back, the library's
// row and what other parts of the program are told. The scan comes first, because the new folder
// is judged by how many of the catalogued files it holds. Finding all of them adopts it fully, at
// least half partially, and fewer is a mismatch. A refusal of that kind is a successful reply with
// a status, while a folder that cannot be opened or an unknown id is an error.
class Rebind : public LibraryCommandsTest {
 protected:
  Outcome rebind(std::uint32_t id, const std::filesystem::path& root) {
    return call("rebind_library_root", {{"libraryId", id}, {"newRoot", root.string()}});
  }
  json::Json library(std::uint32_t id) {
    for (const auto& l : call("list_libraries", json::Json::object()).value)
      if (l["id"] == id) return l;
    return nullptr;
  }
};

TEST_F(Rebind, MovedFolderIsAdoptedAndChecksRefuseTheRest) {
  start_worker();
  std::uint32_t id = scanned_library("lib", 4, 1);
  std::uint32_t other = register_folder(make_tree("other", 0));
  // Turned on so that the check after the adoption can show the rebind switching it off.
  ASSERT_TRUE(call("set_library_watch", {{"libraryId", id}, {"enabled", true}}).ok);
  const auto moved = tmp.path() / "moved" / "lib";
  std::filesystem::create_directories(moved.parent_path());
  // The rename keeps the paths below the root, such as a/0.wav, so all four files are found again
  // at the new place.
  std::filesystem::rename(tmp.path() / "trees" / "lib", moved);
  // It has to exist, or it would fail as a folder that cannot be opened instead of as a mismatch.
  std::filesystem::create_directories(tmp.path() / "empty");

  struct Case {
    const char* name;
    std::filesystem::path root;
    const char* status;
  };
  // "trees" still contains the other library's folder after "lib" has left it, which is why it is
  // refused as holding a library.
  const Case refusals[] = {
      {"another library's root", tmp.path() / "trees" / "other", "inside-library"},
      {"holding another library", tmp.path() / "trees", "contains-library"},
      {"nothing of the library there", tmp.path() / "empty", "mismatch"},
  };
  const auto changed = host->count("data-changed");
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    Outcome r = rebind(id, c.root);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, json::Json({{"status", c.status}, {"missing", json::Json::array()}, {"path", ""}}));
  }
  EXPECT_EQ(host->count("data-changed"), changed);  // refusals tell nobody
  // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
  EXPECT_EQ(rebind(id, tmp.path() / "gone").value.get<std::string>().rfind("フォルダを開けません: ", 0), 0u);
  EXPECT_EQ(rebind(99, moved).value, "no library has the id 99: it no longer exists, or never did");

  Outcome adopted = rebind(id, moved);
  ASSERT_TRUE(adopted.ok) << adopted.value.dump();
  EXPECT_EQ(adopted.value["status"], "adopted-full");
  EXPECT_EQ(adopted.value["path"].get<std::string>().back(), 'b');  // ".../moved/lib" in wire form
  EXPECT_EQ(adopted.value["path"].get<std::string>().find("//"), std::string::npos);
  json::Json row = library(id);
  EXPECT_EQ(row["rootPath"], std::filesystem::canonical(moved).string());
  EXPECT_EQ(row["watchEnabled"], false);  // watching starts again only when asked
  EXPECT_EQ(host->count("data-changed"), changed + 1);
  EXPECT_EQ(library(other)["rootPath"], std::filesystem::canonical(tmp.path() / "trees" / "other").string());
}

TEST_F(Rebind, PartialMatchAndBusyLibrary) {
  start_worker();
  std::uint32_t id = scanned_library("lib", 4, 1);
  const auto root = tmp.path() / "trees" / "lib";
  // The library keeps its own root here, which may be chosen again. Three of four files remain, so
  // it is adopted and the lost one is named relative to the root.
  std::filesystem::remove(root / "a" / "0.wav");
  Outcome partial = rebind(id, root);
  ASSERT_TRUE(partial.ok) << partial.value.dump();
  EXPECT_EQ(partial.value["status"], "adopted-partial");
  EXPECT_EQ(partial.value["missing"], json::Json({"a/0.wav"}));

  // One file of four is left, a quarter.
  for (const char* name : {"1.wav", "2.wav"}) std::filesystem::remove(root / "a" / name);
  EXPECT_EQ(rebind(id, root).value["status"], "mismatch");  // fewer than half found

  // The claim stands in for a running scan. The folder would still be a mismatch, so "scan-busy"
  // shows that the claim is looked at before the files are.
  coordinator->claim_library_scan(id);
  EXPECT_EQ(rebind(id, root).value["status"], "scan-busy");
  coordinator->release_library_scan(id);
  // With the worker stopped, the scan asked for next stays in the queue, so a waiting request
  // alone must count as busy.
  registry->get<startup::BackgroundThreads>()->stop_all();
  ASSERT_TRUE(scan(id, 2).ok);  // queued, not started
  EXPECT_EQ(rebind(id, root).value["status"], "scan-busy");
}

// Files left waiting for waveforms or similarity are looked at again after a
// rebind: watching is off then, so nothing else would wake the analysis.
TEST_F(Rebind, TheEndWakesTheAnalysis) {
  start_worker();
  std::uint32_t id = scanned_library("lib", 4, 1);
  auto signal = std::make_shared<domain::similarity::SimilarityWorkerSignal>();
  registry->manage(signal);
  // A wait of zero never blocks: it tells whether a wake is pending and uses it up, so each check
  // below sees just what came after the previous one.
  const auto taken = [&] {
    return signal->wait_for(std::chrono::milliseconds(0)) == domain::similarity::SimilarityWorkerSignal::Waited::Woken;
  };
  taken();  // whatever the scan asked for
  const auto root = tmp.path() / "trees" / "lib";
  std::filesystem::create_directories(tmp.path() / "empty");

  ASSERT_EQ(rebind(id, root).value["status"], "adopted-full");
  EXPECT_TRUE(taken());
  EXPECT_FALSE(taken());  // one cycle, however many wakes
  // The refused folder changes nothing in the library, yet the wake still comes.
  EXPECT_EQ(rebind(id, tmp.path() / "empty").value["status"], "mismatch");
  EXPECT_TRUE(taken()) << "every end after the shutdown check wakes it";
  // Even the early answer for a busy library has to wake the analysis.
  coordinator->claim_library_scan(id);
  EXPECT_EQ(rebind(id, root).value["status"], "scan-busy");
  coordinator->release_library_scan(id);
  EXPECT_TRUE(taken());
}

}  // namespace
}  // namespace orvane::commands::library::testing

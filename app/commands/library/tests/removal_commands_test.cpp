// Deleting a library and clearing the database through the dispatcher.
#include <shared_mutex>

#include "database/libraries.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/similarity_state.h"
#include "library_harness.h"

namespace orvane::commands::library::testing {
namespace {

namespace fs = std::filesystem;
// Drives delete_library and clear_database through the dispatcher and checks what they leave in
// the catalogue tables, the similarity index with its segment folders, the pending deletions and
// the data-changed events. Each test starts the worker and scans small libraries first; the two
// that look at similarity then register an IndexedLibraries, because the commands reach that state
// through the registry. A claimed scan provokes the refusal, and its release lets the same call
// through. This domain list is compared whole and in order with the last data-changed payload, so
// a reordered list fails as well.
const json::Json kAllDomains = {"libraries", "tags", "collections", "check", "history"};

// The similarity index with one staged sound per library and a segment
// folder for each, as the analysis leaves them.
struct IndexedLibraries {
  std::shared_ptr<domain::similarity::SimilarityState> state;

  // The state goes into the registry before the command runs, and the index lock is held
  // exclusively until the constructor ends, so has() can take it shared afterwards. Each library
  // gets sound 1 with the same unit vector (a single 1 among 512 values). The index is keyed by
  // library id but the segment folder by uuid, so a removal has to handle both.
  IndexedLibraries(shell::StateRegistry& registry, const fs::path& root,
                   const std::vector<std::pair<std::uint32_t, std::string>>& libraries)
      : state(std::make_shared<domain::similarity::SimilarityState>(root)) {
    registry.manage(state);
    std::vector<float> unit(512, 0.0f);
    unit[0] = 1.0f;
    std::unique_lock lock(state->index_lock());
    for (const auto& [id, uuid] : libraries) {
      state->index().quantize_embedding(static_cast<std::int32_t>(id), 1, unit);
      orvane::testing::write_text(root / uuid / "segment.bin", "segment");
    }
  }
  bool has(std::uint32_t id) {
    std::shared_lock lock(state->index_lock());
    return state->index().has_library(static_cast<std::int32_t>(id));
  }
};

TEST_F(LibraryCommandsTest, DeleteLibrary) {
  start_worker();
  std::uint32_t keep = scanned_library("keep", 1, 1);
  std::uint32_t gone = scanned_library("gone", 2, 2);
  // Read before the deletion: afterwards the library's row is gone, and the checks on folders and
  // queued removals still need the uuid.
  auto uuid = infra::database::require_library_uuid(*db, gone);
  ASSERT_TRUE(uuid);
  auto keep_uuid = infra::database::require_library_uuid(*db, keep);
  ASSERT_TRUE(keep_uuid);
  const fs::path similarity_root = tmp.path() / "similarity";
  IndexedLibraries indexed(*registry, similarity_root, {{keep, *keep_uuid}, {gone, *uuid}});
  // Both libraries share one set, and the replacement list has one entry whose old_id is the
  // doomed library and one for id 3. Deleting must drop one membership and one entry while the
  // set, the other member and the entry for 3 stay.
  core("INSERT INTO library_sets (id, uuid, name, created_at) VALUES (1, 's', 'Set', 0);"
       "INSERT INTO library_set_members (set_id, library_id) VALUES (1, " + std::to_string(keep) + "), (1, " +
       std::to_string(gone) + ");"
       "INSERT INTO app_config (key, value) VALUES ('library_replaced_by', '[{\"old_id\":" + std::to_string(gone) +
       ",\"old_uuid\":\"a\",\"new_id\":7,\"new_uuid\":\"b\"},{\"old_id\":3,\"old_uuid\":\"c\",\"new_id\":8,\"new_uuid\":\"d\"}]')");

  // Both libraries' analysis failed for lack of disk: each lamp's record is kept.
  auto& ledger = domain::similarity::process_lamp_book().ledger();
  for (auto id : {keep, gone})
    ledger.remember(domain::similarity::ProgressPayload::run(id, 1, 3, true, std::nullopt, 0, 0, 2, "database or disk is full"));
  auto lamp_of = [&](std::uint32_t id) {
    // The records are held in a local so that begin and end belong to the same container.
    const auto records = ledger.records();
    return std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.library_id == id; });
  };

  coordinator->claim_library_scan(gone);  // a scan or an export runs
  Outcome busy = call("delete_library", {{"libraryId", gone}});
  EXPECT_EQ(busy.value, "このライブラリはスキャンまたはエクスポート実行中です。完了を待ってください。");
  coordinator->release_library_scan(gone);
  // Counted after the scans and the refused call, so the +1 expected below is the deletion's own
  // event.
  const auto changed_before = host->count("data-changed");

  Outcome deleted = call("delete_library", {{"libraryId", gone}});
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM libraries"), 1);
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM library_sets"), 1);
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM library_set_members"), 1);
  // The value is compared as text, so the surviving entry must also keep its key order and
  // spacing.
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM app_config WHERE key = 'library_replaced_by' AND value = "
                       "'[{\"old_id\":3,\"old_uuid\":\"c\",\"new_id\":8,\"new_uuid\":\"d\"}]'"), 1);
  EXPECT_EQ(pending_deletions->snapshot(), std::vector<std::uint32_t>{gone});
  EXPECT_EQ(dir_removals->drain(), std::vector<std::string>{*uuid});
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "trees" / "gone" / "a" / "0.wav"));  // audio untouched
  EXPECT_FALSE(indexed.has(gone)) << "its sounds are no longer found by similarity";
  EXPECT_FALSE(fs::exists(similarity_root / *uuid));
  EXPECT_TRUE(indexed.has(keep));
  EXPECT_TRUE(fs::exists(similarity_root / *keep_uuid / "segment.bin"));
  // Exactly 1: the successful deletion moves the epoch once, and the refused call before it must
  // not have moved it.
  EXPECT_EQ(indexed.state->removal_epoch().load(), 1u)
      << "analysis threads at work notice the removal";
  // Its lamp's records go with it: a window that listens later never lights it.
  EXPECT_EQ(lamp_of(gone), 0);
  EXPECT_FALSE(ledger.unstored_error(gone));
  // Guards against emptying the whole ledger, which would also satisfy the two checks above.
  EXPECT_GT(lamp_of(keep), 0);
  auto changes = host->payloads("data-changed");
  // Must stop the test on a mismatch, since back() on an empty list is undefined.
  ASSERT_EQ(changes.size(), changed_before + 1);
  EXPECT_EQ(changes.back()["domains"], kAllDomains);

  // A repeated deletion is answered with an error, sends no second event and leaves no scan claim
  // behind.
  Outcome again = call("delete_library", {{"libraryId", gone}});
  EXPECT_EQ(again.value, "no library has the id " + std::to_string(gone) + ": it no longer exists, or never did");
  EXPECT_EQ(host->count("data-changed"), changed_before + 1);
  EXPECT_FALSE(coordinator->is_library_scan_busy(gone));
  // The next library registered never gets its id, so nothing that named it
  // (a smart rule, a record, an assistant) reaches the new one.
  const std::uint32_t next = register_folder(make_tree("next", 1, "a"));
  // The deleted library had the highest id, the case where numbering by highest plus one would
  // repeat it: with ids 1 and 2, deleting 2 would make the next one 2 again.
  EXPECT_GT(next, gone);
  EXPECT_EQ(lamp_of(next), 0);
}

TEST_F(LibraryCommandsTest, ClearDatabase) {
  start_worker();
  std::uint32_t a = scanned_library("a", 2, 1);
  auto a_uuid = infra::database::require_library_uuid(*db, a);
  ASSERT_TRUE(a_uuid);
  const fs::path similarity_root = tmp.path() / "similarity";
  IndexedLibraries indexed(*registry, similarity_root, {{a, *a_uuid}});
  // A scratch sound belongs to no library, so the zero row count below shows that the clear
  // empties the whole index and not just the libraries' rows.
  indexed.state->stage_scratch_embedding(7, std::vector<float>(512, 0.5f));
  // Two rows here must survive, the tag and the key 'other'; the set and the key naming the active
  // set must go with the libraries.
  core("INSERT INTO tags (id, name, created_at) VALUES (1, 'keep me', 0);"
       "INSERT INTO library_sets (id, uuid, name, created_at) VALUES (1, 's', 'Set', 0);"
       "INSERT INTO app_config (key, value) VALUES ('active_library_set_uuid', 's'), ('other', 'x')");

  coordinator->claim_library_scan(a);
  EXPECT_EQ(call("clear_database", json::Json::object()).value, "スキャン実行中はクリアできません。完了を待ってください。");
  coordinator->release_library_scan(a);
  EXPECT_FALSE(coordinator->is_clearing());

  // A request still waiting when the clear starts is cancelled and never runs.
  registry->get<startup::BackgroundThreads>()->stop_all();
  // With the background threads stopped nothing takes this request up, so it is certain to be
  // still queued when the clear begins.
  ASSERT_TRUE(scan(a, 2).ok);
  Outcome cleared = call("clear_database", json::Json::object());
  ASSERT_TRUE(cleared.ok) << cleared.value.dump();
  std::vector<std::string> phases;
  for (const auto& r : host->records(2)) phases.push_back(r["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"queued", "cancelled"}));
  for (const char* table : {"libraries", "library_sets", "library_set_members", "file_scan_gens", "library_full_scan"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(core_count(std::string("SELECT COUNT(*) FROM ") + table), 0);
  }
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM tags"), 1);
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM app_config WHERE key = 'active_library_set_uuid'"), 0);
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM app_config WHERE key = 'other'"), 1);
  // The per-library folders go, but their parent stays as an empty directory.
  const auto libs = tmp.path() / "db_v5" / "libs";
  EXPECT_TRUE(std::filesystem::is_directory(libs));
  EXPECT_TRUE(std::filesystem::is_empty(libs));
  EXPECT_EQ(index->rebuilds, 1);
  {
    // The inner scope gives the shared lock back before the remaining checks.
    std::shared_lock lock(indexed.state->index_lock());
    EXPECT_EQ(indexed.state->index().rows(), 0u) << "the index starts empty";
  }
  EXPECT_FALSE(fs::exists(similarity_root / *a_uuid));
  EXPECT_EQ(indexed.state->removal_epoch().load(), 1u);
  EXPECT_EQ(host->payloads("data-changed").back()["domains"], kAllDomains);
  EXPECT_FALSE(coordinator->is_clearing());
}

TEST_F(LibraryCommandsTest, ClearWhoseRebuildFailsStillTellsTheWindows) {
  start_worker();
  std::uint32_t a = scanned_library("a", 1, 1);
  // The catalogue is emptied before the index is rebuilt, so a refused rebuild yields an error
  // although the libraries are already gone. The windows must still be told, or they would go on
  // showing them.
  index->fail_rebuild = true;
  const auto changed_before = host->count("data-changed");
  Outcome cleared = call("clear_database", json::Json::object());
  EXPECT_FALSE(cleared.ok);
  EXPECT_EQ(cleared.value, "refused");
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM libraries"), 0);
  EXPECT_EQ(host->count("data-changed"), changed_before + 1);
  EXPECT_EQ(pending_deletions->snapshot(), std::vector<std::uint32_t>{a});  // hidden until the index follows
  // The clearing flag has to drop on the failure path too.
  EXPECT_FALSE(coordinator->is_clearing());
}

}  // namespace
}  // namespace orvane::commands::library::testing

// The mutation worker against a scripted search index and a real catalogue:
// incremental removal, the fallback chain, what a failed rebuild keeps, and
// kicks collapsing into one pass.
#include "scan/library_mutation.h"

#include <gtest/gtest.h>

#include <functional>

#include "database/db.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
namespace dbw = database::db;

// Stands in for the real search index. Calls are logged by name in order, and a name listed in
// failing makes that call return an error. A failed call is logged too, so a test sees attempts
// and not only successes. remove_orphan_library_indexes logs directly, so it can't be made to fail
// and doesn't update active_seen.
struct FakeIndex final : MutationIndex {
  GlobalMeta meta;
  std::vector<std::string> calls;
  std::set<std::string> failing;  // names of calls that fail
  std::function<void()> during_compose;
  std::atomic<std::uint64_t> active{0};
  std::uint64_t active_seen = 0;

  // Reads the active counter while the pass is inside the call, so active_seen holds the value at
  // the latest call. A test can then tell that the counter was raised during the pass, not just
  // that it ended at zero.
  Result<void, std::string> result(const std::string& name) {
    calls.push_back(name);
    active_seen = active.load();
    if (failing.count(name)) return unexpected(name + " failed");
    return {};
  }
  Result<bool, std::string> save_library_incremental(std::uint32_t id, const std::string&) override {
    auto r = result("save_library " + std::to_string(id));
    ORVANE_TRY(r);
    return true;
  }
  Result<GlobalMeta, std::string> load_global_meta() override {
    auto r = result("load_meta");
    ORVANE_TRY(r);
    return meta;
  }
  void remove_orphan_library_indexes(const std::vector<IndexLibraryRow>&) override {
    calls.push_back("remove_orphans");
  }
  // The stored meta changes only when the save succeeds. A scripted failure leaves the earlier
  // entries in place.
  Result<void, std::string> save_global_meta(const GlobalMeta& m) override {
    auto r = result("save_meta");
    if (r) meta = m;
    return r;
  }
  // The hook runs before the call is logged, and also when compose is set to fail.
  Result<void, std::string> compose_and_swap() override {
    if (during_compose) during_compose();
    return result("compose");
  }
  Result<void, std::string> save_all_libraries() override { return result("save_all"); }
  Result<void, std::string> rebuild_and_swap() override { return result("rebuild"); }
  std::atomic<std::uint64_t>& active_rebuilds() override { return active; }
};

struct MutationFixture : ::testing::Test {
  orvane::testing::TempDir tmp;
  std::optional<database::Db> db;
  PendingDeletions deletions;
  PendingResyncs resyncs;
  PendingDirRemovals dirs;
  FakeIndex index;
  MutationHost host;
  const std::string gone_uuid = std::string(31, '0') + "9";

  MutationFixture() {
    auto opened = database::open_databases(tmp / "data", false);
    if (!opened) throw std::runtime_error(opened.error().display());
    db.emplace(std::move(*opened));
    // host keeps plain pointers to the fixture's members, and &*db is valid only once db has been
    // filled, so this must follow the emplace.
    host = {&deletions, &resyncs, &dirs, &*db, &index, tmp / "data" / "libs"};
    std::filesystem::create_directories(host.libs_dir / gone_uuid);
  }
  void add_library(std::uint32_t id, const std::string& state = "off") {
    dbw::with_core_mut(*db, [&](Connection& c) {
      auto r = c.execute_batch(
          "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, "
          "folder_index_state) VALUES (" + std::to_string(id) + ", '" + uuid(id) + "', 'L', '/x', 0, '" +
          state + "')");
      if (!r) throw std::runtime_error(r.error().display());
    });
  }
  // Gives 32 characters for a one-digit id only. uuid(9) equals gone_uuid.
  static std::string uuid(std::uint32_t id) { return std::string(31, '0') + std::to_string(id); }
  // Library 9 was deleted: reserved, its folder queued.
  void delete_library_nine() {
    deletions.insert(9);
    dirs.enqueue(gone_uuid);
  }
};

// In each entry the second number is the sum of the third numbers before it: 0, 10, 17. Dropping
// the entry of 7 moves the last one from 17 to 10, and nothing else in the survivors changes.
TEST_F(MutationFixture, IncrementalRemovalRewritesOnlyTheGlobalMeta) {
  add_library(1, "ready");
  add_library(2);
  index.meta.libraries = {{uuid(1), 0, 10, 1}, {gone_uuid, 10, 7, 0}, {uuid(2), 17, 5, 0}};
  delete_library_nine();
  resyncs.insert(2);
  resyncs.insert(42);  // deleted meanwhile: skipped without error
  EXPECT_EQ(run_mutation_pass(host), MutationPassResult::Succeeded);
  // Only library 2 is saved again. Library 42 has no catalogue row and leaves no call, and neither
  // save_all nor rebuild appears.
  EXPECT_EQ(index.calls, (std::vector<std::string>{"save_library 2", "load_meta", "remove_orphans",
                                                   "save_meta", "compose"}));
  EXPECT_EQ(index.meta.libraries,
            (std::vector<GlobalMetaEntry>{{uuid(1), 0, 10, 1}, {uuid(2), 10, 5, 0}}));
  EXPECT_TRUE(deletions.snapshot().empty());
  EXPECT_FALSE(std::filesystem::exists(host.libs_dir / gone_uuid));
  EXPECT_EQ(index.active_seen, 1u);
  EXPECT_EQ(index.active.load(), 0u);
}

TEST_F(MutationFixture, NoLibrariesLeftWritesAnEmptyMeta) {
  index.meta.libraries = {{gone_uuid, 0, 7, 0}};
  delete_library_nine();
  EXPECT_EQ(run_mutation_pass(host), MutationPassResult::Succeeded);
  EXPECT_TRUE(index.meta.libraries.empty());
}

// The catalogue has library 1 but the loaded meta has no entry for it, so the pass goes to
// save_all instead of save_meta. Nothing is queued here: the mismatch alone is enough.
TEST_F(MutationFixture, LibraryMissingFromTheMetaFallsBackToAFullSave) {
  add_library(1);
  index.meta.libraries = {};
  EXPECT_EQ(run_mutation_pass(host), MutationPassResult::Succeeded);
  EXPECT_EQ(index.calls, (std::vector<std::string>{"load_meta", "save_all", "compose"}));
}

// With compose failing, the pass falls through to the rebuild, and that fails too. The deletion
// id, the resync and the queued folder must all still be there, so that a later pass can take them
// up.
TEST_F(MutationFixture, FailedRebuildKeepsEveryReservation) {
  add_library(1);
  index.meta.libraries = {{uuid(1), 0, 1, 0}};
  delete_library_nine();
  resyncs.insert(1);
  index.failing = {"compose", "rebuild"};
  EXPECT_EQ(run_mutation_pass(host), MutationPassResult::RebuildFailed);
  EXPECT_EQ(index.calls.back(), "rebuild");
  EXPECT_EQ(deletions.snapshot(), std::vector<std::uint32_t>{9});
  EXPECT_EQ(*resyncs.drain(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(*dirs.drain(), std::vector<std::string>{gone_uuid});
  EXPECT_TRUE(std::filesystem::exists(host.libs_dir / gone_uuid));
  // The counter comes back down on the failure path as well.
  EXPECT_EQ(index.active.load(), 0u);
}

TEST_F(MutationFixture, RebuildRescuesAFailedSaveAndCompose) {
  index.failing = {"load_meta", "save_all"};
  delete_library_nine();
  EXPECT_EQ(run_mutation_pass(host), MutationPassResult::Succeeded);
  // save_all stays in failing, so the attempt after the rebuild fails again. The pass still
  // succeeds and releases the deletion, because the rebuild worked. Compose is never reached.
  EXPECT_EQ(index.calls,
            (std::vector<std::string>{"load_meta", "save_all", "rebuild", "save_all"}));
  EXPECT_TRUE(deletions.snapshot().empty());
}

// Id 10 arrives while the pass for 9 is composing. Finishing must release just the ids the pass
// started with; clearing the whole list would lose 10 before any pass had handled it.
TEST_F(MutationFixture, DeletionReservedDuringAPassWaitsForTheNext) {
  delete_library_nine();
  index.during_compose = [&] { deletions.insert(10); };
  EXPECT_EQ(run_mutation_pass(host), MutationPassResult::Succeeded);
  EXPECT_EQ(deletions.snapshot(), std::vector<std::uint32_t>{10});
  index.during_compose = nullptr;
  EXPECT_EQ(run_mutation_pass(host), MutationPassResult::Succeeded);
  EXPECT_TRUE(deletions.snapshot().empty());
}

TEST_F(MutationFixture, QueuedKicksCollapseIntoOnePass) {
  auto channel = std::make_shared<MutationKickChannel>(64);
  MutationWorkerKick kick(channel);
  for (int i = 0; i < 10; ++i) kick.kick();
  // Closing before the worker starts lets it run on this thread: it handles the ten waiting kicks
  // and then returns instead of waiting for more.
  channel->close();
  run_library_mutation_worker(host, *channel);
  EXPECT_EQ(std::count(index.calls.begin(), index.calls.end(), "compose"), 1);
}

TEST_F(MutationFixture, WorkerEndsWhenAStateIsMissing) {
  MutationKickChannel channel(4);
  channel.send({});
  channel.send({});
  host.index = nullptr;
  run_library_mutation_worker(host, channel);  // returns although the channel is open
  // Shows that the missing index ended the worker, not a closed channel.
  EXPECT_FALSE(channel.is_closed());
}

TEST(PendingLists, PoisonedListsSkipTheirWork) {
  PendingDeletions deletions;
  // Inserted before the poisoning, so the empty snapshot below can't be explained by a list that
  // never held anything.
  deletions.insert(1);
  deletions.lock_for_tests().lock_ignoring_poison().poison_for_tests();
  deletions.insert(2);
  EXPECT_TRUE(deletions.snapshot().empty());
  PendingResyncs resyncs;
  resyncs.lock_for_tests().lock_ignoring_poison().poison_for_tests();
  // A poisoned drain gives no value at all, which a caller can tell from an empty list. snapshot
  // gives an empty list instead.
  EXPECT_FALSE(resyncs.drain());
  PendingDirRemovals dirs;
  dirs.lock_for_tests().lock_ignoring_poison().poison_for_tests();
  EXPECT_FALSE(dirs.drain());
}

}  // namespace
}  // namespace orvane::infra::scan

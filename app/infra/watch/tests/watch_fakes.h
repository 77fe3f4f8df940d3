/*
 * Stands in for the catalogue, events, engines, syncer and index with in-memory versions that a
 * test scripts and then inspects. Public fields set the answers and failures in advance, and
 * vectors record the calls in order. Nothing is cleared between calls except an engine's queued
 * events, so the records build up over a test. The fakes do not know each other; the code under
 * test is what connects them.
 */
#pragma once
// Fakes of the watcher's collaborators, shared by the watch tests.
#include <map>
#include <functional>
#include <set>

#include "watch/watch_host.h"
#include "watch/watch_targets.h"

namespace orvane::infra::watch::fakes {

// rows, uuids, roots and watch_off are separate stores that add() fills or leaves consistent. A
// test may then alter just one, for example erase a uuid to make a library vanish while its row is
// still listed.
struct Catalogue final : WatchCatalogue {
  std::vector<WatchedLibraryRow> rows;
  std::map<std::uint32_t, std::string> uuids;  // every library, watched or not
  std::map<std::uint32_t, std::string> roots;
  std::set<std::uint32_t> watch_off;
  bool list_fails = false, missing_write_fails = false, disable_fails = false;
  std::vector<std::uint32_t> attached_writes, missing_writes, disables;

  // Adding the same id twice leaves two rows but a single, overwritten entry in uuids and roots.
  void add(std::uint32_t id, std::string uuid, std::string root, std::string state = "attached") {
    rows.push_back({id, uuid, "Lib" + std::to_string(id), root, state});
    uuids[id] = uuid;
    roots[id] = root;
  }
  // Returns the rows without consulting watch_off: an id inserted there by hand stays listed,
  // while disable_watch changes both.
  Result<std::vector<WatchedLibraryRow>, std::string> load_watched_libraries() override {
    if (list_fails) return unexpected(std::string("db locked"));
    return rows;
  }
  Result<std::optional<std::string>, std::string> library_root_by_id(std::uint32_t id) override {
    auto it = roots.find(id);
    // An unknown id is a successful answer holding nothing, so callers can tell a deleted library
    // from a failed read.
    if (it == roots.end()) return std::optional<std::string>();
    return std::optional(it->second);
  }
  Result<std::optional<std::string>, std::string> library_uuid_by_id(std::uint32_t id) override {
    auto it = uuids.find(id);
    if (it == uuids.end()) return std::optional<std::string>();
    return std::optional(it->second);
  }
  Result<bool, std::string> library_watch_enabled(std::uint32_t id) override {
    // An id the catalogue has never seen counts as enabled; only membership in watch_off says
    // otherwise.
    return !watch_off.count(id);
  }
  // Only records the write; the state held in rows stays as it was.
  Result<void, std::string> set_source_state_attached(std::uint32_t id) override {
    attached_writes.push_back(id);
    return {};
  }
  Result<bool, std::string> mark_root_missing(std::uint32_t id, const std::string& root) override {
    if (missing_write_fails) return unexpected(std::string("readonly"));
    // Recorded before the root is compared, so missing_writes also lists calls that answer false.
    // With "/sfx" stored for 3, a call with (3, "/old") records 3 and returns false.
    missing_writes.push_back(id);
    auto it = roots.find(id);
    return it != roots.end() && it->second == root;
  }
  // Drops the row but keeps uuids and roots, from which resume_switched_off builds it again. A
  // library without a uuid is still recorded and switched off, and the answer is then LibraryGone.
  Result<SwitchOffResult, std::string> disable_watch(std::uint32_t id) override {
    if (disable_fails) return unexpected(std::string("readonly"));
    disables.push_back(id);
    watch_off.insert(id);
    std::erase_if(rows, [&](const WatchedLibraryRow& r) { return r.id == id; });
    return uuids.count(id) ? SwitchOffResult::Done : SwitchOffResult::LibraryGone;
  }
  // The rows the fail-safe took out come back, as the catalogue's do.
  Result<std::int64_t, std::string> resume_switched_off() override {
    ++resumes;
    std::int64_t back = 0;
    for (std::uint32_t id : disables) {
      // disables is never emptied, so an id can come up again. The erase succeeds only once per
      // switch-off: disables {3, 3} with 3 in watch_off adds one row and returns 1, and a second
      // resume returns 0.
      if (!watch_off.erase(id)) continue;
      ++back;
      auto root = roots.find(id);
      // The row's earlier state is not kept anywhere; it comes back as "attached", with an empty
      // root if roots has no entry.
      rows.push_back({id, uuids[id], "Lib" + std::to_string(id), root != roots.end() ? root->second : "", "attached"});
    }
    return back;
  }
  int resumes = 0;
};

struct Events final : WatchEvents {
  std::vector<std::vector<std::string>> broadcasts;
  std::vector<std::pair<std::string, std::string>> emitted;
  std::vector<std::pair<std::uint32_t, std::string>> vanished;
  std::vector<std::uint32_t> refreshed;
  void broadcast_data_changed(const std::vector<std::string>& domains) override {
    broadcasts.push_back(domains);
  }
  Result<void, std::string> emit(const std::string& event, const std::string& payload) override {
    emitted.emplace_back(event, payload);
    return {};
  }
  void refresh_pending_counts(std::uint32_t id, const std::string&, const std::string&) override {
    refreshed.push_back(id);
  }
  // Entries from all calls run together in one list, unlike broadcasts, which keeps one element
  // per call.
  void mark_vanished_roots(const std::vector<std::pair<std::uint32_t, std::string>>& e) override {
    vanished.insert(vanished.end(), e.begin(), e.end());
  }
};

// An engine that attaches whatever it is told to and records the calls.
struct Engine final : WatchEngine {
  WatchEngineKind my_kind;
  std::set<std::uint32_t> attached;
  std::map<std::uint32_t, std::string> refuse;  // id -> reason
  // An id listed here still attaches, but the successful answer carries the text as its
  // gap_reason.
  std::map<std::uint32_t, std::string> gap;
  bool refuse_all = false;
  // Answers both acknowledge and reload_dir_frns, so the two cannot be made to differ.
  bool ack_result = true;
  std::vector<std::uint32_t> detached, acknowledged;
  std::vector<JournalEvent> next_events;
  explicit Engine(WatchEngineKind k) : my_kind(k) {}
  WatchEngineKind kind() const override { return my_kind; }
  Result<AttachOk, std::string> attach(std::uint32_t id, const std::string&,
                                       const std::filesystem::path&) override {
    // Both refusals come before the insert, so a refused id is not reported by contains().
    if (refuse_all) return unexpected(std::string("refused"));
    if (refuse.count(id)) return unexpected(refuse[id]);
    attached.insert(id);
    AttachOk ok;
    if (gap.count(id)) ok.gap_reason = gap[id];
    return ok;
  }
  void detach(std::uint32_t id) override {
    attached.erase(id);
    // Recorded even when the id was not attached.
    detached.push_back(id);
  }
  bool contains(std::uint32_t id) const override { return attached.count(id) > 0; }
  // Hands over the queued events once and leaves the queue empty, so the next poll returns nothing
  // unless the test queues more.
  std::vector<JournalEvent> poll(std::uint64_t) override { return std::exchange(next_events, {}); }
  std::optional<std::uint64_t> next_poll_due() const override { return std::nullopt; }
  std::optional<std::uint64_t> batch_mark(std::uint32_t) override { return std::nullopt; }
  bool acknowledge(std::uint32_t id, bool, std::optional<std::uint64_t>) override {
    acknowledged.push_back(id);
    return ack_result;
  }
  bool reload_dir_frns(std::uint32_t) override { return ack_result; }
  void persist_positions() override {}
};

// usn and fallback are borrowed pointers to engines owned by the registry. They are taken before
// the unique_ptrs are moved, and stay valid because the move passes on ownership without
// relocating the engine. Replacing a slot in engines would leave them dangling.
struct Registry {
  Engine* usn;
  Engine* fallback;
  EngineRegistry engines;
  Registry() {
    auto u = std::make_unique<Engine>(WatchEngineKind::Usn);
    auto f = std::make_unique<Engine>(WatchEngineKind::Fallback);
    usn = u.get();
    fallback = f.get();
    engines.usn = std::move(u);
    engines.fsevents = std::make_unique<FsEventsStub>();
    engines.fallback = std::move(f);
  }
};

struct Syncer final : LibrarySyncer {
  Result<WatchSyncCounts, SyncFailure> answer = WatchSyncCounts{};
  std::vector<std::string> calls;
  // Runs after the call is recorded and before answer is copied out, so a hook can look at the
  // state in mid-synchronisation or even change the answer of that same call.
  std::function<void()> during;
  std::vector<bool> repeats;  // each call's `repeat`
  Result<WatchSyncCounts, SyncFailure> sync_dirs(std::uint32_t,
                                                 const std::set<std::string>& dirs, bool repeat) override {
    // Keeps the number of folders, not their names: {"sub"} is recorded as "dirs:1".
    calls.push_back("dirs:" + std::to_string(dirs.size()));
    repeats.push_back(repeat);
    if (during) during();
    return answer;
  }
  Result<WatchSyncCounts, SyncFailure> sync_full(std::uint32_t, RemovalMode removals, bool repeat) override {
    calls.push_back(removals == RemovalMode::Confirmed ? "full:confirmed"
                    : removals == RemovalMode::Counted ? "full:counted"
                                                       : "full");
    repeats.push_back(repeat);
    if (during) during();
    return answer;
  }
};

struct Index final : IndexUpdater {
  std::vector<std::string> calls;
  std::set<std::string> failing;
  // A successful false is a different case from a failure, which is asked for by putting
  // "incremental" in failing.
  Result<bool, std::string> incremental_answer = true;
  Result<void, std::string> step(const std::string& name) {
    // Recorded before the failure check, so a step that fails still shows in calls. The error text
    // is the step's name plus " failed", which tests can match.
    calls.push_back(name);
    if (failing.count(name)) return unexpected(name + " failed");
    return {};
  }
  Result<bool, std::string> save_library_incremental(std::uint32_t, const std::string&) override {
    calls.push_back("incremental");
    if (failing.count("incremental")) return unexpected(std::string("incremental failed"));
    return incremental_answer;
  }
  Result<void, std::string> compose_and_swap() override { return step("compose"); }
  Result<void, std::string> save_all_libraries() override { return step("save_all"); }
  Result<void, std::string> rebuild_and_swap() override { return step("rebuild"); }
  Result<void, std::string> prune_audio_features(const std::string&) override {
    return step("prune");
  }
};

}  // namespace orvane::infra::watch::fakes

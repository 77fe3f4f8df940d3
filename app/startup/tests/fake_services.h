/*
 * Fakes for the start-up tests that hold their state in memory and answer from public fields which
 * a test sets beforehand. The catalogue derives its library answers from one set of ids and
 * reports through a promise which thread filled in the root identities. The index records its
 * calls in one list, including the swap made through the pending object it hands out, so a test
 * can compare the whole sequence. Failures are chosen by flags, and a rebuild can succeed while
 * still naming libraries it lacks.
 */
#pragma once
// Fakes of the catalogue and the index service.
#include <atomic>
#include <future>
#include <set>

#include "base/named_thread.h"

#include "startup/services.h"

namespace orvane::startup::testing {

class FakeCatalogue final : public StartupCatalogue {
 public:
  bool fresh = false;
  // Count, registration and listing are all answered from this set, so they agree unless
  // count_fails is set.
  std::set<std::string> uuids;
  bool count_fails = false;
  std::vector<std::string> roots;
  bool created_fresh() const override { return fresh; }
  Result<std::uint64_t, std::string> library_count() override {
    // Independent of the set, so a test can combine registered libraries with a count that cannot
    // be read.
    if (count_fails) return unexpected(std::string("count failed"));
    return uuids.size();
  }
  Result<bool, std::string> library_uuid_registered(std::string_view uuid) override {
    return uuids.count(std::string(uuid)) > 0;
  }
  Result<std::vector<std::string>, std::string> library_uuids() override {
    return std::vector<std::string>(uuids.begin(), uuids.end());
  }
  Result<std::vector<std::uint32_t>, std::string> watched_library_ids() override {
    return std::vector<std::uint32_t>{};
  }
  Result<std::vector<std::string>, std::string> library_roots() override {
    return std::vector<std::string>(roots);
  }
  std::optional<std::string> app_config(std::string_view) override { return std::nullopt; }
  std::pair<std::uint32_t, std::uint32_t> ucs_rewrite_counts() const override { return {0, 0}; }
  void make_root_resolver_present() override {}
  Result<std::uint64_t, std::string> remove_orphan_embeddings() override { return 0; }
  Result<void, std::string> shrink_analysis_db() override { return {}; }
  // The name of the thread the root identities were filled in on.
  std::promise<std::string> backfilled;
  Result<std::uint32_t, std::string> backfill_root_ids() override {
    backfilled.set_value(current_thread_name_for_tests());
    return 1u;
  }
  void register_state(shell::StateRegistry&) override {}
};

// Scripted index: what compose, swap, rebuild and save answer; records the calls.
class FakeIndex final : public IndexService {
 public:
  // By default each step succeeds. The flags are read at the call, so they have to be set before
  // the start-up runs.
  bool compose_ok = true, swap_ok = true, rebuild_ok = true, save_ok = true;
  // Libraries the next rebuild reports as unread. The rebuild still counts as successful, but the
  // start-up then does not save the index.
  std::vector<std::string> rebuild_missing;
  // Calls are added before their outcome is decided, so refused ones appear too. No lock guards
  // the list; read it once the calls have ended.
  std::vector<std::string> calls;

  void register_state(shell::StateRegistry&, const fs::path&) override { calls.push_back("register"); }
  Result<std::unique_ptr<PendingIndex>, std::string> compose(const fs::path&) override {
    calls.push_back("compose");
    if (!compose_ok) return unexpected(std::string("no index files"));
    // The pending object keeps a reference to this index, which therefore must outlive it.
    return std::unique_ptr<PendingIndex>(std::make_unique<Pending>(*this));
  }
  Result<RebuildOutcome, std::string> rebuild_and_swap() override {
    calls.push_back("rebuild");
    if (!rebuild_ok) return unexpected(std::string("catalogue unreadable"));
    return RebuildOutcome{rebuild_missing};
  }
  Result<void, std::string> save_all(const fs::path&) override {
    calls.push_back("save");
    if (!save_ok) return unexpected(std::string("disk full"));
    return {};
  }
  // Looks answered "not yet" before the lacking libraries open.
  std::atomic<int> closed_looks{0};
  bool lacking_libraries_open() override {
    calls.push_back("look");
    if (closed_looks.load() > 0) {
      --closed_looks;
      return false;
    }
    // Once the libraries open, the next rebuild must no longer report them as missing, or the
    // index would stay incomplete.
    rebuild_missing.clear();
    return true;
  }

 private:
  struct Pending final : PendingIndex {
    explicit Pending(FakeIndex& o) : owner(o) {}
    Result<void, std::string> swap_in() override {
      owner.calls.push_back("swap");
      if (!owner.swap_ok) return unexpected(std::string("swap refused"));
      return {};
    }
    FakeIndex& owner;
  };
};

}  // namespace orvane::startup::testing

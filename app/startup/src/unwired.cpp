// Stand-ins for the data store and the search index.
#include "startup/unwired.h"

namespace orvane::startup {
namespace {

// Answers as a catalogue that was just created and lists no library. Reporting itself as fresh
// matters to the orphan clean-up, which leaves library folders where they are when the catalogue
// is new or empty; otherwise folders from earlier use would look unregistered.
class UnwiredCatalogue final : public StartupCatalogue {
 public:
  bool created_fresh() const override { return true; }
  Result<std::uint64_t, std::string> library_count() override { return 0; }
  Result<bool, std::string> library_uuid_registered(std::string_view) override { return false; }
  Result<std::vector<std::string>, std::string> library_uuids() override {
    return std::vector<std::string>{};
  }
  Result<std::vector<std::uint32_t>, std::string> watched_library_ids() override {
    return std::vector<std::uint32_t>{};
  }
  Result<std::vector<std::string>, std::string> library_roots() override {
    return std::vector<std::string>{};
  }
  std::optional<std::string> app_config(std::string_view) override { return std::nullopt; }
  std::pair<std::uint32_t, std::uint32_t> ucs_rewrite_counts() const override { return {0, 0}; }
  void make_root_resolver_present() override {}
  Result<std::uint64_t, std::string> remove_orphan_embeddings() override { return 0; }
  Result<void, std::string> shrink_analysis_db() override { return {}; }
  void register_state(shell::StateRegistry&) override {}
};

class UnwiredDatabase final : public DatabaseService {
 public:
  Result<std::shared_ptr<StartupCatalogue>, DbOpenError> open(const fs::path& db_dir) override {
    std::error_code ec;
    // An existing folder is not an error here, so opening the same place again works. A real
    // failure is returned with the system's message instead of thrown, because the error code
    // overload is used.
    fs::create_directories(db_dir / "libs", ec);
    if (ec) return unexpected(DbOpenError{DbOpenError::Kind::Other, "", 0, 0, "io error: " + ec.message()});
    return std::shared_ptr<StartupCatalogue>(std::make_shared<UnwiredCatalogue>());
  }
};

// Both ways to obtain an index fail. The start-up therefore tries compose, falls back to the
// rebuild, and goes on with an empty, incomplete index; it still announces that the index is
// ready.
class UnwiredIndex final : public IndexService {
 public:
  void register_state(shell::StateRegistry&, const fs::path&) override {}
  Result<std::unique_ptr<PendingIndex>, std::string> compose(const fs::path&) override {
    return unexpected(std::string("the search index is not part of this build yet"));
  }
  Result<RebuildOutcome, std::string> rebuild_and_swap() override {
    return unexpected(std::string("the search index is not part of this build yet"));
  }
  // Succeeds without writing, as there is no index to store, so a caller that saves sees no error.
  Result<void, std::string> save_all(const fs::path&) override { return {}; }
  // False means "not yet", so a caller waiting for libraries to open is not sent into another
  // rebuild.
  bool lacking_libraries_open() override { return false; }
};

}  // namespace

std::shared_ptr<DatabaseService> make_unwired_database() { return std::make_shared<UnwiredDatabase>(); }
std::shared_ptr<IndexService> make_unwired_index() { return std::make_shared<UnwiredIndex>(); }

}  // namespace orvane::startup

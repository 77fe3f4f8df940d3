#pragma once
// The scratch store: scratch.db and the folder files/<id in base 36>/ that
// holds each item's copy. One per process. Two locks: `mutation` serialises
// adds, removals, clearing and the backfill's writes and is always taken
// before the connection lock; the connection lock covers one statement or
// transaction and is never held during file work.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"
#include "domain_scratch/scratch_schema.h"

namespace orvane::domain::scratch {

namespace fs = std::filesystem;
using infra::database::Connection;
using infra::database::DbError;

inline constexpr std::string_view kLog = "orvane::scratch";
inline constexpr std::string_view kUnavailableText = "スクラッチが利用できません (データフォルダを開けませんでした)";

class ScratchStore {
 public:
  ScratchStore(fs::path root, Connection conn) : root_(std::move(root)), conn_(std::move(conn)) {}

  const fs::path& root() const { return root_; }
  fs::path files_dir() const { return root_ / "files"; }

  // Runs `f(Connection&)` under the connection lock.
  template <typename F>
  auto with_conn(F&& f) {
    std::lock_guard lock(conn_mutex_);
    return f(conn_);
  }
  // Closes the connection at exit: the process ends without destructors, and a
  // connection left open keeps scratch.db-wal. Later calls answer with errors.
  void close() {
    std::lock_guard lock(conn_mutex_);
    conn_.close();
  }
  std::mutex& mutation_lock() { return mutation_; }
  std::uint64_t removal_generation() const { return removal_generation_.load(); }
  void bump_removal_generation() { removal_generation_.fetch_add(1); }

 private:
  fs::path root_;
  std::mutex mutation_;
  std::mutex conn_mutex_;
  Connection conn_;
  std::atomic<std::uint64_t> removal_generation_{0};
};

// Opens <scratch>/scratch.db (creating `scratch` and `scratch/files`), applies
// the pragmas and brings the schema to version 2. Errors: "io error: {}",
// Sqlite, SchemaTooNew (db "scratch", supported 2).
[[nodiscard]] Result<std::shared_ptr<ScratchStore>, DbError> open_scratch_store(const fs::path& scratch_dir);

struct ScratchItem {
  std::uint32_t id = 0;
  std::string file_name;
  std::optional<std::string> source_path, source_key;
  std::optional<std::int64_t> source_mtime, source_size;
  std::optional<std::string> source_app;
  std::int64_t added_at = 0;
  std::int64_t sort_order = 0;
  std::uint64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::optional<std::string> format_type;
  std::optional<std::uint32_t> sample_rate, bit_depth;
  bool is_float = false;
  std::optional<std::uint32_t> channels, bit_rate;
  std::optional<std::int64_t> duration_ms, analyzed_at, loop_start_sample, loop_end_sample;
};

// In list order: sort_order, then id.
[[nodiscard]] Result<std::vector<ScratchItem>, DbError> list_scratch_items(ScratchStore& store);
// The text metadata of these items: (item id, key, value) rows of the keys
// title, artist, description, genre and ucs.
[[nodiscard]] Result<std::vector<std::tuple<std::uint32_t, std::string, std::string>>, DbError> scratch_item_metadata(
    ScratchStore& store, const std::vector<std::uint32_t>& ids);

// The items in list order with their text metadata by item id (an item without
// any has no entry), as the command line and the DAW show them. With no store,
// none of either. Errors: "internal", "internal error: " and the database error.
struct ScratchItemsWithMetadata {
  std::vector<ScratchItem> items;
  std::unordered_map<std::uint32_t, std::map<std::string, std::string>> metadata;
};
[[nodiscard]] Result<ScratchItemsWithMetadata, infra::database::CmdError> load_scratch_items_with_metadata(
    ScratchStore* store);

// The item with this id, or none.
[[nodiscard]] Result<std::optional<ScratchItem>, DbError> find_scratch_item(ScratchStore& store, std::uint32_t id);
[[nodiscard]] Result<std::uint32_t, DbError> count_scratch_items(ScratchStore& store);
[[nodiscard]] Result<std::uint32_t, DbError> count_failed_scratch_items(ScratchStore& store);
[[nodiscard]] Result<bool, DbError> scratch_item_exists(ScratchStore& store, std::uint32_t id);
// "ready", "failed", "pending" or "gone".
[[nodiscard]] Result<std::string, DbError> scratch_analysis_state(ScratchStore& store, std::uint32_t id);

// <scratch>/files/<id in lower-case base 36>.
fs::path scratch_item_dir(const fs::path& scratch_dir, std::uint32_t id);
// The copy's path, or none for a name that could leave the item folder.
std::optional<fs::path> scratch_copy_path(const fs::path& scratch_dir, std::uint32_t id, std::string_view file_name);
// NFC when not already; no case folding (names are case-sensitive here).
std::string nfc_path_key(std::string_view path_text);
// The first root under which <scratch>/files lies, as passed in.
std::optional<std::string> library_root_holding_scratch(const fs::path& scratch_dir,
                                                        const std::vector<std::string>& roots);
bool is_float_format(const std::optional<std::string>& encoding);

std::int64_t unix_now();

}  // namespace orvane::domain::scratch

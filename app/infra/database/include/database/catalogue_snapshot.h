#pragma once
// The catalogue side of the search index: which rows of core.db and of each
// library are read, in which order, how each value is narrowed, and into
// which part of the index builder each record goes. The index parts
// themselves belong to the search index, which implements CatalogueSink and
// LibraryIndexBuilder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

// The fifteen column-store values of one file, in column order.
struct SnapshotColumns {
  std::int64_t file_id = 0;
  std::uint32_t library_id = 0;
  std::uint32_t folder_number = 0;  // 0 here; the save fills it in
  std::uint8_t format_code = 255;
  std::uint32_t duration_ms = 0;
  std::uint8_t channels = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t float_flag = 0;
  std::uint32_t bit_rate = 0;
  std::uint32_t sample_rate = 0;
  std::uint8_t loop_flag = 0;
  std::uint64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::int64_t scanned_at = 0;
  std::uint8_t rating = 0;
};

// The six texts of one file (absent metadata as empty text).
struct SnapshotTexts {
  std::string file_name, title, artist, description, genre, ucs;
};

// Receives one library's catalogue; implemented by the search index's parts
// (column store, trigram index, text cache, folder list, tag index).
class CatalogueSink {
 public:
  virtual ~CatalogueSink() = default;
  // Rows held so far: the row number the next file gets.
  virtual std::uint32_t row_count() const = 0;
  // Appends one row to the column store (the row count rises by one).
  virtual void append_columns(const SnapshotColumns& columns) = 0;
  // Gives the texts of `row` to the trigram index and then the text cache.
  virtual void add_texts(std::uint32_t row, const SnapshotTexts& texts) = 0;
  virtual void add_folder_entry(std::uint32_t row, std::uint32_t library_id,
                                std::string relative_path) = 0;
  // Links exactly these tags to the row (only rows that have tags are called).
  virtual void set_row_tags(std::uint32_t row, std::vector<std::uint32_t> tag_ids) = 0;
};

// Numbers the library's files in ascending id from the sink's row count and
// hands each file's columns, texts, folder entry and tags to `sink`. `conn` is
// a library connection the caller has locked. On failure the sink keeps what
// was appended before. Errors: Sqlite.
[[nodiscard]] Result<void, DbError> load_library_rows(Connection& conn, std::uint32_t library_id,
                                                      CatalogueSink& sink);

// The audio format code of a lower-case extension (wav 0, aif/aiff 1, mp3 2,
// flac 3, aac 4, ogg 5, m4a 6, else 255).
std::uint8_t format_code_from_ext(std::string_view extension);
// True when the trimmed, ASCII-lower-cased encoding is "ieee_float" or "float".
bool is_float_encoding(const std::optional<std::string>& encoding);

// A search index builder for one library: loads like a sink, then builds its
// scope, folder numbers, sorted lists and folder names and writes its seven
// files into a folder. Returns the I/O error's text on failure.
class LibraryIndexBuilder : public CatalogueSink {
 public:
  virtual Result<void, std::string> save(const std::filesystem::path& index_dir,
                                         std::uint32_t library_id,
                                         const std::string& display_path) = 0;
};
// Makes an empty builder that starts from the tag definitions the caller holds.
using LibraryIndexBuilderFactory = std::function<std::unique_ptr<LibraryIndexBuilder>()>;

// Loads one library (db::with_library) into a new builder and saves its files
// into `index_dir` (created with its parents). Returns the number of rows.
// Errors: those of the library connection (LibraryMissing, ...), Sqlite, and
// Other "per-library 索引保存に失敗 ({uuid}): {io error}".
[[nodiscard]] Result<std::uint32_t, DbError> save_library_index_files(
    Db& db, std::uint32_t library_id, const std::string& uuid,
    const std::filesystem::path& index_dir, const LibraryIndexBuilderFactory& factory,
    const std::string& display_path);

// One library as the savers and the mutation worker list it.
struct IndexLibraryRow {
  std::uint32_t id = 0;           // 0 when the stored id is outside 1..4294967295
  std::string uuid;
  std::uint8_t folder_index_state = 0;  // "ready" 1, "error" 2, anything else 0
  std::string path;
};

struct RebuildLibraryRow {
  std::string uuid;
  std::string path;  // display path, or root path when the display path is NULL or empty
  std::uint32_t id = 0;
  std::string display_name;
};

[[nodiscard]] Result<std::vector<RebuildLibraryRow>, DbError> load_libraries_for_rebuild(Db& db);
// `plain_root` true reads root_path (the mutation worker), false the display path.
[[nodiscard]] Result<std::vector<IndexLibraryRow>, DbError> load_index_libraries(Db& db,
                                                                                 bool plain_root);

// The work shared by the threads of one parallel save.
struct ParallelSave {
  const std::vector<IndexLibraryRow>* libraries = nullptr;
  std::atomic<std::size_t>* next_index = nullptr;
  std::atomic<bool>* stop = nullptr;
  Db* db = nullptr;
  std::filesystem::path index_root;  // holds one folder per library uuid
  LibraryIndexBuilderFactory factory;
};

// The body of one saving thread: takes libraries from the shared counter until
// the list ends or a save failed (which sets the stop flag). Returns its own
// (list index, result) pairs, failures included. A uuid that is not 32
// lower-case hex characters is never joined into a path: it fails that entry.
std::vector<std::pair<std::size_t, Result<std::uint32_t, DbError>>> save_libraries_worker(
    const ParallelSave& work);

// Loads a library into parts that a whole rebuild already holds.
[[nodiscard]] Result<void, DbError> load_library_rows_for_rebuild(Db& db, const std::string& uuid,
                                                                  std::uint32_t library_id,
                                                                  CatalogueSink& sink);

// What the start-up index load reads per library.
struct FileRatingRow {
  std::string relative_path;
  std::int64_t id = 0;
  std::uint8_t rating = 0;
};
[[nodiscard]] Result<std::vector<FileRatingRow>, DbError> load_file_ratings(Connection& conn);
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, std::int64_t>>, DbError>
load_file_tag_pairs(Connection& conn);

// Locks one of the index's internal locks for a whole rebuild.
// Errors: Other "internal lock poisoned during rebuild_all".
template <typename T>
Result<typename PoisonableMutex<T>::Guard, DbError> lock_for_rebuild_all(PoisonableMutex<T>& lock) {
  auto guard = lock.lock();
  if (!guard) return unexpected(DbError::other("internal lock poisoned during rebuild_all"));
  return std::move(*guard);
}

DbError global_meta_read_error(const std::string& io_text);
DbError global_meta_save_error(const std::string& io_text);

}  // namespace orvane::infra::database

// The migration sets of a library's meta.db (8 steps, step 7 rewrites stored
// paths to NFC) and waveform.db (1 step).
#include <unordered_set>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/migrations.h"
#include "db_state.h"
#include "text.h"

namespace orvane::infra::database {

namespace {

// Defines the step lists for a library's two databases, one for files and scan state, one for
// waveforms. Most steps are plain SQL; the one that rewrites paths needs Unicode normalization, so
// it is a function that loads the rows, works out the new spellings and writes back only what
// changed. A database error ends it at once and is returned.
constexpr std::string_view kMeta1 = R"sql(
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  relative_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  extension TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  format_type TEXT,
  sample_rate INTEGER,
  bit_depth INTEGER,
  channels INTEGER,
  bit_rate INTEGER,
  encoding TEXT,
  duration_ms INTEGER,
  total_samples INTEGER,
  data_offset INTEGER,
  loop_start_sample INTEGER,
  loop_end_sample INTEGER,
  channel_mask INTEGER,
  modified_at INTEGER NOT NULL,
  scanned_at INTEGER NOT NULL,
  analyzed_at INTEGER,
  UNIQUE (relative_path)
);
CREATE INDEX idx_files_file_name ON files(file_name COLLATE NOCASE);
CREATE TABLE file_metadata (
  file_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (file_id, key)
);
CREATE INDEX idx_file_metadata_file_id ON file_metadata(file_id);
CREATE INDEX idx_file_metadata_key ON file_metadata(key);
CREATE TABLE file_tags (
  file_id INTEGER NOT NULL,
  tag_id INTEGER NOT NULL,
  PRIMARY KEY (file_id, tag_id)
);
CREATE INDEX idx_file_tags_tag ON file_tags(tag_id);
)sql";

// Existing files start at 0, and a rating outside 0 to 5 is refused.
constexpr std::string_view kMeta2 = R"sql(
ALTER TABLE files ADD COLUMN rating INTEGER NOT NULL DEFAULT 0 CHECK(rating BETWEEN 0 AND 5);
)sql";

constexpr std::string_view kMeta3 = R"sql(
CREATE TABLE dir_colors (
  path TEXT PRIMARY KEY,
  color TEXT NOT NULL
);
)sql";

constexpr std::string_view kMeta4 = R"sql(
CREATE TABLE scan_meta (
  key TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
)sql";

constexpr std::string_view kMeta5 = R"sql(
ALTER TABLE files ADD COLUMN chunk_hash INTEGER;
)sql";

constexpr std::string_view kMeta6 = R"sql(
CREATE TABLE dir_frns (
  path TEXT PRIMARY KEY,
  frn INTEGER NOT NULL
);
CREATE INDEX idx_dir_frns_frn ON dir_frns(frn);
CREATE TABLE usn_state (
  key TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
)sql";

// CHECK (id = 1) allows one row only, so a new position replaces the old one.
constexpr std::string_view kMeta8 = R"sql(
CREATE TABLE fsevents_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  device_uuid TEXT NOT NULL,
  last_applied_event_id INTEGER NOT NULL,
  saved_at INTEGER NOT NULL
);
)sql";

// One waveform per file: a newer extractor_ver replaces the row instead of standing beside it.
// spectrum may be NULL.
constexpr std::string_view kWaveform1 = R"sql(
CREATE TABLE waveforms (
  file_id INTEGER PRIMARY KEY,
  peaks BLOB NOT NULL,
  spectrum BLOB,
  generated_at INTEGER NOT NULL,
  extractor_ver INTEGER NOT NULL DEFAULT 1
);
)sql";


// ASCII text is already in NFC, so the cheap test spares most plain names the full check.
bool is_normalized(std::string_view text) { return is_ascii(text) || is_nfc(text); }

std::string normalized(const std::string& text) {
  return is_normalized(text) ? text : to_nfc(text);
}

}  // namespace

Result<void, DbError> normalize_library_paths_to_nfc(Connection& conn) {
  struct Row {
    std::int64_t id;
    std::string path;
    std::string name;
  };
  // The rows are read to the end and the statement is closed before any update, so the query never
  // walks a table that is being changed.
  std::vector<Row> rows;
  {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT id, relative_path, file_name FROM files"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto path, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(auto name, stmt.get_text(2));
      rows.push_back({id, std::move(path), std::move(name)});
    }
  }
  std::unordered_set<std::string> paths;
  paths.reserve(rows.size());
  for (const auto& row : rows) paths.insert(row.path);

  for (const auto& row : rows) {
    if (is_normalized(row.path) && is_normalized(row.name)) continue;
    std::string new_path = normalized(row.path);
    std::string new_name = normalized(row.name);
    if (new_path != row.path) {
      // relative_path is unique, so an update to a taken path would fail the whole step. If
      // "é.wav" is stored both composed and decomposed, the decomposed row is logged and keeps its
      // old path and name.
      if (paths.count(new_path)) {
        logging::warn(kLog, "lib_meta v7: NFC 化で既存行と衝突するため据え置く: {}", row.path);
        continue;
      }
      // Kept in step with the table, so when two unnormalized spellings lead to the same path, the
      // first takes it and the second is left alone.
      paths.erase(row.path);
      paths.insert(new_path);
    }
    ORVANE_TRY_ASSIGN(auto update, conn.prepare_cached(
                                   "UPDATE files SET relative_path = ?1, file_name = ?2 WHERE id = ?3"));
    ORVANE_TRY(update.bind(1, new_path));
    ORVANE_TRY(update.bind(2, new_name));
    ORVANE_TRY(update.bind(3, row.id));
    ORVANE_TRY(update.execute());
  }
  return {};
}

// The path rewrite is the seventh entry, hence no kMeta7; kMeta8 must stay behind it.
const MigrationSet& library_meta_migrations() {
  static const MigrationSet set{
      "lib_meta",
      {{kMeta1, {}},
       {kMeta2, {}},
       {kMeta3, {}},
       {kMeta4, {}},
       {kMeta5, {}},
       {kMeta6, {}},
       {"", [](Connection& conn, SmartUcsMigrationReport&) {
          return normalize_library_paths_to_nfc(conn);
        }},
       {kMeta8, {}}}};
  return set;
}

const MigrationSet& library_waveform_migrations() {
  static const MigrationSet set{"lib_waveform", {{kWaveform1, {}}}};
  return set;
}

}  // namespace orvane::infra::database

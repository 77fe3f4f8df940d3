/*
 * Holds the SQL that builds the scratch database, as an ordered list of steps in which step N
 * takes the schema from version N-1 to N. The migration code reads the list through one accessor
 * and runs the steps a database still lacks. Position in the list is the version number, so new
 * steps go at the end.
 */
#include "domain_scratch/scratch_schema.h"

namespace orvane::domain::scratch {
namespace {

// AUTOINCREMENT keeps the id of a deleted item from being handed out again, which matters because
// the id also names the item's folder. The unique index skips NULL keys, so many rows may have no
// source_key.
constexpr const char* kSchemaV1 = R"SQL(
CREATE TABLE items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_name TEXT NOT NULL,
  source_path TEXT,
  source_key TEXT,
  source_mtime INTEGER,
  source_size INTEGER,
  source_app TEXT,
  added_at INTEGER NOT NULL,
  sort_order INTEGER NOT NULL,
  size_bytes INTEGER NOT NULL,
  modified_at INTEGER NOT NULL,
  format_type TEXT,
  sample_rate INTEGER,
  bit_depth INTEGER,
  is_float INTEGER NOT NULL DEFAULT 0,
  channels INTEGER,
  bit_rate INTEGER,
  duration_ms INTEGER,
  analyzed_at INTEGER,
  analyze_failed_at INTEGER
);
CREATE UNIQUE INDEX idx_items_source_key ON items(source_key) WHERE source_key IS NOT NULL;
CREATE INDEX idx_items_sort_order ON items(sort_order);
CREATE TABLE item_metadata (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (item_id, key)
);
CREATE INDEX idx_item_metadata_item_id ON item_metadata(item_id);
CREATE TABLE waveforms (
  item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,
  peaks BLOB,
  spectrum BLOB
);
CREATE TABLE audio_features (
  item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  extractor_name TEXT NOT NULL,
  extractor_version INTEGER NOT NULL,
  value BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, extractor_name, extractor_version)
);
)SQL";

constexpr const char* kSchemaV2 = R"SQL(
ALTER TABLE items ADD COLUMN loop_start_sample INTEGER;
ALTER TABLE items ADD COLUMN loop_end_sample INTEGER;
ALTER TABLE items ADD COLUMN loop_checked_at INTEGER;
)SQL";

}  // namespace

// The array is static, so the returned span stays valid after the call.
std::span<const char* const> scratch_schema_steps() {
  static constexpr const char* kSteps[] = {kSchemaV1, kSchemaV2};
  // Adding a step without raising the supported version stops the build.
  static_assert(std::size(kSteps) == kScratchSchemaSupported);
  return kSteps;
}

}  // namespace orvane::domain::scratch

// The migration sets of core.db (24 steps), analysis.db and undo.db.
#include <string>

#include "database/migrations.h"
#include "earlier_switch_offs.h"
#include "database/smart_ucs_migration.h"
#include "database/ucs_catalog.h"

namespace orvane::infra::database {

namespace {

// Defines the schema of three SQLite databases as ordered lists of steps. A step is either an SQL
// batch or a function, used where the file must be looked at first, batches must run in a set
// order or a report must be passed on; these functions return the first error they meet. Later
// steps of core.db rename, copy and drop tables made by earlier ones, so the order is fixed, and a
// column added before a rebuild must be named in that rebuild or its values are lost. The
// accessors at the end hand out the finished sets.
constexpr std::string_view kCore1 = R"sql(
CREATE TABLE libraries (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  root_path TEXT,
  source_state TEXT NOT NULL DEFAULT 'attached' CHECK (source_state IN ('attached', 'missing')),
  created_at INTEGER NOT NULL,
  schema_version INTEGER NOT NULL DEFAULT 1,
  last_integrity_check INTEGER,
  last_audit INTEGER,
  folder_index_state TEXT NOT NULL DEFAULT 'off' CHECK (folder_index_state IN ('off', 'ready', 'error'))
);
CREATE INDEX idx_libraries_uuid ON libraries(uuid);
CREATE TABLE tags (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id INTEGER REFERENCES tags(id) ON DELETE CASCADE,
  color TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (parent_id, name)
);
CREATE INDEX idx_tags_parent ON tags(parent_id);
CREATE UNIQUE INDEX idx_tags_root_unique ON tags(name) WHERE parent_id IS NULL;
CREATE TABLE app_config (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE commit_marker (
  op_id TEXT PRIMARY KEY,
  op_type TEXT NOT NULL CHECK (op_type IN ('scan', 'import', 'delete_library')),
  libs_affected TEXT NOT NULL,
  stage TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  completed_at INTEGER,
  last_progress INTEGER,
  CHECK (
    (op_type = 'scan' AND stage IN ('started', 'lib_meta_done', 'lib_wf_done', 'analysis_done',
                                    'completed', 'verification_failed'))
    OR (op_type = 'import' AND stage IN ('started', 'staged', 'renamed', 'tags_merged',
                                         'core_registered', 'completed', 'verification_failed'))
    OR (op_type = 'delete_library' AND stage IN ('started', 'completed', 'verification_failed'))
  )
);
CREATE TABLE operation_journal (
  op_id TEXT PRIMARY KEY REFERENCES commit_marker(op_id) ON DELETE CASCADE,
  payload BLOB NOT NULL,
  payload_format INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
)sql";

// Existing libraries get NULL and stay out of the partial index. The index is not unique, so
// several libraries may carry the same original_uuid.
constexpr std::string_view kCore2 = R"sql(
ALTER TABLE libraries ADD COLUMN original_uuid TEXT;
CREATE INDEX idx_libraries_original_uuid ON libraries(original_uuid) WHERE original_uuid IS NOT NULL;
)sql";

// The primary key lets a file stand in check_entries once per library, while history_entries has
// its own id, so a file played at 100 and again at 200 leaves two rows. file_id has no foreign key
// because the files table lives in a library's meta.db, and SQLite cannot reference across
// database files.
constexpr std::string_view kCore3 = R"sql(
CREATE TABLE check_entries (
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (library_id, file_id)
);
CREATE INDEX idx_check_added ON check_entries(added_at);
CREATE TABLE history_entries (
  id INTEGER PRIMARY KEY,
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL,
  played_at INTEGER NOT NULL
);
CREATE INDEX idx_history_lib_file ON history_entries(library_id, file_id);
)sql";

// ON DELETE RESTRICT refuses to delete a folder that still holds a folder or a library, so its
// contents must be moved or removed first. Existing libraries start with a NULL parent and
// sort_order 0.
constexpr std::string_view kCore4 = R"sql(
CREATE TABLE organizing_folders (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  parent_folder_id INTEGER REFERENCES organizing_folders(id) ON DELETE RESTRICT,
  color TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_organizing_folders_parent ON organizing_folders(parent_folder_id);
ALTER TABLE libraries ADD COLUMN parent_folder_id INTEGER REFERENCES organizing_folders(id) ON DELETE RESTRICT;
ALTER TABLE libraries ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_libraries_parent_folder ON libraries(parent_folder_id);
)sql";

constexpr std::string_view kCore5 = R"sql(
ALTER TABLE libraries ADD COLUMN color TEXT;
)sql";

// Existing tags all start at 0, so sort_order alone does not tell them apart until new values are
// written. The index leads with parent_id, which lets the children of one tag be read in order.
constexpr std::string_view kCore6 = R"sql(
ALTER TABLE tags ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_tags_sort ON tags(parent_id, sort_order);
)sql";

// The CHECKs tie the columns of a list to its kind. A smart list needs a query and a pin or
// collection must have none; only collections and smart lists may sit in a folder; only pins may
// be archived; sort key and direction are set together or not at all, and never for a system list.
// The uuids 'check' and 'history' are kept for system lists and uuid is unique, so at most two
// system rows can exist. list_items.library_id has no foreign key: deleting a library does not
// remove its items here.
constexpr std::string_view kCore7 = R"sql(
CREATE TABLE list_folders (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  parent_folder_id INTEGER REFERENCES list_folders(id) ON DELETE RESTRICT,
  color TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_list_folders_parent ON list_folders(parent_folder_id);
CREATE TABLE lists (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  color TEXT,
  parent_folder_id INTEGER REFERENCES list_folders(id) ON DELETE RESTRICT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  sort_key TEXT,
  sort_direction TEXT,
  query TEXT,
  archived_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  CHECK (kind IN ('pin', 'collection', 'smart', 'system')),
  CHECK ((kind = 'smart' AND query IS NOT NULL)
         OR (kind IN ('pin', 'collection') AND query IS NULL)
         OR kind = 'system'),
  CHECK (kind NOT IN ('pin', 'system') OR parent_folder_id IS NULL),
  CHECK (kind = 'pin' OR archived_at IS NULL),
  CHECK ((sort_key IS NULL AND sort_direction IS NULL)
         OR (sort_key IS NOT NULL AND sort_direction IS NOT NULL)),
  CHECK (kind <> 'system' OR sort_key IS NULL),
  CHECK ((kind = 'system' AND uuid IN ('check', 'history'))
         OR (kind <> 'system' AND uuid NOT IN ('check', 'history')))
);
CREATE INDEX idx_lists_parent_folder ON lists(parent_folder_id);
CREATE TABLE list_items (
  list_id INTEGER NOT NULL REFERENCES lists(id) ON DELETE CASCADE,
  library_id INTEGER NOT NULL,
  file_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (list_id, library_id, file_id)
);
CREATE INDEX idx_list_items_list_id ON list_items(list_id);
)sql";

// The default satisfies the CHECK, so existing lists come out unlocked. The rebuild in kCore21
// repeats both the column and its CHECK.
constexpr std::string_view kCore8 = R"sql(
ALTER TABLE lists ADD COLUMN locked INTEGER NOT NULL DEFAULT 0 CHECK (locked IN (0, 1));
)sql";

// Not a unique index: two libraries with the same content may share a fingerprint. Rows without
// one are left out of it.
constexpr std::string_view kCore9 = R"sql(
ALTER TABLE libraries ADD COLUMN content_fingerprint TEXT;
CREATE INDEX idx_libraries_content_fingerprint ON libraries(content_fingerprint) WHERE content_fingerprint IS NOT NULL;
)sql";

// SQLite cannot add a UNIQUE column with ALTER TABLE, nor a NOT NULL one without a non-null
// default, so the column comes in nullable, is filled, and gets its uniqueness from a separate
// index. randomblob(16) is evaluated for each row and gives 32 lower-case hex digits without
// hyphens.
constexpr std::string_view kCore10 = R"sql(
ALTER TABLE list_folders ADD COLUMN uuid TEXT;
UPDATE list_folders SET uuid = lower(hex(randomblob(16))) WHERE uuid IS NULL;
CREATE UNIQUE INDEX idx_list_folders_uuid ON list_folders(uuid);
)sql";

// Also what repair_tags_uuid runs.
constexpr std::string_view kCore11 = R"sql(
ALTER TABLE tags ADD COLUMN uuid TEXT;
UPDATE tags SET uuid = lower(hex(randomblob(16))) WHERE uuid IS NULL;
CREATE UNIQUE INDEX idx_tags_uuid ON tags(uuid);
)sql";

constexpr std::string_view kCore12 = R"sql(
ALTER TABLE libraries ADD COLUMN watch_enabled INTEGER NOT NULL DEFAULT 0;
)sql";

// Only folders that exist now are given a uuid. The column has no default and accepts NULL, and a
// unique index lets NULLs repeat, so an insert that leaves the uuid out is not refused; code that
// adds folders has to supply it.
constexpr std::string_view kCore13 = R"sql(
ALTER TABLE organizing_folders ADD COLUMN uuid TEXT;
UPDATE organizing_folders SET uuid = lower(hex(randomblob(16))) WHERE uuid IS NULL;
CREATE UNIQUE INDEX idx_organizing_folders_uuid ON organizing_folders(uuid);
)sql";

// A one-time copy: nothing in the schema keeps the two columns together, so a later change of
// root_path leaves display_path as it was unless the writer sets both. A NULL root_path gives a
// NULL display_path.
constexpr std::string_view kCore14 = R"sql(
ALTER TABLE libraries ADD COLUMN display_path TEXT;
UPDATE libraries SET display_path = root_path;
)sql";

// Moves a setting to a new key. The insert must come before the delete, or the value would be
// gone. OR IGNORE lets a value already under the new key win: old '1' with no new key gives '1',
// but old '1' beside new '0' leaves '0'. The old key goes either way, and without an old key
// nothing changes.
constexpr std::string_view kCore16 = R"sql(
INSERT OR IGNORE INTO app_config (key, value)
  SELECT 'mcp_tree_disclosure_enabled', value FROM app_config WHERE key = 'mcp_collection_ops_enabled';
DELETE FROM app_config WHERE key = 'mcp_collection_ops_enabled';
)sql";

// name_key is unique but may be NULL, so equal non-null keys are refused while any number of sets
// may have none. Deleting a set or a library removes only the membership rows, not the other side.
// The primary key starts with set_id, hence the extra index for finding the sets of one library.
constexpr std::string_view kCore17 = R"sql(
CREATE TABLE library_sets (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  name_key TEXT UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE library_set_members (
  set_id INTEGER NOT NULL REFERENCES library_sets(id) ON DELETE CASCADE,
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  PRIMARY KEY (set_id, library_id)
);
CREATE INDEX idx_library_set_members_library ON library_set_members(library_id);
)sql";

// Both tables go by the library's uuid without a foreign key, so deleting a row from libraries
// does not clear them; whoever removes a library has to do that. WITHOUT ROWID stores the rows in
// primary key order, which keeps the files of one library next to each other.
constexpr std::string_view kCore18 = R"sql(
CREATE TABLE library_full_scan (
  library_uuid TEXT PRIMARY KEY,
  full_gen INTEGER NOT NULL DEFAULT 0,
  full_gen_hwm INTEGER NOT NULL DEFAULT 0,
  prev_gen INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 0,
  seg_pending INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE file_scan_gens (
  library_uuid TEXT NOT NULL,
  file_id INTEGER NOT NULL,
  meta_gen INTEGER NOT NULL DEFAULT 0,
  wf_gen INTEGER NOT NULL DEFAULT 0,
  emb_gen INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (library_uuid, file_id)
) WITHOUT ROWID;
)sql";

// NULL for existing libraries until something writes it, so readers must allow for a missing
// value.
constexpr std::string_view kCore19 = R"sql(
ALTER TABLE libraries ADD COLUMN root_fs_id TEXT;
)sql";

// Tag ids are never given twice: a deleted tag's id could otherwise come back
// for a new tag and make old links, smart rules and journal entries point at
// it. The old table is renamed away first so that dropping it cascades only
// into itself.
constexpr std::string_view kCore20 = R"sql(
ALTER TABLE tags RENAME TO tags_before_autoincrement;
CREATE TABLE tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  parent_id INTEGER REFERENCES tags(id) ON DELETE CASCADE,
  color TEXT,
  created_at INTEGER NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  uuid TEXT,
  UNIQUE (parent_id, name)
);
INSERT INTO tags (id, name, parent_id, color, created_at, sort_order, uuid)
  SELECT id, name, parent_id, color, created_at, sort_order, uuid FROM tags_before_autoincrement;
DROP TABLE tags_before_autoincrement;
CREATE INDEX idx_tags_parent ON tags(parent_id);
CREATE UNIQUE INDEX idx_tags_root_unique ON tags(name) WHERE parent_id IS NULL;
CREATE INDEX idx_tags_sort ON tags(parent_id, sort_order);
CREATE UNIQUE INDEX idx_tags_uuid ON tags(uuid);
)sql";

// Collection ids are never given twice either: a reference by id (an
// assistant's, a script's, a tab's) to a deleted collection could otherwise
// reach the next one made. The members' table is rebuilt with it, both
// renamed away first, so that dropping the old tables cascades into neither.
constexpr std::string_view kCore21 = R"sql(
ALTER TABLE list_items RENAME TO list_items_before_autoincrement;
ALTER TABLE lists RENAME TO lists_before_autoincrement;
CREATE TABLE lists (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  color TEXT,
  parent_folder_id INTEGER REFERENCES list_folders(id) ON DELETE RESTRICT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  sort_key TEXT,
  sort_direction TEXT,
  query TEXT,
  archived_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  locked INTEGER NOT NULL DEFAULT 0 CHECK (locked IN (0, 1)),
  CHECK (kind IN ('pin', 'collection', 'smart', 'system')),
  CHECK ((kind = 'smart' AND query IS NOT NULL)
         OR (kind IN ('pin', 'collection') AND query IS NULL)
         OR kind = 'system'),
  CHECK (kind NOT IN ('pin', 'system') OR parent_folder_id IS NULL),
  CHECK (kind = 'pin' OR archived_at IS NULL),
  CHECK ((sort_key IS NULL AND sort_direction IS NULL)
         OR (sort_key IS NOT NULL AND sort_direction IS NOT NULL)),
  CHECK (kind <> 'system' OR sort_key IS NULL),
  CHECK ((kind = 'system' AND uuid IN ('check', 'history'))
         OR (kind <> 'system' AND uuid NOT IN ('check', 'history')))
);
INSERT INTO lists (id, uuid, kind, name, color, parent_folder_id, sort_order, sort_key, sort_direction, query,
                   archived_at, created_at, updated_at, locked)
  SELECT id, uuid, kind, name, color, parent_folder_id, sort_order, sort_key, sort_direction, query,
         archived_at, created_at, updated_at, locked FROM lists_before_autoincrement;
CREATE TABLE list_items (
  list_id INTEGER NOT NULL REFERENCES lists(id) ON DELETE CASCADE,
  library_id INTEGER NOT NULL,
  file_id INTEGER NOT NULL,
  position INTEGER NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (list_id, library_id, file_id)
);
INSERT INTO list_items (list_id, library_id, file_id, position, added_at)
  SELECT list_id, library_id, file_id, position, added_at FROM list_items_before_autoincrement;
DROP TABLE list_items_before_autoincrement;
DROP TABLE lists_before_autoincrement;
CREATE INDEX idx_lists_parent_folder ON lists(parent_folder_id);
CREATE INDEX idx_list_items_list_id ON list_items(list_id);
)sql";

// Collection folder ids are never given twice either, for the same reason as
// collections'. Renaming the folders away points the collections at the old
// table, so the collection tables are rebuilt again by step 21 (keeping their
// own high-water mark, which that rebuild would otherwise lose) before the old
// folders go; their parents are cleared first, as deleting a parent still
// holding a child is refused.
constexpr std::string_view kCore22FoldersRenamed = R"sql(
ALTER TABLE list_folders RENAME TO list_folders_before_autoincrement;
CREATE TABLE list_folders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  parent_folder_id INTEGER REFERENCES list_folders(id) ON DELETE RESTRICT,
  color TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  uuid TEXT
);
INSERT INTO list_folders (id, name, parent_folder_id, color, sort_order, created_at, uuid)
  SELECT id, name, parent_folder_id, color, sort_order, created_at, uuid FROM list_folders_before_autoincrement;
CREATE TEMP TABLE collection_ids_given AS SELECT name, seq FROM sqlite_sequence WHERE name = 'lists';
)sql";

// Restores the high-water mark of collection ids after kCore21 has rebuilt the table. If ids up to
// 9 were given and the highest one left is 6, the rebuild leaves seq at 6 and the next collection
// would be 7; MAX(9, 6) sets it back to 9, so the next is 10. With no collections ever made, both
// COALESCEs give 0. The DELETE comes first because sqlite_sequence has no unique key and a second
// 'lists' row would remain. The indexes come last, since the renamed table holds their names until
// it is dropped.
constexpr std::string_view kCore22OldFoldersDropped = R"sql(
DELETE FROM sqlite_sequence WHERE name = 'lists';
INSERT INTO sqlite_sequence (name, seq)
  SELECT 'lists', MAX(COALESCE((SELECT MAX(seq) FROM temp.collection_ids_given), 0), COALESCE((SELECT MAX(id) FROM lists), 0));
DROP TABLE temp.collection_ids_given;
UPDATE list_folders_before_autoincrement SET parent_folder_id = NULL;
DROP TABLE list_folders_before_autoincrement;
CREATE INDEX idx_list_folders_parent ON list_folders(parent_folder_id);
CREATE UNIQUE INDEX idx_list_folders_uuid ON list_folders(uuid);
)sql";

// The extractor version is part of the primary key, so results of version 1 and version 2 for the
// same file stand side by side, and storing a newer one does not replace the older. Libraries are
// named by uuid because their table is in another database, so no cascade clears these rows when a
// library goes.
constexpr std::string_view kAnalysis1 = R"sql(
CREATE TABLE audio_features (
  library_uuid TEXT NOT NULL,
  file_id INTEGER NOT NULL,
  extractor_name TEXT NOT NULL,
  extractor_version INTEGER NOT NULL,
  value BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (library_uuid, file_id, extractor_name, extractor_version)
);
CREATE INDEX idx_audio_features_extractor ON audio_features(extractor_name, extractor_version);
)sql";

// CHECK (id = 1) on the primary key limits journal to a single row, so its state is updated in
// place. journal_ops holds the operations ordered by seq; undo_payload and redo_payload may be
// NULL, and an operation counts as not committed until its flag is set.
constexpr std::string_view kUndo1 = R"sql(
CREATE TABLE journal (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  state TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE journal_ops (
  seq INTEGER PRIMARY KEY,
  payload TEXT NOT NULL,
  committed INTEGER NOT NULL DEFAULT 0,
  undo_payload TEXT,
  redo_payload TEXT
);
)sql";

// Step 15. The report is the caller's and is written only on success; after an error it keeps what
// it held before. The other function steps take the same parameter to fit the signature and leave
// it alone.
Result<void, DbError> smart_ucs_step(Connection& conn, SmartUcsMigrationReport& report) {
  auto migrated = migrate_smart_ucs_conditions(conn, embedded_ucs_catalog());
  if (!migrated) return unexpected(std::move(migrated).error());
  report = *migrated;
  return {};
}

// A file whose step 11 was an earlier build's watch_enabled column has no
// tags.uuid yet (its repair runs after the set): give it the column first.
Result<bool, DbError> tags_have_uuid(Connection& conn) {
  // Its own scope: a statement left open would lock the table the step drops.
  auto uuid = conn.prepare("SELECT COUNT(*) FROM pragma_table_info('tags') WHERE name = 'uuid'");
  if (!uuid) return unexpected(std::move(uuid).error());
  // Only a failure is tested, not whether a row came: COUNT(*) without GROUP BY gives exactly one
  // row, holding 0 when the column is missing.
  if (auto row = uuid->step(); !row) return unexpected(std::move(row).error());
  auto count = uuid->get_i64(0);
  if (!count) return unexpected(std::move(count).error());
  return *count > 0;
}

// Step 20. Makes sure tags.uuid exists, then rebuilds the table with kCore20, whose SELECT names
// that column and would fail without it.
Result<void, DbError> tags_autoincrement_step(Connection& conn, SmartUcsMigrationReport&) {
  auto has_uuid = tags_have_uuid(conn);
  if (!has_uuid) return unexpected(std::move(has_uuid).error());
  // The Result itself was tested above; the second dereference reads the answer. kCore11 may run
  // only when the column is missing, as adding it twice is an error in SQLite. The index it makes
  // goes away with the old table, and kCore20 creates it again.
  if (!*has_uuid) {
    if (auto added = conn.execute_batch(kCore11); !added) return unexpected(std::move(added).error());
  }
  // Copying explicit ids also sets the AUTOINCREMENT counter: with 3 and 8 in the table, the next
  // tag is 9. kCore20 must bring back idx_tags_root_unique as well, because SQLite treats NULLs as
  // distinct and UNIQUE (parent_id, name) alone would allow two root tags of the same name.
  if (auto rebuilt = conn.execute_batch(kCore20); !rebuilt) return unexpected(std::move(rebuilt).error());
  return {};
}

// Step 22. The collections' counter is saved in a temporary table by the first batch and read back
// by the last, so the three belong together on one connection.
Result<void, DbError> folders_autoincrement_step(Connection& conn, SmartUcsMigrationReport&) {
  // The order matters: kCore21 creates lists with a reference to list_folders, which by then must
  // be the new table, and only after that does nothing of the collections point at the old
  // folders. kCore21 can run a second time because it drops its own renamed tables at the end,
  // leaving those names free.
  for (auto sql : {kCore22FoldersRenamed, kCore21, kCore22OldFoldersDropped}) {
    // Stops at the first failing batch and rolls nothing back itself; batches that already ran are
    // left for the caller to deal with.
    if (auto done = conn.execute_batch(sql); !done) return unexpected(std::move(done).error());
  }
  return {};
}

// Library, library folder and library set ids are never given twice either:
// a smart rule, the analysis records or an assistant that names a removed
// library or folder by id would otherwise reach the next one made. Their
// children (the checked and played lists, set members) are renamed away
// first and rebuilt, so that dropping the old tables cascades into nothing;
// the old folders' parents are cleared before they go, as deleting a parent
// still holding a child is refused. Columns are copied by name, whatever
// order a file's history added them in.
constexpr std::string_view kCore23 = R"sql(
ALTER TABLE check_entries RENAME TO check_entries_before_autoincrement;
ALTER TABLE history_entries RENAME TO history_entries_before_autoincrement;
ALTER TABLE library_set_members RENAME TO library_set_members_before_autoincrement;
ALTER TABLE libraries RENAME TO libraries_before_autoincrement;
ALTER TABLE library_sets RENAME TO library_sets_before_autoincrement;
ALTER TABLE organizing_folders RENAME TO organizing_folders_before_autoincrement;
CREATE TABLE organizing_folders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  parent_folder_id INTEGER REFERENCES organizing_folders(id) ON DELETE RESTRICT,
  color TEXT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  uuid TEXT
);
INSERT INTO organizing_folders (id, name, parent_folder_id, color, sort_order, created_at, uuid)
  SELECT id, name, parent_folder_id, color, sort_order, created_at, uuid FROM organizing_folders_before_autoincrement;
CREATE TABLE libraries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  root_path TEXT,
  source_state TEXT NOT NULL DEFAULT 'attached' CHECK (source_state IN ('attached', 'missing')),
  created_at INTEGER NOT NULL,
  schema_version INTEGER NOT NULL DEFAULT 1,
  last_integrity_check INTEGER,
  last_audit INTEGER,
  folder_index_state TEXT NOT NULL DEFAULT 'off' CHECK (folder_index_state IN ('off', 'ready', 'error')),
  original_uuid TEXT,
  parent_folder_id INTEGER REFERENCES organizing_folders(id) ON DELETE RESTRICT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  color TEXT,
  content_fingerprint TEXT,
  watch_enabled INTEGER NOT NULL DEFAULT 0,
  display_path TEXT,
  root_fs_id TEXT
);
INSERT INTO libraries (id, uuid, display_name, root_path, source_state, created_at, schema_version,
                       last_integrity_check, last_audit, folder_index_state, original_uuid, parent_folder_id,
                       sort_order, color, content_fingerprint, watch_enabled, display_path, root_fs_id)
  SELECT id, uuid, display_name, root_path, source_state, created_at, schema_version, last_integrity_check,
         last_audit, folder_index_state, original_uuid, parent_folder_id, sort_order, color, content_fingerprint,
         watch_enabled, display_path, root_fs_id FROM libraries_before_autoincrement;
CREATE TABLE library_sets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  name_key TEXT UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
INSERT INTO library_sets (id, uuid, name, name_key, sort_order, created_at)
  SELECT id, uuid, name, name_key, sort_order, created_at FROM library_sets_before_autoincrement;
CREATE TABLE check_entries (
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (library_id, file_id)
);
INSERT INTO check_entries (library_id, file_id, added_at)
  SELECT library_id, file_id, added_at FROM check_entries_before_autoincrement;
CREATE TABLE history_entries (
  id INTEGER PRIMARY KEY,
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL,
  played_at INTEGER NOT NULL
);
INSERT INTO history_entries (id, library_id, file_id, played_at)
  SELECT id, library_id, file_id, played_at FROM history_entries_before_autoincrement;
CREATE TABLE library_set_members (
  set_id INTEGER NOT NULL REFERENCES library_sets(id) ON DELETE CASCADE,
  library_id INTEGER NOT NULL REFERENCES libraries(id) ON DELETE CASCADE,
  PRIMARY KEY (set_id, library_id)
);
INSERT INTO library_set_members (set_id, library_id)
  SELECT set_id, library_id FROM library_set_members_before_autoincrement;
DROP TABLE check_entries_before_autoincrement;
DROP TABLE history_entries_before_autoincrement;
DROP TABLE library_set_members_before_autoincrement;
DROP TABLE libraries_before_autoincrement;
DROP TABLE library_sets_before_autoincrement;
UPDATE organizing_folders_before_autoincrement SET parent_folder_id = NULL;
DROP TABLE organizing_folders_before_autoincrement;
CREATE INDEX idx_organizing_folders_parent ON organizing_folders(parent_folder_id);
CREATE UNIQUE INDEX idx_organizing_folders_uuid ON organizing_folders(uuid);
CREATE INDEX idx_libraries_uuid ON libraries(uuid);
CREATE INDEX idx_libraries_original_uuid ON libraries(original_uuid) WHERE original_uuid IS NOT NULL;
CREATE INDEX idx_libraries_parent_folder ON libraries(parent_folder_id);
CREATE INDEX idx_libraries_content_fingerprint ON libraries(content_fingerprint) WHERE content_fingerprint IS NOT NULL;
CREATE INDEX idx_check_added ON check_entries(added_at);
CREATE INDEX idx_history_lib_file ON history_entries(library_id, file_id);
CREATE INDEX idx_library_set_members_library ON library_set_members(library_id);
)sql";

// Whether the program itself switched a library's real-time updates off for a
// fault (it turns them back on once the fault is gone), kept apart from the
// user's own switch, which stays as the user left it.
constexpr std::string_view kCore24 = R"sql(
ALTER TABLE libraries ADD COLUMN watch_off_by_program INTEGER NOT NULL DEFAULT 0;
)sql";

// The folder core.db lives in, from the connection itself; empty for a file
// in memory.
Result<std::filesystem::path, DbError> core_folder(Connection& conn) {
  // Asks SQLite for the path it opened as main, so the step needs no path handed in. Attached and
  // temporary databases are filtered out.
  auto stmt = conn.prepare("SELECT file FROM pragma_database_list WHERE name = 'main'");
  if (!stmt) return unexpected(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return unexpected(std::move(row).error());
  if (!*row) return std::filesystem::path();
  auto file = stmt->get_opt_text(0);
  if (!file) return unexpected(std::move(file).error());
  // SQLite reports a database without a file by an empty name; NULL is treated the same way. The
  // empty path is an ordinary result, not an error, and callers must test for it.
  if (!*file || (*file)->empty()) return std::filesystem::path();
  return std::filesystem::path(**file).parent_path();
}

// An earlier build wrote only watch_enabled = 0 when its fail-safe switched a
// library off: its log (beside db_v5 in the data folder) says which ones.
Result<void, DbError> watch_origin_step(Connection& conn, SmartUcsMigrationReport&) {
  // The column comes first, with 0 for every library, since the updates below write to it.
  if (auto added = conn.execute_batch(kCore24); !added) return unexpected(std::move(added).error());
  auto folder = core_folder(conn);
  if (!folder) return unexpected(std::move(folder).error());
  // Without a folder there are no logs to read, and the new column with its default is the whole
  // step.
  if (folder->empty()) return {};
  // The logs folder is a sibling of the database folder: for /data/db_v5/core.db, core_folder
  // gives /data/db_v5 and the logs are looked for in /data/logs. The ids still fit after step 23,
  // because that rebuild copies each library's id unchanged.
  for (std::int64_t id : libraries_switched_off_by_earlier_runs(folder->parent_path() / "logs")) {
    // Marks only libraries that are still off. One the log names but that has been switched on
    // again keeps 0, and an id no longer in the table matches no row, which is not an error.
    // watch_enabled itself is not touched.
    auto mark = conn.prepare("UPDATE libraries SET watch_off_by_program = 1 WHERE id = ?1 AND watch_enabled = 0");
    if (!mark) return unexpected(std::move(mark).error());
    // Parameters count from 1, unlike the result columns read above, which count from 0.
    if (auto bound = mark->bind(1, id); !bound) return unexpected(std::move(bound).error());
    if (auto done = mark->execute(); !done) return unexpected(std::move(done).error());
  }
  return {};
}

}  // namespace

// A step's number is its place in this list: smart_ucs_step is the 15th, which is why the
// constants go from kCore14 to kCore16. Putting a step in the middle would shift the numbers of
// those after it, so new ones belong at the end. kCore21 is both step 21 and part of step 22, so a
// change to it affects both.
const MigrationSet& core_migrations() {
  // Built on the first call, once even with several threads, and kept until the program ends, so
  // callers may hold the reference. An entry has either SQL or a function; the function steps
  // carry an empty SQL text.
  static const MigrationSet set{
      "core",
      {{kCore1, {}}, {kCore2, {}}, {kCore3, {}}, {kCore4, {}}, {kCore5, {}}, {kCore6, {}},
       {kCore7, {}}, {kCore8, {}}, {kCore9, {}}, {kCore10, {}}, {kCore11, {}}, {kCore12, {}},
       {kCore13, {}}, {kCore14, {}}, {"", smart_ucs_step}, {kCore16, {}}, {kCore17, {}},
       {kCore18, {}}, {kCore19, {}}, {"", tags_autoincrement_step}, {kCore21, {}},
       {"", folders_autoincrement_step}, {kCore23, {}}, {"", watch_origin_step}}};
  return set;
}

// Its numbering is separate from core.db's: a second step here would be step 2 of analysis only.
const MigrationSet& analysis_migrations() {
  static const MigrationSet set{"analysis", {{kAnalysis1, {}}}};
  return set;
}

const MigrationSet& undo_migrations() {
  static const MigrationSet set{"undo", {{kUndo1, {}}}};
  return set;
}

}  // namespace orvane::infra::database

// Multi-row inserts of a batch of new files and their metadata rows.
#include "new_file_rows.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "file_parse.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
using database::Statement;

// Writes a batch in two rounds, first the file rows and then their metadata, each through a
// many-row statement for full groups and a one-row statement for the remainder. store_new_rows
// hands out the ids before the first insert, so the metadata rows can refer to them without asking
// the database. Texts are bound as views into the caller's entries and updates, which must stay
// alive and unchanged until it returns. The column list in files_insert and the offsets in
// bind_file have to be changed together.
constexpr int kFileColumns = 20;
constexpr int kFilesPerStatement = 32;   // 640 parameters
constexpr int kMetaPerStatement = 128;   // 384 parameters

// Numbers the parameters on across rows: 2 rows of 3 columns give (?1,?2,?3),(?4,?5,?6). Row r
// therefore starts at 1 + r * columns, which the binding loops rely on.
std::string values_list(int rows, int columns) {
  std::string out;
  int n = 0;
  for (int r = 0; r < rows; ++r) {
    out += r ? ",(" : "(";
    for (int c = 0; c < columns; ++c) out += (c ? ",?" : "?") + std::to_string(++n);
    out += ')';
  }
  return out;
}

std::string files_insert(int rows) {
  return "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
         "scanned_at, format_type, sample_rate, bit_depth, channels, bit_rate, encoding, duration_ms, "
         "total_samples, data_offset, loop_start_sample, loop_end_sample, channel_mask, analyzed_at) "
         "VALUES " + values_list(rows, kFileColumns);
}

// A row that conflicts with a stored one under a unique key replaces it; the files insert has no
// such clause and fails instead.
std::string meta_insert(int rows) {
  return "INSERT OR REPLACE INTO lib.file_metadata (file_id, key, value) VALUES " + values_list(rows, 3);
}

// The texts live in the batch until the statement has run and been reset.
void bind_text(Statement& st, int index, std::string_view text) {
  sqlite3_bind_text64(st.raw(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Resets on success and failure alike, so the statement can be bound again; the outcome is kept in
// done beforehand.
Result<void, DbError> run(Statement& st) {
  auto done = st.execute();
  st.reset();
  if (!done) return unexpected(DbError(done.error()));
  return {};
}

// Borrows both pointers from the arguments of store_new_rows and owns nothing.
struct FileRow {
  const ScanEntry* entry;
  const FileFormatUpdate* update;
  std::int64_t id;
};

void bind_file(Statement& st, int first, const FileRow& f, std::int64_t scanned_at, std::int64_t analyzed_at) {
  (void)st.bind(first, f.id);
  bind_text(st, first + 1, f.entry->relative_path);
  bind_text(st, first + 2, f.entry->file_name());
  bind_text(st, first + 3, f.entry->extension());
  (void)st.bind(first + 4, static_cast<std::int64_t>(f.entry->size_bytes));
  (void)st.bind(first + 5, f.entry->modified_at);
  (void)st.bind(first + 6, scanned_at);
  // Fills the twelve columns from format_type to channel_mask, offsets 7 to 18, which leaves 19
  // for analyzed_at.
  bind_format_values(st, first + 7, *f.update);
  (void)st.bind(first + 19, analyzed_at);
}

}  // namespace

Result<std::int64_t, DbError> store_new_rows(Connection& c, const ScanEntry* const* files,
                                             const std::vector<NewRow>& rows, std::int64_t last_id,
                                             std::int64_t scanned_at, std::int64_t analyzed_at,
                                             std::vector<std::uint32_t>& new_ids) {
  std::vector<FileRow> batch;
  batch.reserve(rows.size());
  std::int64_t id = last_id;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // An unreadable file takes no id. With last_id 100 and the second of three files unreadable,
    // the first gets 101 and the third 102.
    if (rows[k]) batch.push_back({files[k], &*rows[k], ++id});
  }

  auto many = c.prepare_cached(files_insert(kFilesPerStatement));
  if (!many) return unexpected(DbError(many.error()));
  auto one = c.prepare_cached(files_insert(1));
  if (!one) return unexpected(DbError(one.error()));
  std::size_t i = 0;
  // With 70 readable files this runs twice for 64 rows and leaves 6 to the one-row statement.
  for (; i + kFilesPerStatement <= batch.size(); i += kFilesPerStatement) {
    for (int r = 0; r < kFilesPerStatement; ++r)
      bind_file(*many, 1 + r * kFileColumns, batch[i + static_cast<std::size_t>(r)], scanned_at, analyzed_at);
    if (auto done = run(*many); !done) return unexpected(done.error());
  }
  for (; i < batch.size(); ++i) {
    bind_file(*one, 1, batch[i], scanned_at, analyzed_at);
    if (auto done = run(*one); !done) return unexpected(done.error());
  }

  struct MetaRow {
    std::int64_t id;
    std::string_view key, value;
  };
  std::vector<MetaRow> meta;
  for (const FileRow& f : batch) {
    for (const auto& [key, value] : f.update->rows) meta.push_back({f.id, key, value});
  }
  auto meta_many = c.prepare_cached(meta_insert(kMetaPerStatement));
  if (!meta_many) return unexpected(DbError(meta_many.error()));
  auto meta_one = c.prepare_cached(meta_insert(1));
  if (!meta_one) return unexpected(DbError(meta_one.error()));
  auto bind_meta = [](Statement& st, int first, const MetaRow& m) {
    (void)st.bind(first, m.id);
    bind_text(st, first + 1, m.key);
    bind_text(st, first + 2, m.value);
  };
  std::size_t m = 0;
  // Same split as for the files: 300 metadata rows make two full statements and 44 single ones.
  for (; m + kMetaPerStatement <= meta.size(); m += kMetaPerStatement) {
    for (int r = 0; r < kMetaPerStatement; ++r) bind_meta(*meta_many, 1 + r * 3, meta[m + static_cast<std::size_t>(r)]);
    if (auto done = run(*meta_many); !done) return unexpected(done.error());
  }
  for (; m < meta.size(); ++m) {
    bind_meta(*meta_one, 1, meta[m]);
    if (auto done = run(*meta_one); !done) return unexpected(done.error());
  }
  // A reset keeps the bindings, and the cached statements outlive this call, so pointers into the
  // batch are dropped here.
  for (Statement* st : {&*many, &*one, &*meta_many, &*meta_one}) sqlite3_clear_bindings(st->raw());
  // Appended only after the last insert has succeeded, so an error return leaves new_ids
  // untouched.
  for (const FileRow& f : batch) new_ids.push_back(static_cast<std::uint32_t>(f.id));
  return id;
}

}  // namespace orvane::infra::scan

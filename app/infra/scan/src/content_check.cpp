// Comparing a re-extracted file with its stored row.
#include "content_check.h"

#include <map>

#include "file_parse.h"
#include "audio_core/cut_off.h"
#include "database/paths.h"
#include "scan/file_system.h"
#include "scan/library_scan.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

// The stored values in the order of the SELECT below.
struct FormatValues {
  // values_of fills this struct by position, so both texts come first and the numbers follow in
  // this order. Moving a field here means moving it there too; fields of equal type would swap
  // without a compile error.
  std::optional<std::string> format_type, encoding;
  std::optional<std::int64_t> sample_rate, bit_depth, channels, bit_rate, duration_ms, total_samples,
      data_offset, loop_start_sample, loop_end_sample, channel_mask;
  bool operator==(const FormatValues&) const = default;
};

FormatValues values_of(const FileFormatUpdate& u) {
  return {u.format_type,   u.encoding,      u.sample_rate,       u.bit_depth,       u.channels,
          u.bit_rate,      u.duration_ms,   u.total_samples,     u.data_offset,     u.loop_start_sample,
          u.loop_end_sample, u.channel_mask};
}

// A key given twice is stored once, with its last value.
std::map<std::string, std::string> rows_of(const FileFormatUpdate& u) {
  // A map also sorts by key, so the comparison with stored_rows does not depend on the order of
  // extraction.
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : u.rows) out[key] = value;
  return out;
}

// An empty optional means that no row has this id, which is distinct from a database error. The
// statement comes from a cache and outlives this call, so each way out after the step resets it;
// an unreset SQLite statement can keep its read open.
Result<std::optional<FormatValues>, DbError> stored_values(Connection& c, std::int64_t id) {
  auto st = c.prepare_cached(
      "SELECT format_type, sample_rate, bit_depth, channels, bit_rate, encoding, duration_ms, total_samples, "
      "data_offset, loop_start_sample, loop_end_sample, channel_mask FROM lib.files WHERE id = ?1");
  if (!st) return unexpected(DbError(st.error()));
  (void)st->bind(1, id);
  auto step = st->step();
  if (!step) {
    st->reset();
    return unexpected(DbError(step.error()));
  }
  if (!*step) {
    st->reset();
    return std::optional<FormatValues>();
  }
  FormatValues v;
  std::optional<std::int64_t>* const ints[] = {&v.sample_rate, &v.bit_depth, &v.channels, &v.bit_rate,
                                               &v.duration_ms, &v.total_samples, &v.data_offset,
                                               &v.loop_start_sample, &v.loop_end_sample, &v.channel_mask};
  // Runs in parallel with `ints`; column 5 is missing because it is the encoding, read as text
  // below. Thus k = 3 reads bit_rate from column 4 and k = 4 reads duration_ms from column 6. A
  // change to the SELECT has to be carried over to both lists.
  const int int_columns[] = {1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
  auto format_type = st->get_opt_text(0);
  auto encoding = st->get_opt_text(5);
  if (!format_type || !encoding) {
    st->reset();
    return unexpected(DbError(!format_type ? format_type.error() : encoding.error()));
  }
  v.format_type = std::move(*format_type);
  v.encoding = std::move(*encoding);
  for (std::size_t k = 0; k < std::size(ints); ++k) {
    auto value = st->get_opt_i64(int_columns[k]);
    if (!value) {
      st->reset();
      return unexpected(DbError(value.error()));
    }
    *ints[k] = *value;
  }
  st->reset();
  return std::optional<FormatValues>(std::move(v));
}

// A file without metadata gives an empty map, not an error.
Result<std::map<std::string, std::string>, DbError> stored_rows(Connection& c, std::int64_t id) {
  auto st = c.prepare_cached("SELECT key, value FROM lib.file_metadata WHERE file_id = ?1");
  if (!st) return unexpected(DbError(st.error()));
  (void)st->bind(1, id);
  std::map<std::string, std::string> out;
  for (;;) {
    auto step = st->step();
    if (!step) {
      st->reset();
      return unexpected(DbError(step.error()));
    }
    if (!*step) break;
    auto key = st->get_text(0);
    auto value = st->get_text(1);
    if (!key || !value) {
      st->reset();
      return unexpected(DbError(!key ? key.error() : value.error()));
    }
    out.emplace(std::move(*key), std::move(*value));
  }
  st->reset();
  return out;
}

}  // namespace

// Either `refusal` says why the file cannot be used, or `update` is filled. The path is located
// once, so parsing, size check and hash all work on the same spelling of the name.
ContentExtract extract_content(const std::filesystem::path& root, const ScanEntry& entry) {
  ContentExtract out;
  const auto path = database::locate_library_file(root, entry.relative_path);
  std::string failure;
  ParsedFile parsed = parse_file(path, entry.relative_path, embedded_ucs_lookup(), failure);
  if (!parsed.info) {
    out.refusal = std::move(failure);
    return out;
  }
  auto info = real_file_system().stat(path, false);
  if (!info) {
    out.refusal = std::move(info.error());
    return out;
  }
  // An empty file is refused even if the parser returned information for it.
  if (info->size_bytes == 0) {
    out.refusal = std::string(audio_core::kTooLittleAudioReason);
    return out;
  }
  out.update = build_file_update(*parsed.info, parsed.ucs);
  // A failed hash does not refuse the file; `hash` is just left unset. The cast fits the unsigned
  // value into a signed integer, so one with the top bit set turns negative: all 64 bits set
  // become -1.
  if (auto h = database::compute_chunk_hash(path)) out.hash = static_cast<std::int64_t>(*h);
  return out;
}

// True only if the format values and the metadata rows both equal the extracted ones; the chunk
// hash is not compared.
Result<bool, DbError> matches_stored_content(database::Db& db, const std::string& uuid, std::uint32_t id,
                                             const FileFormatUpdate& extracted) {
  return dbw::with_library(db, uuid, [&](Connection& c) -> Result<bool, DbError> {
    const auto row = static_cast<std::int64_t>(id);
    auto values = stored_values(c, row);
    ORVANE_TRY(values);
    // A row that is gone counts as a mismatch, not as an error. An absent value equals only
    // another absent one, so a missing bit depth differs from 0. Metadata is read only once the
    // format values agree.
    if (!*values || **values != values_of(extracted)) return false;
    auto rows = stored_rows(c, row);
    ORVANE_TRY(rows);
    return *rows == rows_of(extracted);
  });
}

}  // namespace orvane::infra::scan

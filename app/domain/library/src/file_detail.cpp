// One sound's record and metadata, and its folder in the search index.
#include "domain_library/file_detail.h"

#include <limits>

#include "audio_core/probe.h"
#include "audio_core/stream_damage.h"
#include "database/db.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/file_row.h"
#include "search_index/live_reads.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
namespace si = search_index;
using dbs::Connection;
using dbs::DbError;

// How a sound it can play is damaged, as the kind the window words it by
// (null when it is whole): its audio breaks off before the file's end, or
// its first frames cannot be decoded. Either way only part of it plays.
json::Json damage_json(const std::string& path) {
  // A file that cannot be parsed also gives null, so null does not prove that the sound is whole.
  auto info = audio_core::parse_audio_file(path);
  if (!info) return json::Json(nullptr);
  const char* kind = nullptr;
  switch (audio_core::audio_damage(path, *info)) {
    case audio_core::AudioDamage::None: return json::Json(nullptr);
    case audio_core::AudioDamage::BreaksOff: kind = "breaksOff"; break;
    case audio_core::AudioDamage::FirstFramesLost: kind = "firstFramesLost"; break;
  }
  if (!kind) return json::Json(nullptr);
  json::Json out = json::Json::object();
  out["kind"] = kind;
  return out;
}

// Two TEXT columns per row, in row order.
Result<json::Json, DbError> collect_metadata_rows(dbs::Statement& st) {
  // No rows give an empty array, not null. An error midway drops the pairs gathered so far, so a
  // caller never gets a partial list.
  json::Json out = json::Json::array();
  for (;;) {
    auto more = st.step();
    if (!more) return unexpected(DbError(more.error()));
    if (!*more) return out;
    auto key = st.get_text(0);
    auto value = st.get_text(1);
    if (!key || !value) return unexpected(DbError(!key ? key.error() : value.error()));
    out.push_back({{"key", std::move(*key)}, {"value", std::move(*value)}});
  }
}

}  // namespace

Result<json::Json, std::string> get_file_detail(dbs::Db& db, std::uint32_t library_id, std::uint64_t file_id) {
  // The id is bound as a signed 64-bit integer below; 9223372036854775808 would turn negative
  // there. Such ids and library 0 are answered like an unknown sound, with null and no error.
  if (library_id == 0 || file_id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return json::Json(nullptr);
  }
  search::DbCatalogue catalogue(db);
  const search::FileKey key{library_id, static_cast<std::int64_t>(file_id)};
  auto rows = catalogue.fetch_files_by_keys(std::span<const search::FileKey>(&key, 1));
  ORVANE_TRY(rows);
  if (rows->empty()) return json::Json(nullptr);
  const search::FileRow& row = rows->front();
  // The row just fetched supplies the uuid that picks the library database, so this read has to
  // follow the catalogue lookup. A failure here fails the whole call, and the row is not returned
  // without its metadata.
  auto metadata = dbs::db::with_library(db, row.uuid, [&](Connection& c) -> Result<json::Json, DbError> {
    auto st = c.prepare("SELECT key, value FROM lib.file_metadata WHERE file_id = ?1 ORDER BY key");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, static_cast<std::int64_t>(file_id)); !b) return unexpected(DbError(b.error()));
    return collect_metadata_rows(*st);
  });
  if (!metadata) return unexpected(metadata.error().display());
  json::Json out = json::Json::object();
  out["file"] = search::serialize_file_row(row);
  out["metadata"] = std::move(*metadata);
  // Without a root there is no path to open, so the audio is not examined and damage is null, as
  // for a whole file.
  out["damage"] = row.root.empty() ? json::Json(nullptr) : damage_json(search::library_file_path(row.root, row.relative_path));
  return out;
}

Result<json::Json, std::string> resolve_file_scope(si::SearchIndexState& index, std::uint32_t library_id,
                                                   std::uint64_t file_id) {
  // Both lookups below use this one access, so the folder id found by the first is resolved
  // against the same index by the second.
  auto access = index.read();
  ORVANE_TRY(access);
  auto folder = si::folder_of_sound(
      *access, si::FileKey{static_cast<std::int32_t>(library_id), static_cast<std::int64_t>(file_id)});
  ORVANE_TRY(folder);
  // Null means the index gave no entry for the sound. A sound found without a folder id still gets
  // an object, with dirId null and dirPath empty.
  if (!*folder) return json::Json(nullptr);
  const std::optional<std::uint32_t> dir_id = (*folder)->dir_id;
  std::string dir_path;
  if (dir_id) {
    auto location = si::dir_location(*access, *dir_id);
    ORVANE_TRY(location);
    // A folder id with no location keeps its dirId and leaves dirPath empty, so an empty path
    // alone does not mean that there is no folder id.
    if (*location) dir_path = std::move((*location)->path);
  }
  json::Json out = json::Json::object();
  out["libraryId"] = library_id;
  out["dirId"] = dir_id ? json::Json(*dir_id) : json::Json(nullptr);
  out["dirPath"] = dir_path;
  return out;
}

}  // namespace orvane::domain::library

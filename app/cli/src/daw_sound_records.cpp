/*
 * Answers the DAW side's lookups from the open catalogue through a callback that turns sound keys
 * into records. A call loads a row loader, limits it to five fields, reads the wanted rows and
 * then takes the loader's warnings; a failure on the way ends the call with an error string.
 */
#include "cli/daw_sound_records.h"

#include "cli_queries/sound_rows.h"
#include "database/db.h"
#include "query_services.h"

namespace orvane::cli {

namespace q = queries;

daw::SoundRecords daw_sound_records(const shell::AppHandle& app) {
  return {[app](const std::vector<daw::SoundRecordKey>& keys) -> Result<daw::SoundRecordsRead, std::string> {
    auto db = app.state().try_get<infra::database::Db>();
    if (!db) return unexpected(std::string("the catalogue is not open"));
    auto loader = q::SoundRowLoader::load(*db, scratch_source(app));
    if (!loader) return unexpected(loader.error().message);
    loader->keep_only({"name", "description", "tags", "rating", "library"});
    q::SoundKeys wanted;
    wanted.reserve(keys.size());
    // Library ids are unsigned in the DAW key and signed 32-bit here; storing the record casts
    // them back.
    for (const auto& [library_id, file_id] : keys) wanted.push_back({static_cast<std::int32_t>(library_id), file_id});
    auto rows = loader->rows(wanted);
    if (!rows) return unexpected(rows.error().message);
    daw::SoundRecordsRead out;
    for (auto& row : *rows) {
      out.records.emplace(daw::SoundRecordKey{static_cast<std::uint32_t>(row.key.library_id), row.key.file_id},
                          std::move(row.fields));
    }
    out.warnings = loader->take_warnings();
    return out;
  }};
}

}  // namespace orvane::cli

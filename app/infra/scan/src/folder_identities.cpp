/*
 * Saves the walked folders' paths and FRNs through save_dir_frns; a failure is only logged, so the
 * caller does not learn of it.
 */
#include "scan/folder_identities.h"

#include <optional>
#include <string>

#include "base/logging.h"
#include "database/journal_store.h"

namespace orvane::infra::scan {

void save_folder_identities(database::Db& db, std::uint32_t library_id, std::string_view uuid,
                            const std::vector<FolderFrn>& folders) {
  std::vector<database::DirFrnEntry> entries;
  entries.reserve(folders.size());
  for (const auto& f : folders) {
    // Without has_frn the entry carries no number, so whatever frn holds is not taken for an
    // identity.
    entries.push_back({f.relative_path,
                       f.has_frn ? std::optional<std::int64_t>(static_cast<std::int64_t>(f.frn)) : std::nullopt});
  }
  if (auto saved = database::save_dir_frns(db, uuid, entries); !saved) {
    logging::record(logging::Level::Warn, "orvane::scan", "dir FRN 表の更新に失敗 (USN 監視は全体 dirty 側に倒れる)",
                    {{"library_id", std::to_string(library_id)}, {"error", saved.error().display()}});
  }
}

}  // namespace orvane::infra::scan

#include "domain_search/root_identity.h"

#include "base/logging.h"
#include "database/paths.h"

namespace orvane::domain::search {

std::optional<std::string> library_root_id_or_defer(const std::filesystem::path& root,
                                                    const FileIdentityReader& read_identity) {
  auto identity = read_identity(root);
  if (identity) return std::move(*identity);
  logging::record(logging::Level::Warn, "orvane::domain::output_sink",
                  "ライブラリのルートの ID を取れません (後で補完します): " + identity.error());
  return std::nullopt;
}

std::optional<std::string> library_root_id_or_defer(const std::filesystem::path& root) {
  return library_root_id_or_defer(root, [](const std::filesystem::path& p) -> Result<std::string, std::string> {
    auto id = infra::database::read_file_identity(p);
    if (id) return std::move(*id);
    // The message ends with the path, as callers and users read it; the
    // system's reason goes to the log on its own.
    logging::record(logging::Level::Warn, "orvane::domain::output_sink",
                    "ライブラリのルートの ID を読めない理由",
                    {{"path", p.string()}, {"error", id.error().display()}});
    return unexpected("could not read the volume serial and file id: " + p.string());
  });
}

}  // namespace orvane::domain::search

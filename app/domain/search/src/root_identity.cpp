#include "domain_search/root_identity.h"

#include "base/logging.h"

namespace orvane::domain::search {

std::optional<std::string> library_root_id_or_defer(const std::filesystem::path& root,
                                                    const FileIdentityReader& read_identity) {
  auto identity = read_identity(root);
  if (identity) return std::move(*identity);
  logging::record(logging::Level::Warn, "orvane::domain::output_sink",
                  "ライブラリのルートの ID を取れません (後で補完します): " + identity.error());
  return std::nullopt;
}

}  // namespace orvane::domain::search

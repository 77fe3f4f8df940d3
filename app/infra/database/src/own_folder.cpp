// The one rule for telling a library's own folder from another at its path.
#include "database/own_folder.h"

#include "database/paths.h"

namespace orvane::infra::database {

std::string identity_at(std::string_view current_root, std::string_view stored_root,
                        std::string_view stored_identity) {
  return current_root == stored_root ? std::string(stored_identity) : std::string();
}

bool is_own_folder(std::string_view found, std::string_view expected,
                   const std::function<bool()>& holds_its_files) {
  if (expected.empty()) return true;
  if (!found.empty() && same_file_identity(found, expected)) return true;
  return holds_its_files && holds_its_files();
}

Result<std::vector<CataloguedFile>, DbError> own_folder_sample(Db& db, std::string_view uuid) {
  return catalogue_sample(db, uuid, kOwnFolderSampleFiles);
}

}  // namespace orvane::infra::database

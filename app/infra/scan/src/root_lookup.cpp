// Path-to-library lookup for the command line. Linux paths have no drive or
// share prefix, so the volume-alias step of other platforms never applies.
#include "scan/root_lookup.h"

#include "base/unicode.h"
#include "database/db.h"
#include "database/libraries.h"

namespace orvane::infra::scan {
namespace {

std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(to_nfc(path.substr(i, j - i)));
    i = j + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> match_path_below_root(std::string_view path, std::string_view root) {
  if (root.empty()) return std::nullopt;
  const auto r = segments(root);
  const auto p = segments(path);
  if (r.empty() || r.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = r.size(); i < p.size(); ++i) {
    if (!rest.empty()) rest.push_back('/');
    rest += p[i];
  }
  return rest;
}

std::string no_library_folder_message(std::string_view path) { return "no library folder at: " + std::string(path); }

Result<LibraryFolderRef, LibraryFolderError> resolve_library_folder(database::Db& db,
                                                                   LibraryFolderIndex& folders,
                                                                   std::string_view path) {
  auto list = database::load_library_list(db);
  if (!list) {
    auto internal = database::to_internal_error(list.error());
    return unexpected(LibraryFolderError{internal.code, internal.message, std::nullopt});
  }
  const bool active = db.root_resolver().has_map();
  for (const auto& lib : list->entries) {
    auto rel = match_path_below_root(path, lib.root_path);
    if (!rel && !active) rel = match_path_below_root(path, lib.display_path);
    if (!rel) continue;
    auto found = folders.find_folder(lib.id, *rel);
    if (!found) return unexpected(LibraryFolderError{"internal", found.error(), std::nullopt});
    if (*found) return LibraryFolderRef{lib.uuid, std::move(**found)};
  }
  return unexpected(LibraryFolderError{
      "notFound", no_library_folder_message(path), std::string(kDirScopeHint)});
}

}  // namespace orvane::infra::scan

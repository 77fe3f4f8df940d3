// Library sounds named by a file path: by their place under a library root,
// else by the file's identity (name, size and modification time) when it has
// been moved or copied out of the library.
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "cli_queries/library_unavailable.h"
#include "base/unicode.h"
#include "cli_queries/file_matches.h"
#include "database/libraries.h"
#include "domain_search/catalogue_lookups.h"
#include "eval_context.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;

using Unreadable = std::function<void(const LibraryInfo&, const dbns::DbError&)>;

SoundKeys sorted_unique(SoundKeys keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Looked up by the window's own rule (catalogue_path_keys): the path as given,
// then in NFC, byte for byte. A name that differs in letter case is another
// file on a case-sensitive file system, so it is never taken for this one.
std::optional<PathKeys> match_in_libraries(dbns::Db& db, const std::vector<LibraryInfo>& libraries, const std::string& path,
                                           const Unreadable& unreadable) {
  SoundKeys found;
  for (const auto& library : libraries) {
    auto relative = relative_under_root(path, library.root);
    if (!relative || relative->empty()) continue;
    auto id = domain::search::find_file_id_by_relative_path(db, library.uuid, *relative);
    if (!id) {
      unreadable(library, id.error());
      continue;
    }
    if (*id) found.push_back({static_cast<std::int32_t>(library.id), static_cast<std::int64_t>(**id)});
  }
  if (!found.empty()) return PathKeys{sorted_unique(std::move(found)), false};

  // By identity: the file as it is on disk now, following links.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  if (!is_valid_utf8(name)) return std::nullopt;  // the catalogue holds names as text
  const std::int64_t size = info.st_size < 0 ? 0 : static_cast<std::int64_t>(info.st_size);
  const std::int64_t mtime = info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(info.st_mtim.tv_sec);
  auto by_identity = [&](const std::string& file_name) {
    for (const auto& library : libraries) {
      // One library at a time, so one that cannot be read is reported and the rest still answer.
      auto ids = domain::search::find_file_id_by_identity(
          db, {{static_cast<std::uint32_t>(library.id), library.uuid}}, file_name, size, mtime);
      if (!ids) {
        unreadable(library, ids.error());
        continue;
      }
      for (const auto& [library_id, file_id] : *ids)
        found.push_back({static_cast<std::int32_t>(library_id), static_cast<std::int64_t>(file_id)});
    }
  };
  by_identity(name);
  if (found.empty()) {
    auto nfc = to_nfc(name);
    if (nfc != name) by_identity(nfc);
  }
  if (found.empty()) return std::nullopt;
  return PathKeys{sorted_unique(std::move(found)), true};
}

}  // namespace

// A library that cannot be read leaves its sounds out of the query's result.
Result<std::optional<PathKeys>, CmdError> resolve_seed_path(EvalContext& context, const std::string& path) {
  auto libraries = context.libraries();
  ORVANE_TRY(libraries);
  return match_in_libraries(context.db(), **libraries, path, [&](const LibraryInfo& library, const dbns::DbError& error) {
    context.warn(could_not_read_library(library.id, error) + "; its sounds are left out of the result");
  });
}

// Here a library that cannot be read makes the answer unknown: "not in any
// library" would be a guess. A library without a catalogue holds no sounds.
Result<SoundKeys, std::string> match_registered_file(infra::database::Db& db, const std::string& path) {
  auto roots = dbns::load_library_roots(db);
  if (!roots) return unexpected(roots.error().display());
  std::vector<LibraryInfo> libraries;
  for (const auto& e : *roots) libraries.push_back({e.id, e.uuid, e.display_name, e.root_path.value_or("")});
  std::optional<std::string> failure;
  auto found = match_in_libraries(db, libraries, path, [&](const LibraryInfo& library, const dbns::DbError& error) {
    if (error.kind() == dbns::DbErrorKind::LibraryMissing || failure) return;
    failure = "library #" + std::to_string(library.id) + ": " + error.display();
  });
  if (failure) return unexpected(std::move(*failure));
  return found ? std::move(found->keys) : SoundKeys{};
}

}  // namespace orvane::cli::queries

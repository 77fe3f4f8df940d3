#pragma once
// Whether the folder standing at a library's root path is the library's own:
// the one decision behind the command line's "connected", the window's
// presence lamp and the location check. An unmounted disk leaves its empty
// mount point at the path, on another device; a copy of the folder put back,
// or the disk in another port, has a new identity too but still holds the
// library's files.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/errors.h"
#include "database/files.h"

namespace orvane::infra::database {

class Db;

// How many catalogued files are looked for in a folder of another identity.
inline constexpr std::size_t kOwnFolderSampleFiles = 64;

// The identity the library's folder is known by at `current_root`: the one
// stored for its root while the library is still at its stored root path;
// none at a place it was found at since, whose identity is not known yet.
std::string identity_at(std::string_view current_root, std::string_view stored_root,
                        std::string_view stored_identity);

// Own when no identity is known (`expected` empty), when the folder's identity
// (`found`, empty when it could not be read) is the expected one, or else when
// `holds_its_files` answers that the folder holds one of the library's
// catalogued files by name and size; that is asked only in the last case.
// Blocks only as long as `holds_its_files` does.
bool is_own_folder(std::string_view found, std::string_view expected,
                   const std::function<bool()>& holds_its_files);

// The library's catalogued files looked for in a folder of another identity:
// up to kOwnFolderSampleFiles, spread over the whole catalogue. Errors: Db.
[[nodiscard]] Result<std::vector<CataloguedFile>, DbError> own_folder_sample(Db& db, std::string_view uuid);

}  // namespace orvane::infra::database

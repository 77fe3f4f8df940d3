#pragma once
// Turning a folder into a library: the containment check the front-end warns
// with, and the registration itself (or the library already registered on
// that folder).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::infra::scan {
class ScanCoordinator;
class RootPresence;
}  // namespace orvane::infra::scan

namespace orvane::domain::library {

enum class FolderClass { NotDir, Inside, Contains, NoConflict };

struct FolderClassification {
  FolderClass kind = FolderClass::NoConflict;
  std::string other_name;  // Inside, Contains
  std::uint32_t other_id = 0;
};

// How `path` stands to the registered libraries' current roots, compared by
// canonical components (path_containment.h); a library's own root counts as
// inside it; the first library by id that overlaps decides; `exclude` is
// skipped. Error: the library list's error text. Blocks on the file system.
Result<FolderClassification, std::string> classify_library_folder(
    infra::database::Db& db, const std::filesystem::path& path,
    std::optional<std::uint32_t> exclude = std::nullopt);

// Where the program runs and what registration tells the rest of it.
struct RegistrationContext {
  infra::database::Db* db = nullptr;
  infra::scan::ScanCoordinator* coordinator = nullptr;  // none: no clear can be running
  infra::scan::RootPresence* presence = nullptr;        // optional
  std::optional<std::filesystem::path> portable_root;   // set in the portable edition
  std::vector<std::string> mount_points;
  std::function<std::int64_t()> now_secs;  // default: the system clock
};

inline constexpr const char* kClearingText =
    "データベースのクリア実行中です。完了後にもう一度お試しください";
inline constexpr const char* kPortableStorageText =
    "ポータブル版のライブラリとして登録できるのは、アプリと同じストレージ内に存在するフォルダのみです";

struct Registration {
  std::uint32_t library_id = 0;
  bool reused = false;
};

// Registers `root_path` under `name` (blank: the folder's name), or returns
// the library whose current root is the same folder. Check, insert and set
// membership are one transaction, so two registrations of one folder never
// make two libraries; a library whose databases cannot be created is taken
// out again. The caller holds the write gate's shared side. Errors: the
// clearing and portable texts, "invalid library root: ..." texts, database
// error texts.
Result<Registration, std::string> register_library(const RegistrationContext& context,
                                                   const std::string& name,
                                                   const std::string& root_path);

// A new library uuid: random (version 4), lower-case and hyphenated (36
// characters), the form the command line recognises in <uuid>:<file id>.
std::string new_library_uuid();
// The same form, for library sets and folders.
std::string new_hyphenated_uuid();

}  // namespace orvane::domain::library

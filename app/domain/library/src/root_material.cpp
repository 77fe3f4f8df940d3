// Matching material of a library and its evaluation under a folder.
#include "domain_library/root_material.h"

#include <system_error>

#include "base/unicode.h"
#include "database/db.h"
#include "database/paths.h"
#include "domain_library/path_containment.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
constexpr int kReadOnlyNoMutex = 0x8001;
constexpr int kQuickFiles = 3;

// Only A to Z are folded, after NFC, so composed and decomposed accents compare equal while other
// letters keep their case.
std::string ascii_folded_nfc(std::string_view s) {
  std::string out = to_nfc(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A real folder or file, never a link to one.
bool present_as(const std::filesystem::path& path, bool folder) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return false;
  if (folder) return std::filesystem::is_directory(status);
  return !std::filesystem::is_directory(status);
}

}  // namespace

// Loads either the full sample with its top folders or just three files without a folder check.
// The flag in the error is true when the catalogue could not be located or opened and false when
// it could not be read; evaluate_library_at words its message by it.
Result<MatchMaterial, MaterialError> load_match_material(dbs::Db& db, const std::string& uuid, bool folders) {
  auto dir = dbs::library_folder(db, uuid);
  if (!dir) return unexpected(MaterialError{true, dir.error().display()});
  auto conn = dbs::Connection::open(*dir / "meta.db", kReadOnlyNoMutex);
  if (!conn) return unexpected(MaterialError{true, conn.error().display()});
  if (folders) {
    auto sample = dbs::sample_library_files(*conn, true);
    if (!sample) return unexpected(MaterialError{false, sample.error().display()});
    return std::move(*sample);
  }
  auto files = dbs::library_file_id_span(*conn, kQuickFiles, false);
  if (!files) return unexpected(MaterialError{false, files.error().display()});
  return MatchMaterial{std::move(*files), {}};
}

// Collects what is absent and judges by its share. With 4 items, 2 absent is Partial (2 * 2 >= 4);
// with 3 absent the list is cleared and the default verdict stays. A path that is not a real
// folder gives that same default result. Material with no items at all gives Full for a real
// folder.
MaterialMatch evaluate_material_at(const std::filesystem::path& folder, const MatchMaterial& material) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(folder, ec);
  if (ec || !std::filesystem::is_directory(status)) return {};
  MaterialMatch out;
  for (const auto& name : material.top_folders) {
    if (!present_as(dbs::locate_library_file(folder, name), true)) out.missing.push_back(name);
  }
  for (const auto& file : material.samples) {
    if (!present_as(dbs::locate_library_file(folder, file.relative_path), false)) out.missing.push_back(file.relative_path);
  }
  const std::size_t total = material.top_folders.size() + material.samples.size();
  const std::size_t missing = out.missing.size();
  if (missing == 0) {
    out.verdict = MaterialVerdict::Full;
  } else if ((total - missing) * 2 >= total) {
    out.verdict = MaterialVerdict::Partial;
  } else {
    out.missing.clear();
  }
  return out;
}

// A stored root without components, such as "/", has no name to compare and accepts every folder.
// Otherwise a folder name that is empty or not valid UTF-8 does not match.
bool folder_name_matches(const std::filesystem::path& folder, const std::string& stored_root) {
  const auto parts = path_components(stored_root);
  if (parts.empty()) return true;
  const std::string name = folder.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return false;
  return ascii_folded_nfc(name) == ascii_folded_nfc(parts.back());
}

}  // namespace orvane::domain::library

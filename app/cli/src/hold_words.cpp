/*
 * Puts the reason why a library's syncing is on hold into words: hold_reason picks a text by the
 * kind of hold, filling in the damaged file or the counts of missing and registered files where
 * they matter, and hold_reasons does this for every held library, keyed by id.
 */
#include "cli/hold_words.h"

#include <fmt/format.h>

namespace orvane::cli {

std::string hold_reason(const infra::watch::Hold& hold) {
  using K = infra::watch::HoldKind;
  switch (hold.kind) {
    case K::DiskFull: return std::string(infra::watch::kDiskFullHoldReason);
    case K::Storage: return std::string(infra::watch::kStorageFailureHoldReason);
    case K::Catalogue: return std::string(infra::watch::kCatalogueDamagedHoldReason);
    case K::DataFile: return infra::watch::data_file_damaged_hold_reason(hold.file);
    case K::Removal:
      return fmt::format(
          "{} of the library's {} registered files are not found, so syncing stopped before removing them: check "
          "that its drive is connected and mounted; if they really were deleted, confirm with update library "
          "--confirm-removals",
          hold.removal.missing, hold.removal.rows);
    // Leaves the switch for the return below, which also answers for a value outside the listed
    // kinds.
    case K::Folder: break;
  }
  return "the library's folder cannot be read: syncing waits until it can and resumes by itself";
}

std::map<std::uint32_t, std::string> hold_reasons(const infra::watch::HeldLibraries& held) {
  std::map<std::uint32_t, std::string> out;
  for (const auto& [id, hold] : held.details()) out.emplace(id, hold_reason(hold));
  return out;
}

}  // namespace orvane::cli

#pragma once
// One library of export library: the folder and the library checked again,
// the bundle's name decided, then planned (--dry-run) or written by the
// bundle writer while the heartbeats carry its progress.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/search_sounds.h"
#include "cli_verbs/export_library.h"
#include "database/errors.h"
#include "domain_transfer/bundle_writer.h"

namespace orvane::cli_verbs::detail {

struct LibraryEntry {
  std::string uuid;
  std::string name;
  std::uint32_t id = 0;
  bool unlisted = false;  // registered, but its own database did not open at the start
};

struct LibraryRun {
  const LibraryExportEnvironment& env;
  std::filesystem::path folder;
  bool dry_run = false;
  std::string stamp;
  std::vector<std::filesystem::path> data_folders;
  cli::queries::QueryReply& reply;
  std::vector<std::filesystem::path> taken;  // bundles planned by this --dry-run
  std::vector<std::string> warnings;
};

struct LibraryOutcome {
  enum class Kind { Planned, Written, Failed };
  Kind kind = Kind::Failed;
  std::filesystem::path dest;
  std::string name;  // the display name read just before the bundle
  std::uint32_t file_count = 0;
  std::uint64_t bytes = 0;
  cli::CmdError error;  // Failed; code "cancelled" is never sent
};

struct LibraryIdentity {
  std::string uuid;
  std::string name;
};
// The library's row now; none when it is gone.
Result<std::optional<LibraryIdentity>, infra::database::DbError> read_library_identity(infra::database::Db& db, std::uint32_t id);

LibraryOutcome export_one_library(const LibraryEntry& entry, LibraryRun& run);

// The item error of a bundle that was not written; `folder` is the destination folder.
cli::CmdError library_export_item_error(const domain::transfer::BundleExportError& error, std::uint32_t library_id,
                                        const std::filesystem::path& folder);

}  // namespace orvane::cli_verbs::detail

#pragma once
// What the verbs that take a file on disk share: the registered sounds it is,
// the id that names the first of them, and why the scratch area would keep the
// file after copying it when asked to delete it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/result_tokens.h"
#include "database/db.h"

namespace orvane::cli_verbs {

// "internal error: <cause>".
cli::CmdError internal_error(const std::string& cause);

// The catalogue's matches of the file (by place, then by name, size and time).
Result<cli::queries::SoundKeys, cli::CmdError> registered_matches(infra::database::Db& db, const std::string& path);

// "<library_uuid>:<file_id>", read again after the match: the library may
// have been removed meanwhile.
Result<std::string, cli::CmdError> registered_sound_id_text(infra::database::Db& db, const cli::queries::SoundKey& key,
                                                            const std::string& path);

// The scratch area deletes a copied source only past its fence; these say in
// advance why it would keep the file (none: it may be deleted), naming the
// option as the user typed it.
std::vector<std::string> delete_source_fence_warnings(infra::database::Db& db, const std::string& path,
                                                      const std::vector<std::filesystem::path>& data_folders,
                                                      std::string_view option);

}  // namespace orvane::cli_verbs

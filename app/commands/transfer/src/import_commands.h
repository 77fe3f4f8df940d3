/*
 * Declares the dialog's command bodies for register.cpp, which ties each to its command name; a
 * body takes the call's context and returns either the Json reply or an error text.
 */
#pragma once
// The bodies of the import dialog's commands.
#include "dispatcher/dispatcher.h"

namespace orvane::commands::transfer {

using Reply = Result<json::Json, std::string>;

Reply import_library_body(const CommandContext& ctx);
Reply finalize_library_imports_body(const CommandContext& ctx);
Reply read_ovlib_manifest_body(const CommandContext& ctx);
Reply match_ovlib_root_body(const CommandContext& ctx);
Reply refresh_library_watch_body(const CommandContext& ctx);
Reply predict_import_drops_body(const CommandContext& ctx);
Reply get_library_replacements_body(const CommandContext& ctx);

}  // namespace orvane::commands::transfer

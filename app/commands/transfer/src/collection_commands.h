#pragma once
// The bodies of the collection-file dialog's commands.
#include "dispatcher/dispatcher.h"
#include "domain_transfer/transfer_cancel.h"

namespace orvane::commands::transfer {

using Reply = Result<json::Json, std::string>;

// The running collection export and import jobs: a state of its own, so the
// collection dialog's cancel never stops a library transfer.
class CollectionIoJobs : public domain::transfer::LibraryIoJobs {};

Reply export_collections_body(const CommandContext& ctx);
Reply read_ovcol_manifest_body(const CommandContext& ctx);
Result<std::string, std::string> match_ovcol_body(const CommandContext& ctx);  // written as text
Reply import_collections_body(const CommandContext& ctx);
Reply save_collection_io_prefs_body(const CommandContext& ctx);
Reply load_collection_io_prefs_body(const CommandContext& ctx);
Reply cancel_collection_io_body(const CommandContext& ctx);
Reply reset_collection_io_cancel_body(const CommandContext& ctx);

}  // namespace orvane::commands::transfer

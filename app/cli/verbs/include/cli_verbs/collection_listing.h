#pragma once
// get collections: the collection folders and collections with how many
// sounds each holds, parents before children, or nested.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"
#include "database/db.h"
#include "domain_collections/tree_counts.h"
#include "domain_search/union_cache.h"
#include "search_index/state.h"

namespace orvane::cli_verbs {

// Records {"capped","files","id","kind","locked","name","parent","path",
// "position","smart","warning"} (folders also "children" when nested), each
// level its subfolders then its collections, by position (unsigned) then name
// (bytes). A number that is missing from `counts` is null with a sentence that
// says why; absent counts mean the index is still loading. Pins and system
// lists are left out. A folder whose parent is not a folder is listed at the
// top, and folders in a cycle of parents after the rest of the top, each once.
// Errors: internal "could not read the collection folders: …" / "… the
// collections: …". Blocks.
Result<std::vector<cli::SortedJson>, cli::CmdError> collection_records(
    infra::database::Db& db, bool nested, const std::optional<domain::collections::TreeCounts>& counts);

// The records with the member counts of the loaded index; sounds of
// `deleting` libraries count nowhere. `cache` and `epoch` are the window's
// folder unions, filled on the way. Errors: internal "could not read the
// collection counts: …" and those of collection_records. Holds an index lease
// while it counts: the caller must hold none.
Result<std::vector<cli::SortedJson>, cli::CmdError> collection_listing(
    infra::database::Db& db, search_index::SearchIndexState& index, const std::vector<std::uint32_t>& deleting,
    domain::search::UnionCache& cache, std::uint64_t epoch, bool nested);

// --smart <reference>: one smart collection's rules as {"id","name","path",
// "select","q_fields","sort","not_expressed","warnings"} (select is the JSON
// --select takes, or null when a rule cannot be written so). A reference the
// tree cannot resolve keeps its own refusal; a folder, library, library set
// or tag, and a regular collection, are bad arguments; a failed read is
// internal "could not read the smart collection: …". Blocks.
Result<cli::SortedJson, cli::CmdError> smart_rules_reply(infra::database::Db& db, search_index::SearchIndexState& index,
                                                         const std::string& reference);

// The refusal of a request's options before anything is read: --smart names
// one collection and does not combine with --tree.
std::optional<cli::CmdError> collection_options_error(const cli::FlagMap& flags);

}  // namespace orvane::cli_verbs

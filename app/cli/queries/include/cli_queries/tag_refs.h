#pragma once
// Tag texts into tag ids against the search index's tag tree. Nothing is ever
// created: a text that names no tag is an error that says so. Paths are the
// names from the top joined by "/" (no escaping), compared byte for byte and
// then in NFC, so a tag typed on a system that decomposes accents is found.
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "search_index/tag_index.h"

namespace orvane::cli::queries {

// A tag a command acts on: tag:#<id>, tag:<path> or <path>, spaces around it
// trimmed. Errors: badArgs (empty or blank piece, bad id), notFound, ambiguous
// (details.candidates in the tree's walk order).
Result<std::uint32_t, CmdError> resolve_tag_ref(const search_index::TagIndex& tags, std::string_view text);

// A tag condition's path, taken whole: "tag:" is part of the path here.
// Errors: notFound, ambiguous.
Result<std::uint32_t, CmdError> resolve_tag_path(const search_index::TagIndex& tags, std::string_view path);

}  // namespace orvane::cli::queries

#pragma once
// The sounds a changing tool acts on: a result handle's (its whole match set
// when `take_top` is given) or an own collection's members, ordered and cut
// by the selection, mapped to the rows of the live index. The caller holds
// the index's rebuild lock, so the rows stay those sounds until its change
// has patched them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain_mutation/mut_error.h"
#include "domain_mutation/sound_changes.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "mcp_support/selection_order.h"
#include "search_states.h"
#include "unavailable_scope.h"

namespace orvane::mcp_tools {

struct TargetSpec {
  std::optional<std::string> result_handle;
  std::optional<std::uint32_t> collection_id;
  std::string_view what;  // "a rating target", "a tag target"
};

struct ChosenFiles {
  std::vector<domain::mutation::SoundTarget> files;          // in selection order, indexed sounds only
  std::vector<domain::mutation::RatingTarget> rating_targets;  // the same with their rows
  std::uint32_t distinct = 0;
  bool smart_collection = false;  // the target was a smart collection, its members read now
  // Libraries of the handle's sounds whose catalogue cannot be read now: their
  // sounds are not among `files`, and the change counts them as failed.
  std::vector<UnavailableReach> left_out;
};

Result<ChosenFiles, mcp::McpError> choose_target_files(SearchStates& states, const TargetSpec& target,
                                                       const mcp_support::Selection& selection,
                                                       std::string_view failure);

// The members of a collection the assistant created in this run, in order (a
// smart one's as its rule matches now); refused for any other id and when the
// collection is gone.
Result<std::vector<mcp_support::FileKey>, mcp::McpError> own_collection_members(SearchStates& states, std::uint32_t id,
                                                                               std::string_view what,
                                                                               std::string_view failure);

// take_top, order_by and order.
Result<mcp_support::Selection, std::string> decode_selection(const mcp::ArgReader& reader);

// A list of { tree, index } entries: their count (none or null: 0).
Result<std::size_t, std::string> decode_scope_entries(const mcp::ArgReader& reader, std::string_view name);

// Logs "変更系: 内部エラー" with the cause; the reply carries only `message`.
mcp::McpError mut_internal(std::string_view message, std::string_view cause);
mcp::McpError from_mut_error(const domain::mutation::MutError& error);

// Why libraries were left out of a change that went on without them, when the
// cause is one the user can act on (another program holding a database, a
// full disk): the reply's `libraries_failed_reason`. None for any other cause,
// which stays in the log.
std::optional<std::string> libraries_failed_reason(const std::vector<domain::mutation::LibraryFailure>& failures);
// The libraries a change could not change, each once: those whose write
// failed and those its target covers whose catalogue cannot be read
// (`unread`, as unavailable_reach gives them); and the reason for them all,
// as libraries_failed_reason words it.
struct LibrariesFailed {
  std::uint32_t count = 0;
  std::optional<std::string> reason;
};
LibrariesFailed libraries_failed(const std::vector<domain::mutation::LibraryFailure>& failures,
                                 const std::vector<UnavailableReach>& unread);
// The error of a change whose target holds no sound but those of libraries
// that cannot be read (`unread`): worded by what keeps the first (damaged,
// held, a full disk), as a write that met it is; none otherwise.
std::optional<mcp::McpError> nothing_reachable(std::uint32_t target_files, const std::vector<UnavailableReach>& unread);
// The busy error (-32003) of a change none of whose libraries could be
// written because another program held each; none otherwise.
std::optional<mcp::McpError> every_library_busy(const std::vector<domain::mutation::LibraryFailure>& failures);

}  // namespace orvane::mcp_tools

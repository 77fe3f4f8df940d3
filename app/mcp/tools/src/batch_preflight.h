#pragma once
// Before the first op of a batch runs, every op's references are looked up
// as its tool would look them up: tag numbers and ids, result handles and
// their selection, the target collection. A bad reference in a later op so
// ends the call with that op's own refusal while nothing has been changed,
// rather than after earlier ops were applied and taken back. What can only
// be known when an op runs (a collection's members at that point, remove
// positions) is left to its step.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "batch_ops.h"
#include "domain_mutation/batch_steps.h"
#include "mcp/tool_frame.h"
#include "search_states.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

// One op made ready for its step of the batch's one journalled change.
struct ResolvedBatchOp {
  std::string kind;
  // Tag and rating ops: fixed sounds, or an own collection read when the step runs.
  domain::mutation::StepTargets targets;
  std::vector<std::uint32_t> tag_ids;
  domain::mutation::TagLineage lineage;  // tag_apply: what each tag detaches
  std::uint8_t rating = 0;
  // Member ops: the collection, the sounds to add, the 1-based positions to remove.
  std::uint32_t collection_id = 0;
  std::string collection_uuid;
  std::vector<domain::mutation::ItemKey> items;
  std::vector<std::uint32_t> positions;
  std::vector<std::string> warnings;  // what its scope left out
};

// The first op whose references do not resolve gives the call's error,
// unchanged. Reads only; the caller holds the index's rebuild lock.
Result<std::vector<ResolvedBatchOp>, mcp::McpError> resolve_batch_ops(const shell::AppHandle& app, SearchStates& states,
                                                                      const std::vector<ValidatedBatchOp>& ops);

}  // namespace orvane::mcp_tools

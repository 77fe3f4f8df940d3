#pragma once
// One organize call end to end: entry checks, the exclusive write gate, op
// parse, the tree read, planning, the apply phase (one journalled change,
// one undo step, rolled back as a whole when a step fails) and the reply.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_mutation/undo_history.h"
#include "domain_organize/mcp_error_map.h"
#include "domain_organize/organize_args.h"
#include "domain_organize/organize_host.h"
#include "domain_organize/organize_plan.h"
#include "search_index/state.h"

namespace orvane::domain::organize {

inline constexpr std::size_t kMaxOpsPerCall = 200;

struct OrganizeOpResult {
  std::string op;
  std::optional<std::string> target_index;
  std::optional<std::string> index;
  std::optional<bool> index_pending;
  std::optional<std::string> applied_name;
  std::optional<std::uint32_t> added;
  std::optional<std::uint32_t> removed;
  std::optional<std::uint32_t> skipped_duplicates;
  std::optional<std::uint32_t> matched;
  std::optional<std::uint32_t> sorted;
  std::vector<std::string> warnings;  // members left alone, and why
};

struct OrganizeReply {
  bool ok = false;
  std::vector<OrganizeOpResult> results;
  std::uint32_t applied_ops = 0;
  bool undo_available = false;
  std::optional<std::uint32_t> failed_op;
  std::optional<OrganizeErrorCode> code;
  std::optional<std::string> hint;
};

// The tool's JSON result, keys in the order clients read them.
json::Json organize_reply_json(const OrganizeReply& reply);

// The shared states one call works on.
struct OrganizeServices {
  infra::database::Db& db;
  search_index::SearchIndexState& index;
  mutation::UndoHistory& history;
  infra::database::WriteGate& gate;
};

// Blocks the calling thread for the whole call (it may wait for the gate).
// Item filters are evaluated on the search index the call holds.
Result<OrganizeReply, McpError> run_organize(OrganizeServices& services, OrganizeHost& host,
                                             const std::vector<OrganizeOpArgs>& ops);

// The same with another evaluator of item filters (tests).
Result<OrganizeReply, McpError> run_organize(OrganizeServices& services, OrganizeHost& host,
                                             ItemFilterEvaluator& evaluator, const std::vector<OrganizeOpArgs>& ops);

}  // namespace orvane::domain::organize

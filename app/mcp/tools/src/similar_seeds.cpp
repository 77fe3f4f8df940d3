// Members of a seed source and the seeds chosen among them.
#include "similar_seeds.h"

#include <unordered_set>

#include "collection_members.h"
#include "mcp_support/query_evaluation.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using mcp_support::FileKey;

namespace {

constexpr std::string_view kSelectionFailed = "collection similar failed";
// Wording for plain collections only; it is handed to plain_members, while the smart path gets no
// message from here.
constexpr std::string_view kMembersFailed = "failed to resolve the collection members";

}  // namespace

// A system collection is answered at once. The other two kinds end in the same member lookup, but
// only an own collection has its row verified first; a numbered one goes straight there.
Result<std::vector<FileKey>, McpError> seed_source_members(const shell::AppHandle& app, SearchStates& states,
                                                           const SeedSource& source) {
  using K = SeedSource::Kind;
  if (source.kind == K::System) {
    auto items = resolve_system_collection(app, *states.db, source.system);
    ORVANE_TRY(items);
    std::vector<FileKey> out;
    // Brace initialisation widens the file id to 64 bits and would not compile if the conversion
    // could lose digits.
    for (const auto& [library, file] : *items) out.push_back({library, std::int64_t{file}});
    return out;
  }
  if (source.kind == K::OwnCollection) {
    // The row must still be the one the assistant made, not a later node
    // that reuses its id.
    auto row = collection_row(*states.db, source.list_id);
    if (!row)
      return unexpected(
          mcp::internal_error("failed to verify the collection/folder", row.error().display()));
    // A failed read was answered above as an internal error; a missing or replaced row is the
    // caller's stale reference. If list 7 was deleted and its id reused, the row exists but its
    // uuid differs, so it is refused. The uuid must therefore be set for a plain own collection
    // too.
    if (!*row || (*row)->uuid != source.uuid) {
      return unexpected(mcp::invalid_params(
          "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)"));
    }
  }
  return source.smart ? smart_members(states, source.uuid)
                      : plain_members(states, source.list_id, kMembersFailed);
}

namespace {

// The members that match the conditions now, in row order.
Result<std::vector<FileKey>, McpError> matching_members(SearchStates& states, const SeedRequest& request,
                                                        const std::vector<FileKey>& members) {
  // One read access serves both the evaluation and the step from rows back to keys, so the row
  // numbers are interpreted against the index that produced them.
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error(kSelectionFailed, access.error()));
  mcp_support::McpSearchQuery query = request.conditions;
  query.library_scope = mcp_support::LibraryScope::All;  // the scope bounds the candidates, not the seeds
  // Set separately from the keys, so that an empty member list still counts as a given base.
  query.base_given = true;
  query.base_keys = members;
  auto evaluated = mcp_support::evaluate_search_query(*states.db, *access, query, request.home,
                                                      mcp_support::EvalMode::Population);
  if (!evaluated) return unexpected(mcp::internal_error(kSelectionFailed, evaluated.error()));
  auto keys = mcp_support::keys_for_rows(*access, evaluated->rows);
  if (!keys) return unexpected(mcp::internal_error(kSelectionFailed, keys.error()));
  for (const auto& k : *keys) {
    // File ids must fit 32 unsigned bits, 0 to 4294967295. A single key outside that range fails
    // the whole selection rather than being dropped.
    if (k.file_id < 0 || k.file_id > 0xFFFFFFFFll) {
      return unexpected(McpError{mcp::kInternalError, "file key out of range", std::nullopt});
    }
  }
  return std::move(*keys);
}

}  // namespace

Result<SeedSelection, McpError> resolve_similar_seeds(const shell::AppHandle& app, SearchStates& states,
                                                      const SeedRequest& request) {
  auto members = seed_source_members(app, states, request.source);
  ORVANE_TRY(members);
  SeedSelection out;
  // The member set is filled before the switch because AllItems moves the list away. It holds the
  // whole source even when only a few members become seeds.
  for (const auto& m : *members) out.members.insert({m.library_id, m.file_id});
  switch (request.mode) {
    case SeedMode::AllItems:
      out.seeds = std::move(*members);
      break;
    case SeedMode::Positions: {
      std::unordered_set<std::uint32_t> seen;
      // Duplicates are looked for across the whole list before any range check, so positions 0 and
      // 0 are reported as duplicates, not as out of range.
      for (auto p : request.positions) {
        if (!seen.insert(p).second) return unexpected(mcp::invalid_params("positions must not contain duplicates"));
      }
      for (auto p : request.positions) {
        // With three members, 1 to 3 are accepted and 0 and 4 refused. Zero needs its own test,
        // since p - 1 would wrap around in unsigned arithmetic.
        if (p == 0 || p > members->size()) {
          return unexpected(mcp::invalid_params("position out of range (positions are 1-based display order)"));
        }
        // Seeds follow the order of the request: positions 3 and 1 give the third member, then the
        // first.
        out.seeds.push_back((*members)[p - 1]);
      }
      break;
    }
    case SeedMode::Conditions: {
      // When nothing matches, the seeds are empty and the call still succeeds, so the caller has
      // to handle an empty selection.
      auto matching = matching_members(states, request, *members);
      ORVANE_TRY(matching);
      out.seeds = std::move(*matching);
      break;
    }
  }
  return out;
}

}  // namespace orvane::mcp_tools

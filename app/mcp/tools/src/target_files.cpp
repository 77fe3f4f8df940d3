// Choosing the sounds of a changing tool's target.
#include "target_files.h"

#include <set>

#include "base/logging.h"
#include "collection_members.h"
#include "domain_organize/mcp_error_map.h"
#include "mcp_support/handle_check.h"
#include "own_node_refusal.h"
#include "search_index/column_store.h"
#include "search_index/patches.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using namespace mcp_support;
namespace si = search_index;

// The cause is handed to mut_internal_error beside the message, so the reply wording and the
// diagnostic stay two separate arguments; swapping them would put the cause in front of the
// client.
McpError mut_internal(std::string_view message, std::string_view cause) {
  return from_mut_error(domain::mutation::mut_internal_error(message, cause));
}

McpError from_mut_error(const domain::mutation::MutError& error) {
  auto m = domain::organize::mut_error_to_mcp(error);
  return McpError{m.code, m.message, m.data};
}

// The first failure that has a wording decides, in the order of the list; failures without one are
// passed over, so a later library's reason can still reach the reply.
std::optional<std::string> libraries_failed_reason(const std::vector<domain::mutation::LibraryFailure>& failures) {
  for (const auto& f : failures)
    if (auto reason = domain::mutation::library_failure_reason_for_assistant(f.message)) return reason;
  return std::nullopt;
}

LibrariesFailed libraries_failed(const std::vector<domain::mutation::LibraryFailure>& failures,
                                 const std::vector<UnavailableReach>& unread) {
  // A library may have failed its write and be unread as well, so ids go through a set: failures
  // of libraries 3 and 5 with 5 and 8 unread give a count of 3, not 4.
  std::set<std::uint32_t> ids;
  for (const auto& f : failures) ids.insert(f.library_id);
  LibrariesFailed out;
  out.reason = libraries_failed_reason(failures);
  for (const auto& u : unread) {
    ids.insert(u.library_id);
    // A write failure's reason wins; the unread libraries are asked in turn just until one of them
    // gives a reason.
    if (!out.reason) out.reason = domain::mutation::library_failure_reason_for_assistant(u.detail);
  }
  out.count = static_cast<std::uint32_t>(ids.size());
  return out;
}

std::optional<McpError> nothing_reachable(std::uint32_t target_files, const std::vector<UnavailableReach>& unread) {
  // An empty target with nothing unread is not an error here: the caller gets none and has to
  // answer for the empty target itself. Past this line unread has a first entry.
  if (target_files > 0 || unread.empty()) return std::nullopt;
  return from_mut_error(domain::mutation::mut_internal_error("no library of the target can be read", unread.front().detail));
}

std::optional<McpError> every_library_busy(const std::vector<domain::mutation::LibraryFailure>& failures) {
  std::vector<std::string_view> details;
  for (const auto& f : failures) details.push_back(f.message);
  if (!domain::mutation::all_busy(details)) return std::nullopt;
  return from_mut_error(*domain::mutation::mut_busy_error(failures.front().message));
}

// The first argument that does not decode ends the call with its error. Whether the three values
// make sense together is not looked at here.
Result<Selection, std::string> decode_selection(const mcp::ArgReader& reader) {
  Selection out;
  auto top = reader.optional_u32("take_top");
  ORVANE_TRY(top);
  out.take_top = *top;
  auto by = reader.optional_text("order_by");
  ORVANE_TRY(by);
  out.order_by = std::move(*by);
  auto order = reader.optional_text("order");
  ORVANE_TRY(order);
  out.order = std::move(*order);
  return out;
}

Result<std::size_t, std::string> decode_scope_entries(const mcp::ArgReader& reader, std::string_view name) {
  auto entries = reader.optional_record_list(name);
  ORVANE_TRY(entries);
  if (!*entries) return std::size_t{0};
  // The two texts are read just to bring out a decoding error; their values are dropped, and the
  // count alone goes back.
  for (const auto& e : **entries) {
    if (auto tree = e.text("tree"); !tree) return unexpected(tree.error());
    if (auto index = e.text("index"); !index) return unexpected(index.error());
  }
  return (*entries)->size();
}

namespace {

// The smart flag travels with the keys so that choose_target_files can report it without reading
// the collection's row again.
struct OwnMembers {
  std::vector<FileKey> keys;
  bool smart = false;
};

// Looks the id up in the session's own collections first, then in the database, and reads the
// members last. `what` completes the refusal sentence, and `failure` is the message of an internal
// error.
Result<OwnMembers, McpError> own_collection(SearchStates& states, std::uint32_t id,
                                            std::string_view what, std::string_view failure) {
  std::optional<OwnNode> own;
  for (const auto& n : states.own->own_collections()) {
    if (n.id == id) own = n;
  }
  if (!own) {
    return unexpected(refuse_unrecorded_node(*states.db, NodeWord::Collection, id,
                                             "this collection id was not created by MCP in this app session; only "
                                             "MCP-created collections can be used as " + std::string(what)));
  }
  auto row = collection_row(*states.db, id);
  if (!row) return unexpected(mcp::internal_error(failure, row.error().display()));
  // The id alone does not prove that this is still the same collection. A row whose uuid differs
  // from the one recorded is treated like a missing row, so a change cannot land on another
  // collection under the same id.
  if (!*row || (*row)->uuid != own->uuid) {
    return unexpected(mcp::invalid_params(
        "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)"));
  }
  // A smart collection's members are whatever its rule matches now.
  auto members =
      (*row)->smart ? smart_members(states, own->uuid) : plain_members(states, id, failure);
  ORVANE_TRY(members);
  return OwnMembers{std::move(*members), (*row)->smart};
}

}  // namespace

Result<std::vector<FileKey>, McpError> own_collection_members(SearchStates& states,
                                                              std::uint32_t id,
                                                              std::string_view what,
                                                              std::string_view failure) {
  auto own = own_collection(states, id, what, failure);
  ORVANE_TRY(own);
  return std::move(own->keys);
}

Result<ChosenFiles, McpError> choose_target_files(SearchStates& states, const TargetSpec& target,
                                                  const Selection& selection, std::string_view failure) {
  // Read access is held until the function returns, because the handle check and the row lookup
  // below must see one and the same index.
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error(failure, access.error()));
  std::vector<FileKey> keys;
  std::vector<UnavailableReach> left_out;
  bool snapshot = false;
  bool smart = false;
  if (target.result_handle) {
    // The kind is wanted later by order_selection. A handle that does not parse or is not found
    // just leaves `snapshot` false; accepting or refusing it is left to revalidate_result_handle.
    if (auto id = parse_handle(*target.result_handle)) {
      if (auto entry = states.handles->lookup(*id)) snapshot = entry->kind == HandleKind::Snapshot;
    }
    HandleContext ctx = states.handle_context(*access);
    auto checked = revalidate_result_handle(ctx, *target.result_handle);
    ORVANE_TRY(checked);
    keys = std::move(checked->keys);
    for (const auto& library : checked->left_out)
      left_out.push_back({library.id, domain::search::left_out_warning_for_assistant(library), library.detail});
    // A cut has to be taken from the whole match set, not from the sounds the handle lists. When
    // no population comes back, the handle's own keys stay.
    if (selection.take_top) {
      auto population = resolve_selection_population(ctx, *target.result_handle);
      ORVANE_TRY(population);
      if (*population) keys = std::move(**population);
    }
  } else {
    // Without a result handle the collection id is dereferenced unchecked, so the caller must have
    // made sure that one of the two is set.
    auto own = own_collection(states, *target.collection_id, target.what, failure);
    ORVANE_TRY(own);
    keys = std::move(own->keys);
    smart = own->smart;
  }
  // `order` by itself does not start a sort: without take_top or order_by the keys keep the order
  // they came in.
  if (selection.take_top || selection.order_by) {
    std::vector<SelectedFile> files;
    for (const auto& k : keys) {
      files.emplace_back(k.library_id, k.file_id);
    }
    auto ordered = order_selection(*states.db, files, selection, snapshot);
    ORVANE_TRY(ordered);
    // order_selection sorts and cuts `files` in place, so the keys are rebuilt from it.
    keys.clear();
    for (const auto& [lib, file] : files) keys.push_back({lib, file});
  }
  // Each sound once, at its row in the index; sounds the index lacks are left out.
  std::vector<si::FileKey> wanted;
  // `wanted` runs parallel to `keys`, so row_at[i] is the row of keys[i], or empty when the index
  // lacks that sound.
  for (const auto& k : keys) wanted.push_back({static_cast<std::int32_t>(k.library_id), k.file_id});
  auto rows = si::rows_of_sounds(*access, wanted);
  if (!rows) return unexpected(mcp::internal_error(failure, rows.error()));
  const std::vector<std::optional<std::uint32_t>>& row_at = *rows;
  ChosenFiles out;
  out.smart_collection = smart;
  out.left_out = std::move(left_out);
  std::set<std::pair<std::uint32_t, std::int64_t>> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The cut was made before this step, so the result can be smaller than take_top: 10 sounds
    // taken, of which 2 are not in the index, give 8 files. For a repeated sound the first place
    // in the order counts.
    if (!row_at[i] || !seen.emplace(keys[i].library_id, keys[i].file_id).second) continue;
    // Both lists grow in the same step, so an entry of one matches the entry of the other at the
    // same position.
    out.files.push_back({keys[i].library_id, keys[i].file_id});
    out.rating_targets.push_back({keys[i].file_id, keys[i].library_id, *row_at[i]});
  }
  out.distinct = static_cast<std::uint32_t>(out.files.size());
  return out;
}

}  // namespace orvane::mcp_tools

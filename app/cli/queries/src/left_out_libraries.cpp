// The libraries a query covers, from what each of its ranges covered, and
// those of them whose catalogue cannot be read now.
#include <algorithm>

#include "eval_context.h"

namespace orvane::cli::queries {
namespace {

using domain::search::LibraryReach;
using Kind = SelectExpr::Kind;

// The libraries of a result token's sounds; every library when it cannot be read.
LibraryReach token_reach(EvalContext& context, const std::string& token) {
  if (!context.services().tokens) return LibraryReach::every();
  auto hit = context.services().tokens->lookup(token, context.services().now);
  if (!hit || !hit->keys) return LibraryReach::every();
  std::set<std::uint32_t> ids;
  for (const auto& k : *hit->keys)
    if (k.library_id > 0) ids.insert(static_cast<std::uint32_t>(k.library_id));
  return LibraryReach::only(std::move(ids));
}

LibraryReach ref_reach(EvalContext& context, const SoundRef& ref) {
  auto libraries = context.libraries();
  if (const auto* file = std::get_if<FileRef>(&ref)) {
    if (libraries)
      for (const auto& l : **libraries)
        if (l.uuid == file->library_uuid) return LibraryReach::only({l.id});
    return LibraryReach::none();
  }
  if (std::holds_alternative<ScratchRef>(ref)) return LibraryReach::none();
  if (const auto* path = std::get_if<PathRef>(&ref)) {
    // A path under a library's root is that library's; another one is found
    // by the file's name and size, in any library.
    if (libraries)
      for (const auto& l : **libraries)
        if (relative_under_root(path->path, l.root)) return LibraryReach::only({l.id});
    return LibraryReach::every();
  }
  if (const auto* result = std::get_if<ResultRef>(&ref)) return token_reach(context, result->token);
  return LibraryReach::every();  // the selection, the Checked list
}

LibraryReach condition_reach(EvalContext& context, const SelectExpr& node) {
  switch (node.kind) {
    case Kind::All: {
      LibraryReach reach = LibraryReach::every();
      for (const auto& child : node.children) reach.narrow(condition_reach(context, child));
      return reach;
    }
    case Kind::Any: {
      LibraryReach reach = LibraryReach::none();
      for (const auto& child : node.children) reach.unite(condition_reach(context, child));
      return reach;
    }
    case Kind::In: {
      LibraryReach reach = LibraryReach::none();
      for (const auto& range : node.ranges) {
        auto covered = context.range_reach.find(range_ref_text(range));
        reach.unite(covered == context.range_reach.end() ? LibraryReach::every() : covered->second);
      }
      return reach;
    }
    case Kind::InResult: return token_reach(context, node.text);
    case Kind::Refs: {
      LibraryReach reach = LibraryReach::none();
      for (const auto& ref : node.refs) reach.unite(ref_reach(context, ref));
      return reach;
    }
    default:
      // A not, a text, a tag or a condition may take in any library's sounds.
      return LibraryReach::every();
  }
}

}  // namespace

Result<void, CmdError> leave_out_unreadable_libraries(EvalContext& context, const std::optional<SelectExpr>& condition,
                                                      SoundSet& set) {
  auto unreadable = domain::search::libraries_out_of_reach(context.db(), LibraryReach::every());
  if (unreadable.empty()) return {};
  auto rows = context.with_view([&](search_index::IndexView& view) {
    search_index::RowSet held;
    for (const auto& library : unreadable) held |= view.scope_index.library_files(library.id);
    return held;
  });
  ORVANE_TRY(rows);
  set.rows -= *rows;
  const LibraryReach reach = condition ? condition_reach(context, *condition) : LibraryReach::every();
  for (auto& library : unreadable) {
    if (!reach.covers(library.id)) continue;
    context.warn(domain::search::left_out_warning(library));
    if (std::none_of(context.unread_libraries.begin(), context.unread_libraries.end(),
                     [&](const auto& seen) { return seen.id == library.id; }))
      context.unread_libraries.push_back(std::move(library));
  }
  return {};
}

}  // namespace orvane::cli::queries

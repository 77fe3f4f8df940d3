// Ranges: libraries, folders, collections, library sets, folders on disk,
// the scratch list and the window's search scope.
#include <algorithm>
#include <filesystem>

#include "base/logging.h"
#include "cli_queries/tree_names.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/library_reach.h"
#include "scan/root_lookup.h"
#include "catalogue_reads.h"
#include "database/libraries.h"
#include "eval_context.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;
using domain::search::LibraryReach;
using search_index::RowSet;

constexpr std::string_view kLog = "orvane::cli";

Result<std::vector<std::uint32_t>, CmdError> library_set_members(EvalContext& context, std::int32_t set_id) {
  auto ids = read_core_ids(context.db(), "SELECT library_id FROM library_set_members WHERE set_id = ?1 ORDER BY library_id", set_id);
  ORVANE_TRY(ids);
  return std::vector<std::uint32_t>(ids->begin(), ids->end());
}

// Members of the collections (plain ones) among `list_ids`.
Result<SoundKeys, CmdError> collection_members(EvalContext& context, const std::vector<std::int32_t>& list_ids) {
  SoundKeys out;
  for (auto id : list_ids) {
    auto keys = read_core_keys(context.db(), "SELECT library_id, file_id FROM list_items WHERE list_id = ?1 ORDER BY position", id);
    ORVANE_TRY(keys);
    out.insert(out.end(), keys->begin(), keys->end());
  }
  return out;
}

// The rows of these libraries. A library whose catalogue cannot be read is
// refused where the range is left out or kept; elsewhere it is said once the
// whole query is evaluated (leave_out_unreadable_libraries), as every range's are.
Result<RowSet, CmdError> rows_of_libraries(EvalContext& context, const RangeRef& range, bool positive,
                                           const std::vector<std::uint32_t>& ids) {
  ORVANE_TRY(context.unreadable_libraries_in(range_ref_text(range), ids, positive));
  return context.with_view([&](search_index::IndexView& view) {
    RowSet rows;
    for (auto id : ids) rows |= view.scope_index.library_files(id);
    return rows;
  });
}

// The rows of a folder below a library's root ("" for the whole library),
// none when the index knows no such folder.
Result<std::optional<RowSet>, CmdError> rows_under(EvalContext& context, const RangeRef& range, bool positive,
                                                   std::uint32_t library_id, const std::string& relative) {
  if (relative.empty()) {
    auto rows = rows_of_libraries(context, range, positive, {library_id});
    ORVANE_TRY(rows);
    return std::optional<RowSet>(std::move(*rows));
  }
  ORVANE_TRY(context.unreadable_libraries_in(range_ref_text(range), {library_id}, positive));
  return context.with_view([&](search_index::IndexView& view) -> std::optional<RowSet> {
    auto dir = view.scope_index.dir_id_for_path(library_id, relative);
    if (!dir) return std::nullopt;
    return view.scope_index.subtree_files(*dir);
  });
}

// The libraries the members of plain collections belong to.
LibraryReach libraries_of_keys(const SoundKeys& keys) {
  std::set<std::uint32_t> ids;
  for (const auto& k : keys)
    if (k.library_id > 0) ids.insert(static_cast<std::uint32_t>(k.library_id));
  return LibraryReach::only(std::move(ids));
}

// Members of a library whose catalogue cannot be read, left out or kept,
// would be judged as if the collection held none: refused there. Elsewhere
// they are said with the query's other unreadable libraries.
Result<void, CmdError> refuse_unread_members(EvalContext& context, const RangeRef& range, bool positive,
                                             const SoundKeys& members) {
  if (!context.on_refusing_side(positive)) return {};
  std::vector<std::uint32_t> libraries;
  for (const auto& k : members)
    if (k.library_id > 0) libraries.push_back(static_cast<std::uint32_t>(k.library_id));
  if (libraries.empty()) return {};
  for (const auto& library : domain::search::unreadable_libraries(context.db(), libraries))
    ORVANE_TRY(context.refused_where_deciding(
        CmdError::make("unreadable", range_ref_text(range) + ": library " + library.name + " could not be read (" +
                                         library.reason + "), so its sounds in the collection cannot be judged")
            .with_hint("nothing was changed or written: what is left out or kept must be readable; repair the library, "
                       "or leave the collection out of the selection"),
        positive));
  return {};
}

// What a range that selects no sound stands for, and whether a warning
// already says why.
struct Emptiness {
  EvalContext::Standing standing = EvalContext::Standing::Empty;
  bool said = false;

  void gone(bool with_warning) {
    standing = EvalContext::Standing::NamesNothing;
    said = with_warning;
  }
};

// `reach`: the libraries it covers.
Result<SoundSet, CmdError> evaluate_home(EvalContext& context, const RangeRef& range, bool positive, Emptiness& emptiness,
                                         LibraryReach& reach) {
  SoundSet out;
  auto home = context.services().home ? context.services().home() : std::nullopt;
  auto libraries = context.libraries();
  ORVANE_TRY(libraries);
  auto every_library = [&](std::optional<std::string> warning, const std::string& why) -> Result<SoundSet, CmdError> {
    // A query may read everything, as the app's search does; a changing
    // command must never widen to it.
    if (context.services().changing)
      return unexpected(CmdError::make("badArgs", "home: cannot be used here: " + why)
                            .with_hint("set the search scope in the app, or name the range (library:<name>, libfolder:<name>)"));
    if (warning) context.warn(std::move(*warning));
    reach = LibraryReach::every();
    auto universe = context.universe_rows();
    ORVANE_TRY(universe);
    out.rows = **universe;
    return out;
  };
  if (!home || (!home->folder_id && !home->library_id)) return every_library(std::nullopt, "the app has no search scope set");
  const auto library = home->library_id
                           ? std::find_if((*libraries)->begin(), (*libraries)->end(),
                                          [&](const LibraryInfo& l) { return l.id == *home->library_id; })
                           : (*libraries)->end();
  if (home->dir_path && home->library_id) {
    // A folder of one library: what is gone matches nothing, never more.
    if (library == (*libraries)->end()) {
      logging::warn(kLog, "CLI: home: のライブラリが見つかりません (空の範囲)");
      context.warn("home: the home library no longer exists, so home: matched nothing (set the home again in the app)");
      emptiness.gone(true);
      return out;
    }
    reach = LibraryReach::only({library->id});
    const std::string relative = relative_under_root(*home->dir_path, library->root).value_or(*home->dir_path);
    auto rows = rows_under(context, range, positive, library->id, relative);
    ORVANE_TRY(rows);
    if (!*rows) {
      logging::warn(kLog, "CLI: home: のサブフォルダが索引に無く空の範囲になりました");
      context.warn("home: the home folder \"" + *home->dir_path +
                   "\" is no longer in the library, so home: matched nothing (set the home again in the app)");
      emptiness.gone(true);
      return out;
    }
    out.rows = std::move(**rows);
    return out;
  }
  std::optional<std::vector<std::uint32_t>> ids;
  if (home->folder_id) {
    auto found = domain::search::organizing_folder_scope_ids(context.db(), *home->folder_id);
    if (!found) return unexpected(internal_error(found.error().display()));
    ids = std::move(*found);
  } else if (library != (*libraries)->end()) {
    ids = std::vector<std::uint32_t>{library->id};
  }
  if (!ids) {
    logging::warn(kLog, "CLI: home: のホームが見つからず全体を範囲にしました");
    return every_library("home: the home library or folder no longer exists, so home: covers all libraries (as in the app)",
                         "the home library or folder no longer exists");
  }
  reach = LibraryReach::only(std::set<std::uint32_t>(ids->begin(), ids->end()));
  auto rows = rows_of_libraries(context, range, positive, *ids);
  ORVANE_TRY(rows);
  out.rows = std::move(*rows);
  return out;
}

Result<SoundSet, CmdError> range_sounds(EvalContext& context, const RangeRef& range, bool positive, Emptiness& emptiness,
                                        LibraryReach& reach) {
  using RK = RangeRef::Kind;
  SoundSet out;
  switch (range.kind) {
    case RK::Scratch: {
      reach = LibraryReach::none();
      auto items = context.scratch_items();
      ORVANE_TRY(items);
      for (const auto& item : **items) out.scratch.insert(item.id);
      return out;
    }
    case RK::Home: return evaluate_home(context, range, positive, emptiness, reach);
    case RK::Dir: {
      // A folder inside a library; a folder above a root names no library
      // folder, so a command cannot reach every library by a short path.
      auto libraries = context.libraries();
      ORVANE_TRY(libraries);
      bool inside = false, known = false;
      std::set<std::uint32_t> holding;
      for (const auto& library : **libraries) {
        auto relative = relative_under_root(range.path, library.root);
        if (!relative) continue;
        inside = true;
        holding.insert(library.id);
        auto rows = rows_under(context, range, positive, library.id, *relative);
        ORVANE_TRY(rows);
        if (!*rows) continue;
        known = true;
        out.rows |= **rows;
      }
      if (!inside)
        return unexpected(CmdError::make("notFound", infra::scan::no_library_folder_message(range.path))
                              .with_hint(infra::scan::kDirScopeHint));
      reach = LibraryReach::only(std::move(holding));
      // A folder the index does not know holds no sound; it names nothing
      // unless it is there on disk (a typo, a folder renamed since).
      std::error_code ec;
      if (!known && !std::filesystem::is_directory(range.path, ec)) emptiness.gone(false);
      return out;
    }
    case RK::Library:
    case RK::LibFolder:
    case RK::LibrarySet: {
      // The libraries the named node covers.
      using Lookup = Result<std::vector<TreeItem>, CmdError> (*)(infra::database::Db&);
      const Lookup lookup = range.kind == RK::Library     ? &library_lookup
                           : range.kind == RK::LibFolder ? &library_folder_lookup
                                                         : &library_set_lookup;
      const char* kind = range.kind == RK::Library ? "library" : range.kind == RK::LibFolder ? "libfolder" : "library-set";
      auto items = lookup(context.db());
      ORVANE_TRY(items);
      auto item = resolve_tree_name(*items, range.name, kind);
      ORVANE_TRY(item);
      std::vector<std::uint32_t> libraries(1, static_cast<std::uint32_t>(item->id));
      if (range.kind == RK::LibFolder) {
        auto ids = domain::search::organizing_folder_scope_ids(context.db(), static_cast<std::uint32_t>(item->id));
        if (!ids) return unexpected(internal_error(ids.error().display()));
        libraries = ids->value_or(std::vector<std::uint32_t>{});
      } else if (range.kind == RK::LibrarySet) {
        auto members = library_set_members(context, item->id);
        ORVANE_TRY(members);
        libraries = std::move(*members);
      }
      reach = LibraryReach::only(std::set<std::uint32_t>(libraries.begin(), libraries.end()));
      auto rows = rows_of_libraries(context, range, positive, libraries);
      ORVANE_TRY(rows);
      out.rows = std::move(*rows);
      return out;
    }
    case RK::Collection:
    case RK::ColFolder: {
      auto items = collection_lookup(context.db());
      ORVANE_TRY(items);
      std::vector<const TreeItem*> collections;
      std::optional<TreeItem> named;
      if (range.kind == RK::Collection) {
        auto item = resolve_tree_name(*items, range.name, "collection");
        ORVANE_TRY(item);
        named = std::move(*item);
        collections.push_back(&*named);
      } else {
        auto folders = collection_folder_lookup(context.db());
        ORVANE_TRY(folders);
        auto folder = resolve_tree_name(*folders, range.name, "colfolder");
        ORVANE_TRY(folder);
        collections = collections_in_folder(*items, *folder);
      }
      // A smart collection holds what its rule selects now, run before the
      // index was locked; a plain one its members.
      std::vector<std::int32_t> lists;
      SoundKeys keys;
      RowSet smart_rows;
      reach = LibraryReach::none();
      for (const TreeItem* c : collections) {
        if (!c->smart) {
          lists.push_back(c->id);
          continue;
        }
        auto members = context.smart_members.find(c->uuid);
        if (members == context.smart_members.end())
          return unexpected(CmdError::make("notReady", "collection:" + c->name +
                                                           " is a smart collection, which a refreshed result token cannot run again yet")
                                .with_hint("name the smart collection in the command itself, or leave out --refresh"));
        // Named itself in a change, one that cannot be evaluated is refused;
        // so is a folder that holds it, at any depth, where a change or an
        // export leaves the folder out or keeps it (its complement would take
        // in the collection's sounds). Elsewhere the folder counts its other
        // collections and says so.
        if (context.on_refusing_side(positive) || (context.services().changing && range.kind == RK::Collection))
          if (auto refused = smart_change_refusal(c->name, members->second.kind)) return unexpected(std::move(*refused));
        // One it cannot evaluate selects nothing, so it reaches no library.
        if (auto warning = smart_selection_warning(c->name, members->second.kind)) {
          context.warn(std::move(*warning));
          if (range.kind == RK::Collection) emptiness.said = true;
        } else {
          reach.unite(domain::search::smart_rule_reach(context.db(), c->uuid));
        }
        // Rows of the generation the evaluation holds (it checked), or keys.
        if (members->second.by_keys)
          keys.insert(keys.end(), members->second.keys.begin(), members->second.keys.end());
        else
          smart_rows |= members->second.rows;
      }
      auto plain = collection_members(context, lists);
      ORVANE_TRY(plain);
      ORVANE_TRY(refuse_unread_members(context, range, positive, *plain));
      reach.unite(libraries_of_keys(*plain));
      keys.insert(keys.end(), plain->begin(), plain->end());
      auto rows = context.rows_of_keys(keys);
      ORVANE_TRY(rows);
      out.rows = std::move(*rows);
      out.rows |= smart_rows;
      return out;
    }
  }
  return out;
}

}  // namespace

Result<SoundSet, CmdError> evaluate_range(EvalContext& context, const RangeRef& range, bool positive) {
  Emptiness emptiness;
  LibraryReach reach = LibraryReach::every();
  auto out = range_sounds(context, range, positive, emptiness, reach);
  ORVANE_TRY(out);
  context.range_reach.insert_or_assign(range_ref_text(range), reach);
  if (!out->rows.isEmpty() || !out->scratch.empty()) return out;
  // A range whose every library cannot be read is said as such, not as empty.
  if (!reach.is_every() && !domain::search::libraries_out_of_reach(context.db(), reach).empty()) emptiness.said = true;
  // What names nothing is judged even where a warning said why (a home gone
  // is refused where it is left out); what is empty is said once.
  if (!emptiness.said || (emptiness.standing == EvalContext::Standing::NamesNothing && context.on_refusing_side(positive)))
    ORVANE_TRY(context.selects_nothing(range_ref_text(range), emptiness.standing, positive));
  return out;
}

}  // namespace orvane::cli::queries

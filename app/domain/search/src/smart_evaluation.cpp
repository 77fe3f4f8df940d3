/*
 * Turns the text of a smart rule into index hits. The text is parsed and validated, organizing
 * folders are widened into library ids, directory references are resolved to current ids, and an
 * index query is then built and executed. The two scope steps edit the SmartQuery in place, so
 * they must run before its ids are copied into the run and the request. Pinning works the other
 * way: it writes directory ids into the text as library uuid and path, which later resolution uses
 * in place of the numeric ids.
 */
#include "domain_search/smart_evaluation.h"

#include <algorithm>

#include "base/logging.h"
#include "domain_search/index_query.h"

namespace orvane::domain::search {

// The single id comes first and duplicates stay: 4 with {4, 7} gives {4, 4, 7}.
std::vector<std::uint32_t> join_single_and_list_ids(
    const std::optional<std::uint32_t>& single, const std::optional<std::vector<std::uint32_t>>& list) {
  std::vector<std::uint32_t> out;
  if (single) out.push_back(*single);
  if (list) out.insert(out.end(), list->begin(), list->end());
  return out;
}

std::vector<std::uint32_t> list_ids_or_empty(const std::optional<std::vector<std::uint32_t>>& list) {
  return list.value_or(std::vector<std::uint32_t>{});
}

// Adds the libraries under each scope folder to library_ids. In strict mode the first failed
// lookup is returned with the query unchanged, as library_ids is assigned after the loop;
// otherwise that folder is logged and skipped.
Result<void, std::string> expand_organizing_folder_scopes(SmartQuery& query, CataloguePort& catalogue,
                                                          bool strict) {
  if (!query.scope_folder_ids || query.scope_folder_ids->empty()) return {};
  std::vector<std::uint32_t> libraries = list_ids_or_empty(query.library_ids);
  // A single libraryId beside folders joins the widened list: left out, it was
  // silently dropped, since the list takes precedence over the single id.
  if (!query.library_ids && query.library_id) libraries.push_back(*query.library_id);
  for (std::uint32_t folder : *query.scope_folder_ids) {
    auto ids = catalogue.organizing_folder_scope_ids(folder);
    if (!ids) {
      if (strict) return unexpected("organizing folder scope lookup failed: " + ids.error());
      logging::record(logging::Level::Warn, "orvane::commands::search",
                      "整理フォルダの配下解決に失敗 (空展開で続行)",
                      {{"error", ids.error()}, {"folder_id", std::to_string(folder)}});
      continue;
    }
    if (!*ids) continue;
    for (std::uint32_t id : **ids) {
      // Keeps the first occurrence of an id: libraries {1, 2} and a folder holding {2, 5} give {1,
      // 2, 5}.
      if (std::find(libraries.begin(), libraries.end(), id) == libraries.end()) libraries.push_back(id);
    }
  }
  // Set even when no folder yielded a library, and then as a present but empty list.
  query.library_ids = std::move(libraries);
  return {};
}

// False means that a reference names an unknown library or directory, which is not an error; a
// failed lookup is. The references that do resolve are still used.
Result<bool, std::string> resolve_scope_dir_refs(SmartQuery& query, SearchIndexPort& index,
                                                 CataloguePort& catalogue) {
  if (!query.scope_dir_refs) return true;
  bool every_one_named = true;
  std::vector<std::pair<std::uint32_t, std::string>> wanted;
  for (const ScopeDirRef& ref : *query.scope_dir_refs) {
    // Library uuids are resolved before the read lease is taken, so these catalogue calls do not
    // run while it is held.
    auto id = catalogue.library_id_for_uuid(ref.library_uuid);
    if (!id) return unexpected(std::move(id).error());
    if (*id) {
      wanted.push_back({**id, ref.path});
    } else {
      every_one_named = false;
    }
  }
  std::vector<std::uint32_t> dirs;
  auto lease = index.read_lease();
  if (!lease) return unexpected(std::move(lease).error());
  for (const auto& [library_id, path] : wanted) {
    auto dir = index.dir_id_for_path(**lease, library_id, path);
    if (!dir) return unexpected(std::move(dir).error());
    if (!*dir) every_one_named = false;
    if (*dir && std::find(dirs.begin(), dirs.end(), **dir) == dirs.end()) dirs.push_back(**dir);
  }
  // References win over numeric ids, so both numeric forms are replaced, even by an empty list.
  query.scope_dir_id.reset();
  query.scope_dir_ids = std::move(dirs);
  return every_one_named;
}

Result<std::string, std::string> pin_scope_dirs(std::string_view text, SearchIndexPort& index,
                                                CataloguePort& catalogue) {
  auto parsed = parse_smart_query(text);
  if (!parsed) return unexpected(std::move(parsed).error());
  std::vector<std::uint32_t> dirs = join_single_and_list_ids(parsed->scope_dir_id, parsed->scope_dir_ids);
  if (dirs.empty()) return std::string(text);
  std::vector<std::pair<std::uint32_t, std::string>> located;
  {
    // The inner block gives the lease back before the catalogue is asked for uuids.
    auto lease = index.read_lease();
    if (!lease) return unexpected(std::move(lease).error());
    for (std::uint32_t dir : dirs) {
      auto where = index.dir_location(**lease, dir);
      if (!where) return unexpected(std::move(where).error());
      if (*where) located.push_back(std::move(**where));
    }
  }
  OrderedJson refs = OrderedJson::array();
  for (const auto& [library_id, path] : located) {
    auto uuid = catalogue.library_uuid_for_id(library_id);
    if (!uuid) return unexpected(std::move(uuid).error());
    if (!*uuid) continue;
    OrderedJson ref = OrderedJson::object();
    ref["libraryUuid"] = **uuid;
    ref["path"] = path;
    refs.push_back(std::move(ref));
  }
  // Already read strictly above; parsed again only to keep the members' order.
  OrderedJson out = OrderedJson::parse(text);
  // Replaces earlier references; the numeric scope members stay in the text.
  out["scopeDirRefs"] = std::move(refs);
  return out.dump();
}

SmartQueryOutcome run_smart_query(SearchIndexPort& index, CataloguePort& catalogue,
                                  std::string_view text, bool strict, std::int64_t now_ms) {
  auto parsed = parse_smart_query(text);
  if (!parsed) return SmartQueryBroken{};
  auto conditions = validate_smart_query(*parsed, std::max<std::int64_t>(now_ms, 0));
  if (!conditions) return SmartQueryBroken{};
  SmartQuery& q = *parsed;
  // Must be worked out before the expansion, which fills library_ids. With libraryId 3 and a
  // folder holding 5, the list becomes {3, 5}, and joining the single id again would report 3
  // twice.
  const bool single_merged = !q.library_ids && q.library_id && q.scope_folder_ids &&
                             !q.scope_folder_ids->empty();
  if (auto expanded = expand_organizing_folder_scopes(q, catalogue, strict); !expanded) {
    return std::move(expanded).error();
  }
  auto named = resolve_scope_dir_refs(q, index, catalogue);
  if (!named) return std::move(named).error();
  SmartQueryRun run;
  run.dir_refs_missing = !*named;
  run.library_ids = single_merged ? list_ids_or_empty(q.library_ids)
                                  : join_single_and_list_ids(q.library_id, q.library_ids);
  run.folder_ids = list_ids_or_empty(q.scope_folder_ids);
  run.tag_ids = list_ids_or_empty(q.tag_ids);
  run.dir_ids = join_single_and_list_ids(q.scope_dir_id, q.scope_dir_ids);

  UiSearchRequestDto request;
  request.query = q.query;
  request.search_fields = q.search_fields;
  request.sort = q.sort;
  request.library_id = q.library_id;
  request.library_ids = q.library_ids;
  request.format_filters = q.format_filters;
  request.tag_ids = q.tag_ids;
  request.tag_mode = q.tag_mode;
  request.scope_dir_id = q.scope_dir_id;
  request.scope_dir_ids = q.scope_dir_ids;
  // A fresh, empty set of pending deletions: a rule's members do not vanish
  // while a library is being deleted.
  IndexQuery query = build_index_query(std::move(request), {}, 5000);
  query.conditions = std::move(*conditions);
  auto hits = execute_index_query(index, query);
  if (!hits) return std::move(hits).error();
  run.hits = std::move(*hits);
  return run;
}

}  // namespace orvane::domain::search

// Evaluating the condition tree of a sound query.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/unicode.h"
#include "catalogue_reads.h"
#include "cli_queries/tag_refs.h"
#include "eval_context.h"
#include "sort_refusal.h"
#include "search_index/column_store.h"
#include "search_index/search.h"

namespace orvane::cli::queries {

namespace dbns = infra::database;
using search_index::RowSet;
using Kind = SelectExpr::Kind;

CmdError stale_position_error(const ScratchRef& ref) {
  // A position counted in a list that has changed names another item now (or
  // none): refused, so a piped change never acts on the wrong one.
  return CmdError::make("stale", "scratch:#" + std::to_string(ref.number) +
                                     " was counted in an earlier scratch list; the list has changed since the command that printed it")
      .with_hint("run the command before the | again, so that the positions are current");
}

Result<SoundKeys, CmdError> checked_list_keys(EvalContext& context) {
  return read_core_keys(context.db(), "SELECT library_id, file_id FROM check_entries ORDER BY added_at, library_id, file_id");
}

// The set a whole condition selects, within the universe, with the rule for
// which Scratch items stay.
Result<SoundSet, CmdError> evaluate_selection(EvalContext& context, const std::optional<SelectExpr>& condition);

namespace {

Result<SoundSet, CmdError> evaluate_cond(EvalContext& context, const SelectExpr& node, bool positive);

bool scratch_leaf_in_play(const SelectExpr& node, bool positive) {
  switch (node.kind) {
    case Kind::Not: return !node.children.empty() && scratch_leaf_in_play(node.children[0], !positive);
    case Kind::All:
    case Kind::Any:
      return std::any_of(node.children.begin(), node.children.end(),
                         [&](const SelectExpr& c) { return scratch_leaf_in_play(c, positive); });
    default: break;
  }
  if (!positive) return false;
  switch (node.kind) {
    case Kind::InResult: return true;
    case Kind::In:
      return std::any_of(node.ranges.begin(), node.ranges.end(),
                         [](const RangeRef& r) { return r.kind == RangeRef::Kind::Scratch; });
    case Kind::Refs:
      return std::any_of(node.refs.begin(), node.refs.end(), [](const SoundRef& r) {
        if (std::holds_alternative<ScratchRef>(r) || std::holds_alternative<ResultRef>(r)) return true;
        auto* set = std::get_if<AppSetRef>(&r);
        return set && !set->checked;
      });
    default: return false;
  }
}

// Keys into a set: library sounds by row, scratch items by id; counts what is gone.
Result<SoundSet, CmdError> set_of_keys(EvalContext& context, const SoundKeys& keys, std::uint64_t* missing) {
  SoundSet set;
  auto rows = context.rows_of_keys(keys);
  ORVANE_TRY(rows);
  set.rows = std::move(*rows);
  std::uint64_t library_keys = 0;
  for (const auto& k : keys) {
    if (k.library_id != 0) {
      ++library_keys;
      continue;
    }
    auto items = context.scratch_items();
    ORVANE_TRY(items);
    bool found = std::any_of((*items)->begin(), (*items)->end(), [&](const ScratchSound& s) { return s.id == k.file_id; });
    if (found) set.scratch.insert(static_cast<std::uint32_t>(k.file_id));
    else if (missing) ++*missing;
  }
  if (missing && set.rows.cardinality() < library_keys) *missing += library_keys - set.rows.cardinality();
  return set;
}

// The search bar's expression over the scratch items' texts.
bool scratch_text_matches(const ScratchSound& item, const search_index::QueryGroups& groups,
                          const search_index::UiSearchFields& fields) {
  std::string text = fields.file_name ? fold_for_compare(item.file_name) : std::string();
  const std::pair<const char*, bool> keys[] = {{"title", fields.title},
                                               {"artist", fields.artist},
                                               {"description", fields.description},
                                               {"genre", fields.genre},
                                               {"ucs", fields.ucs}};
  for (const auto& [key, searched] : keys)
    if (auto it = item.metadata.find(key); searched && it != item.metadata.end())
      text += "\n" + fold_for_compare(it->second);
  for (const auto& group : groups) {
    bool all = !group.empty();
    for (const auto& term : group) {
      bool hit = term.text == "*" || text.find(fold_for_compare(term.text)) != std::string::npos;
      if (hit == term.negated) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

search_index::UiSearchFields fields_of_names(const std::vector<std::string>& names) {
  search_index::UiSearchFields f{false, false, false, false, false, false, false};
  for (const auto& n : names) {
    if (n == "name") f.file_name = true;
    if (n == "dir") f.folder_path = true;
    if (n == "title") f.title = true;
    if (n == "producer") f.artist = true;
    if (n == "description") f.description = true;
    if (n == "genre") f.genre = true;
    if (n == "ucs") f.ucs = true;
  }
  return f;
}

Result<SoundSet, CmdError> evaluate_index_query(EvalContext& context, const search_index::IndexQuery& query) {
  // The text first, holding no part of the index: a long one keeps no other search waiting.
  auto text = context.text_stage(query);
  ORVANE_TRY(text);
  auto rows = context.with_view(search_index::search_field_mask(query.search_fields), [&](search_index::IndexView& view) {
    return search_index::run_pipeline(view, query, search_index::PipelineMode::Normal, {&*text}).hits;
  });
  ORVANE_TRY(rows);
  SoundSet out;
  out.rows = std::move(*rows);
  return out;
}

Result<SoundSet, CmdError> evaluate_text(EvalContext& context, const std::string& text) {
  search_index::IndexQuery query;
  query.query_text = text;
  query.search_fields = context.field_override.value_or(context.services().search_fields);
  auto out = evaluate_index_query(context, query);
  if (!out) return out;
  auto items = context.scratch_items();
  ORVANE_TRY(items);
  auto groups = search_index::tokenize_query(text);
  if (!groups.empty())
    for (const auto& item : **items)
      if (scratch_text_matches(item, groups, *query.search_fields)) out->scratch.insert(item.id);
  return out;
}

// A tag as a reference is written: tag:<path> or tag:#<id>.
std::string tag_ref_text(const std::string& written) { return written.rfind("tag:", 0) == 0 ? written : "tag:" + written; }

Result<SoundSet, CmdError> evaluate_tags(EvalContext& context, const SelectExpr& node, bool positive) {
  auto ids = context.with_view([&](search_index::IndexView& view) -> Result<std::vector<std::uint32_t>, CmdError> {
    std::vector<std::uint32_t> out;
    // A path as get tags prints it, or a tag reference (tag:<path>, tag:#<id>).
    for (const auto& path : node.tags) {
      auto id = resolve_tag_ref(view.tag_index, path);
      ORVANE_TRY(id);
      out.push_back(*id);
    }
    return out;
  });
  ORVANE_TRY(ids);
  if (!*ids) return unexpected(ids->error());
  search_index::IndexQuery query;
  query.tag_ids = **ids;
  query.tag_mode_any = !node.all_tags;
  auto out = evaluate_index_query(context, query);
  ORVANE_TRY(out);
  // A tag on no sound exists and holds none, in a list of tags too; each of
  // a list is asked alone (an all-of pair that shares no sound is no such
  // tag: each of them holds sounds). A path that names no tag was refused.
  for (std::size_t i = 0; i < node.tags.size(); ++i) {
    bool none = out->rows.isEmpty();
    if (node.tags.size() > 1) {
      search_index::IndexQuery one;
      one.tag_ids = {(**ids)[i]};
      auto alone = evaluate_index_query(context, one);
      ORVANE_TRY(alone);
      none = alone->rows.isEmpty();
    }
    if (none) ORVANE_TRY(context.selects_nothing(tag_ref_text(node.tags[i]), EvalContext::Standing::Empty, positive));
  }
  return out;
}

// A condition leaf as --select writes it: {"q":"rain"}, {"where":"rating>=3"},
// {"untagged":true}.
std::string condition_text(const SelectExpr& node) {
  SortedJson leaf = SortedJson::object();
  switch (node.kind) {
    case Kind::Query: leaf["q"] = node.text; break;
    case Kind::Untagged: leaf["untagged"] = true; break;
    case Kind::UntaggedUcs: leaf["untagged"] = "ucs"; break;
    case Kind::Where: {
      const auto& w = node.where;
      std::string text = w.field + (w.op == WhereOp::In ? " in " : std::string(where_op_text(w.op)));
      for (std::size_t i = 0; i < w.values.size(); ++i) text += (i ? "," : "") + w.values[i];
      leaf["where"] = std::move(text);
      break;
    }
    default: break;
  }
  return leaf.dump();
}

// What a condition leaf (a search text, --untagged, a --where rule) selects.
Result<SoundSet, CmdError> condition_set(EvalContext& context, const SelectExpr& node) {
  if (node.kind == Kind::Query) return evaluate_text(context, node.text);
  if (node.kind == Kind::Where) return eval_where_leaf(context, node.where);
  search_index::IndexQuery query;
  search_index::WhereFilter f;
  f.kind = search_index::WhereKind::Untagged;
  f.flag = node.kind == Kind::Untagged ? 0 : 1;
  query.where_filters = std::vector<search_index::WhereFilter>{f};
  return evaluate_index_query(context, query);
}

Result<SoundSet, CmdError> evaluate_cond(EvalContext& context, const SelectExpr& node, bool positive) {
  context.mark_activity();
  switch (node.kind) {
    case Kind::All: {
      // The filters run last, over what the other children leave.
      std::optional<SoundSet> acc;
      for (const auto& child : node.children) {
        if (child.kind == Kind::NotSimilarTo) continue;
        auto set = evaluate_cond(context, child, positive);
        if (!set) return set;
        if (!acc) acc = std::move(*set);
        else acc->intersect(*set);
      }
      if (!acc) {
        auto universe = context.universe_set();
        if (!universe) return universe;
        acc = std::move(*universe);
      }
      for (const auto& child : node.children)
        if (child.kind == Kind::NotSimilarTo)
          if (auto filtered = apply_not_similar_to(context, child, acc->rows); !filtered) return unexpected(filtered.error());
      return std::move(*acc);
    }
    case Kind::Any: {
      SoundSet acc;
      for (const auto& child : node.children) {
        auto set = evaluate_cond(context, child, positive);
        if (!set) return set;
        acc.unite(*set);
      }
      return acc;
    }
    case Kind::Not: {
      auto child = evaluate_cond(context, node.children.at(0), false);
      if (!child) return child;
      auto universe = context.universe_set();
      if (!universe) return universe;
      universe->subtract(*child);
      return universe;
    }
    case Kind::Refs: return evaluate_refs(context, node.refs, positive);
    case Kind::In: {
      SoundSet acc;
      for (const auto& range : node.ranges) {
        auto set = evaluate_range(context, range, positive);
        if (!set) return set;
        acc.unite(*set);
      }
      return acc;
    }
    case Kind::InResult: {
      auto set = evaluate_token(context, node.text);
      ORVANE_TRY(set);
      // The token exists (an unknown or expired one was refused): an empty
      // search is the empty set it found.
      if (set->rows.isEmpty() && set->scratch.empty())
        ORVANE_TRY(context.selects_nothing("result:" + node.text, EvalContext::Standing::Empty, positive));
      return set;
    }
    case Kind::Query:
    case Kind::Untagged:
    case Kind::UntaggedUcs:
    case Kind::Where: {
      auto set = condition_set(context, node);
      ORVANE_TRY(set);
      if (set->rows.isEmpty() && set->scratch.empty()) context.condition_selects_nothing(condition_text(node), positive);
      return set;
    }
    case Kind::Tag: return evaluate_tags(context, node, positive);
    case Kind::NotSimilarTo: {
      auto universe = context.universe_set();
      if (!universe) return universe;
      if (auto filtered = apply_not_similar_to(context, node, universe->rows); !filtered) return unexpected(filtered.error());
      return universe;
    }
  }
  return SoundSet();
}

std::optional<search_index::SortField> sort_field_of(std::string_view name) {
  using F = search_index::SortField;
  static const std::pair<std::string_view, F> kFields[] = {
      {"name", F::Filename},         {"title", F::Title},          {"producer", F::Artist},
      {"length", F::Duration},       {"length_s", F::Duration},    {"size_bytes", F::FileSize},
      {"modified_at", F::ModifiedAt}, {"sample_rate", F::SampleRate}, {"format", F::Format},
      {"bit_rate", F::BitRate},      {"channels", F::Channels},    {"bit_depth", F::BitDepth},
      {"library", F::Library},       {"loop", F::HasLoop},         {"description", F::Description},
      {"genre", F::Genre},           {"ucs", F::Ucs},              {"rating", F::Rating},
      {"relative_path", F::Folder},  {"path", F::Folder}};
  for (const auto& [n, f] : kFields)
    if (n == name) return f;
  return std::nullopt;
}

// The earlier result a condition only narrows to, through all-of groups of
// one member: `--in result:T` or the reference result:T alone.
const std::string* sole_token_of(const SelectExpr& node) {
  if (node.kind == Kind::All && node.children.size() == 1) return sole_token_of(node.children.front());
  if (node.kind == Kind::InResult) return &node.text;
  if (node.kind == Kind::Refs && node.refs.size() == 1)
    if (auto* ref = std::get_if<ResultRef>(&node.refs.front())) return &ref->token;
  return nullptr;
}

// The keys of an ordered snapshot still in `set`, in the snapshot's order:
// a sorted or ranked result reused keeps its order.
Result<SoundKeys, CmdError> snapshot_keys_in_set(EvalContext& context, const SoundKeys& snapshot, const SoundSet& set) {
  std::vector<search_index::FileKey> index_keys;
  index_keys.reserve(snapshot.size());
  for (const auto& k : snapshot)
    if (k.library_id != 0) index_keys.push_back({k.library_id, k.file_id});
  auto found = context.rows_for_keys(index_keys);
  ORVANE_TRY(found);
  std::vector<char> kept(index_keys.size(), 0);
  for (const auto& [row, position] : found->position_of_row)
    if (set.rows.contains(row)) kept[position] = 1;
  // A key listed twice is kept at each place its first listing is kept.
  std::unordered_map<SoundKey, bool, SoundKeyHash> first_kept;
  SoundKeys out;
  std::size_t position = 0;
  for (const auto& k : snapshot) {
    if (k.library_id == 0) {
      if (k.file_id >= 0 && k.file_id < (std::int64_t{1} << 32) && set.scratch.count(static_cast<std::uint32_t>(k.file_id)))
        out.push_back(k);
      continue;
    }
    auto [it, fresh] = first_kept.try_emplace(k, kept[position] != 0);
    ++position;
    if (it->second) out.push_back(k);
  }
  return out;
}

// What the evaluation noticed on the way, handed to the result.
void take_reports(Evaluation& out, EvalContext& context) {
  context.finish_warnings();
  out.warnings = std::move(context.warnings);
  out.unmatched = std::move(context.unmatched);
  out.unread_libraries = std::move(context.unread_libraries);
  out.path_matches = std::move(context.path_matches);
  out.vanished = context.vanished;
  out.excluded_by_similarity = context.not_similar_removed;
}

// Whether selection: appears anywhere in the tree, below a not as well.
bool names_selection(const SelectExpr& node) {
  for (const auto& r : node.refs)
    if (auto* set = std::get_if<AppSetRef>(&r); set && !set->checked) return true;
  return std::any_of(node.children.begin(), node.children.end(), names_selection);
}

}  // namespace

Result<SoundSet, CmdError> evaluate_selection(EvalContext& context, const std::optional<SelectExpr>& condition) {
  SoundSet result;
  if (!condition) {
    auto universe = context.universe_rows();
    ORVANE_TRY(universe);
    result.rows = **universe;
    return result;
  }
  // Scratch items a leaf such as a text matches stay only where the tree
  // names Scratch itself; a token run again inside keeps its own rule.
  const bool outer_in_play = std::exchange(context.scratch_in_play, scratch_leaf_in_play(*condition, true));
  auto set = evaluate_cond(context, *condition, true);
  const bool in_play = std::exchange(context.scratch_in_play, outer_in_play);
  ORVANE_TRY(set);
  result = std::move(*set);
  auto universe = context.universe_rows();
  ORVANE_TRY(universe);
  result.rows &= **universe;
  if (!in_play) result.scratch.clear();
  return result;
}

Result<SoundSet, CmdError> evaluate_token(EvalContext& context, const std::string& token) {
  auto& store = *context.services().tokens;
  auto hit = store.lookup(token, context.services().now);
  if (!hit) return unexpected(bad_token_error(hit.error(), token));
  if (context.refresh) {
    auto request = store.request(token);
    if (request && context.token_depth < context.services().token_depth_limit) {
      auto query = build_sound_query(request->refs, request->flags);
      ORVANE_TRY(query);
      // The stored search runs as it ran: its own search fields, and its own
      // rule for which Scratch items stay.
      auto saved_fields = std::exchange(context.field_override, std::nullopt);
      if (!query->q_fields.empty()) context.field_override = fields_of_names(query->q_fields);
      ++context.token_depth;
      auto fresh = evaluate_selection(context, query->condition);
      --context.token_depth;
      context.field_override = std::move(saved_fields);
      if (!fresh || query->similar_to.empty()) return fresh;
      // The stored search was a ranking: its sounds are the ranked ones.
      const std::uint32_t limit = query->paging.all ? 5000 : query->paging.limit;
      auto ranking = rank_similar_to(context, query->similar_to, query->min_seed_hits, limit, query->paging.all, fresh->rows);
      ORVANE_TRY(ranking);
      auto rows = context.rows_of_keys(ranking->keys);
      ORVANE_TRY(rows);
      SoundSet ranked;
      ranked.rows = std::move(*rows);
      return ranked;
    }
  }
  return set_of_keys(context, *hit->keys, &context.vanished);
}

Result<Evaluation, CmdError> evaluate_sound_query(const QueryServices& services, const SoundQuery& query,
                                                  const WhileIndexHeld& while_held) {
  if (!services.db || !services.index || !services.tokens)
    return unexpected(CmdError::make("notReady", "the search index is not ready yet")
                          .with_hint("wait until the app has finished loading, then retry"));
  std::optional<search_index::SortField> sort_field;
  if (query.sort) {
    sort_field = sort_field_of(query.sort->field);
    if (!sort_field) return unexpected(sort_refusal(query.sort->field));
  }
  std::optional<SoundKeys> selected;
  const bool seed_selection = std::any_of(query.similar_to.begin(), query.similar_to.end(), [](const SoundRef& r) {
    auto* set = std::get_if<AppSetRef>(&r);
    return set && !set->checked;
  });
  if (seed_selection || (query.condition && names_selection(*query.condition))) {
    if (!services.selection) return unexpected(no_window_error());
    auto keys = services.selection();
    if (!keys) return unexpected(std::move(keys.error()));
    selected = std::move(*keys);
  }
  SmartMembers smart;
  if (query.condition) {
    auto members = prefetch_smart_members(services, *query.condition);
    ORVANE_TRY(members);
    smart = std::move(*members);
  }
  if (services.after_smart_rules) services.after_smart_rules();
  std::optional<search_index::IndexAccess> access;
  auto take_access = [&]() -> Result<void, CmdError> {
    auto read = services.index->read();
    if (!read) return unexpected(internal_error(read.error()));
    access.emplace(std::move(*read));
    return {};
  };
  ORVANE_TRY(take_access());
  if (!selections_fit(smart, access->generation())) {
    // A rebuild swapped the index since the rules ran: they run again as
    // sound keys, with no guard held, which the generation read then maps.
    access.reset();
    auto members = prefetch_smart_members(services, *query.condition, true);
    ORVANE_TRY(members);
    smart = std::move(*members);
    ORVANE_TRY(take_access());
  }
  EvalContext context(services, access->parts());
  context.smart_members = std::move(smart);
  if (selected) context.set_window_selection(std::move(*selected));
  context.refresh = query.refresh;
  if (!query.q_fields.empty()) context.field_override = fields_of_names(query.q_fields);

  auto selection = evaluate_selection(context, query.condition);
  ORVANE_TRY(selection);
  SoundSet result = std::move(*selection);
  ORVANE_TRY(leave_out_unreadable_libraries(context, query.condition, result));

  // The verb's own reads of the index, over the rows of exactly the sounds
  // the result names, before the guard goes.
  auto finish = [&](Evaluation out, std::optional<RowSet> rows) -> Result<Evaluation, CmdError> {
    if (!while_held) return out;
    if (!rows) {
      auto of_keys = context.rows_of_keys(out.keys);
      ORVANE_TRY(of_keys);
      rows = std::move(*of_keys);
    }
    ORVANE_TRY(while_held(*access, *rows, out));
    return out;
  };
  Evaluation out;
  if (!query.similar_to.empty()) {
    const std::uint32_t limit = query.paging.all ? 5000 : query.paging.limit;
    auto ranking = rank_similar_to(context, query.similar_to, query.min_seed_hits, limit, query.paging.all, result.rows);
    ORVANE_TRY(ranking);
    out.keys = std::move(ranking->keys);
    out.similar = std::move(ranking->report);
    out.ordered = true;
    take_reports(out, context);
    return finish(std::move(out), std::nullopt);
  }
  if (!sort_field && !query.refresh && query.condition)
    if (const std::string* token = sole_token_of(*query.condition)) {
      auto hit = services.tokens->lookup(*token, services.now);
      if (!hit) return unexpected(bad_token_error(hit.error(), *token));
      if (hit->ordered) {
        auto kept = snapshot_keys_in_set(context, *hit->keys, result);
        ORVANE_TRY(kept);
        out.keys = std::move(*kept);
        out.ordered = true;
        take_reports(out, context);
        return finish(std::move(out), std::nullopt);
      }
    }
  auto keys = context.with_view([&](search_index::IndexView& view) {
    std::vector<std::uint32_t> rows;
    if (sort_field) {
      rows.assign(result.rows.begin(), result.rows.end());
      search_index::sort_rows_by_field(view, rows, query.sort->descending, *sort_field);
    } else if (!result.rows.isEmpty()) {
      // By name, equal names by row: taken along the index's own name order
      // where it has one, so a large result is not sorted again.
      rows = search_index::ordered_page(view, result.rows, false, search_index::SortField::Filename,
                                        search_index::saturate_u32(result.rows.cardinality()))
                 .rows;
    }
    SoundKeys k;
    k.reserve(rows.size() + result.scratch.size());
    for (auto r : rows) k.push_back({view.column_store.library_id[r], view.column_store.file_id[r]});
    return k;
  });
  ORVANE_TRY(keys);
  out.keys = std::move(*keys);
  if (!result.scratch.empty()) {
    auto items = context.scratch_items();
    ORVANE_TRY(items);
    for (const auto& item : **items)  // in the scratch list's order
      if (result.scratch.count(item.id)) out.keys.push_back({0, item.id});
  }
  out.ordered = sort_field.has_value();
  take_reports(out, context);
  return finish(std::move(out), std::move(result.rows));
}

}  // namespace orvane::cli::queries

// Hits per library, folder and tag, each counted without that dimension's own filter.
#include <algorithm>
#include <stdexcept>

#include "search_index/search.h"
#include "search_index/text.h"

namespace orvane::search_index {
namespace {

// Absent text, blank text and a lone star all count as no text. " * " trims to one star and
// passes, while "**" does not.
bool blank_or_star(const std::optional<std::string>& text) {
  if (!text) return true;
  std::u32string chars = decode_utf8(*text);
  std::size_t b = 0;
  std::size_t e = chars.size();
  while (b < e && is_unicode_whitespace(chars[b])) ++b;
  while (e > b && is_unicode_whitespace(chars[e - 1])) --e;
  return e == b || (e - b == 1 && chars[b] == U'*');
}

bool no_format_filter(const std::optional<FormatFilters>& f) {
  return !f || (f->formats.empty() && f->channels.empty() && f->bit_depths.empty() &&
                f->sample_rates.empty() && !f->sample_rate_other && f->ratings.empty() &&
                !f->has_loop && f->length_buckets.empty());
}

template <typename T>
bool absent_or_empty(const std::optional<std::vector<T>>& list) {
  return !list || list->empty();
}

// Translates the rows shared with the group into the positions that pos gives them. The result
// follows ascending rows, not ascending positions: if row 4 is at position 1 and row 9 at position
// 0, the list is 1, 0.
std::vector<std::uint32_t> group_members(const RowSet& rows, const RowSet& group,
                                         const std::unordered_map<std::uint32_t, std::uint32_t>& pos) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t r : rows & group) {
    if (auto it = pos.find(r); it != pos.end()) out.push_back(it->second);
  }
  return out;
}

// Per folder, the positions of the rows in its subtree, in ascending row order;
// only folders with members.
std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> dir_members(
    ScopeIndex& scope, const RowSet& rows,
    const std::unordered_map<std::uint32_t, std::uint32_t>& pos) {
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> out;
  const ScopeLayout* layout = scope.layout();
  // Without a layout there are no parent links to climb, so each folder's subtree set is
  // intersected with the rows instead.
  if (!layout) {
    for (auto id : scope.dir_ids()) {
      auto list = group_members(rows, scope.cached_subtree(id), pos);
      if (!list.empty()) out[id] = std::move(list);
    }
    return out;
  }
  // Rows ascend, so appending each row to its folder and every ancestor keeps
  // each list in row order.
  for_each_row(rows, [&](std::uint32_t r) {
    auto p = pos.find(r);
    if (p == pos.end() || r >= layout->row_slot.size()) return;
    // kNone ends the climb above a top folder, and also skips a row that has no folder at all.
    for (std::uint32_t slot = layout->row_slot[r]; slot != ScopeLayout::kNone;
         slot = layout->parent[slot]) {
      out[layout->dir_id[slot]].push_back(p->second);
    }
  });
  return out;
}

}  // namespace

// Each tag in the index gets an entry, even with no hits. Subtrees that are not cached are put
// together for this one count.
std::unordered_map<std::uint32_t, std::uint32_t> tag_counts(const TagIndex& tags, const RowSet& rows) {
  std::unordered_map<std::uint32_t, std::uint32_t> out;
  out.reserve(tags.tags.size());
  for (const auto& [id, node] : tags.tags) {
    if (const RowSet* cached = tags.cached_subtree(id)) {
      out[id] = saturate_u32(cached->and_cardinality(rows));
    } else {
      out[id] = saturate_u32(tags.subtree_files(id).and_cardinality(rows));
    }
  }
  return out;
}

std::optional<std::uint32_t> IdCounts::find(std::uint32_t id) const {
  // The zero only fills the entry, as the comparison looks at ids alone. The search needs entries_
  // in ascending id order, which subtree_counts takes care of when it builds one.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{id, 0},
                             [](const Entry& a, const Entry& b) { return a.first < b.first; });
  if (it == entries_.end() || it->first != id) return std::nullopt;
  return it->second;
}

std::uint32_t IdCounts::at(std::uint32_t id) const {
  auto found = find(id);
  if (!found) throw std::out_of_range("IdCounts::at: unknown id");
  return *found;
}

// Returns one entry per folder in ascending id order, zeros included; subtree_hits is the variant
// that leaves the zeros out.
IdCounts subtree_counts(ScopeIndex& scope, const RowSet& rows) {
  std::vector<IdCounts::Entry> out;
  const ScopeLayout* layout = scope.layout();
  if (!layout) {
    std::vector<std::uint32_t> ids = scope.dir_ids();
    // IdCounts is searched by bisection, so the ids must be in order before the entries are made.
    std::sort(ids.begin(), ids.end());
    out.reserve(ids.size());
    for (auto id : ids) out.emplace_back(id, saturate_u32(scope.cached_subtree(id).and_cardinality(rows)));
    return IdCounts(std::move(out));
  }
  // One pass over the rows counts each folder's own hits; adding every folder
  // into its parent, children first, gives the subtree counts.
  // Every row sits in one folder of a sound tree, so no count exceeds the
  // number of rows and 32 bits hold it.
  const std::size_t n = layout->dir_id.size();
  std::vector<std::uint32_t> counts(n, 0);
  const auto& row_slot = layout->row_slot;
  const auto& parent = layout->parent;
  // Climbing costs hits times depth, whereas the other way visits every folder once. With 1,000
  // folders, 62 hits climb (992 is below 1,000) and 63 hits (1,008) take the full pass.
  if (rows.cardinality() * 16 < n) {
    // Few hits among many folders: each hit climbs its own ancestors.
    for_each_row(rows, [&](std::uint32_t r) {
      if (r >= row_slot.size()) return;
      for (std::uint32_t slot = row_slot[r]; slot != ScopeLayout::kNone; slot = parent[slot]) ++counts[slot];
    });
  } else {
    for_each_row(rows, [&](std::uint32_t r) {
      if (r < row_slot.size() && row_slot[r] != ScopeLayout::kNone) ++counts[row_slot[r]];
    });
    // A folder's count must be complete before it is added to its parent. With own hits of 1 in a
    // root, 2 in its child and 3 in the grandchild, the child becomes 5 and then the root 6;
    // parents first, the grandchild's 3 would never reach the root.
    for (std::uint32_t slot : layout->post_order) {
      if (parent[slot] != ScopeLayout::kNone) counts[parent[slot]] += counts[slot];
    }
  }
  // Slots follow ascending folder ids.
  out.resize(n);
  for (std::size_t slot = 0; slot < n; ++slot) out[slot] = {layout->dir_id[slot], saturate_u32(counts[slot])};
  return IdCounts(std::move(out));
}

// Gives the same numbers as subtree_counts in the same id order, but only for folders with at
// least one hit.
std::vector<IdCounts::Entry> subtree_hits(ScopeIndex& scope, const RowSet& rows) {
  std::vector<IdCounts::Entry> out;
  if (rows.isEmpty()) return out;
  const ScopeLayout* layout = scope.layout();
  if (!layout) {
    for (const auto& [id, count] : subtree_counts(scope, rows)) {
      if (count != 0) out.emplace_back(id, count);
    }
    return out;
  }
  const std::size_t n = layout->dir_id.size();
  const auto& row_slot = layout->row_slot;
  const auto& parent = layout->parent;
  if (rows.cardinality() * 16 < n) {
    // Few hits among many folders: the slots each hit climbs through, sorted,
    // are the folders hit with their counts as runs; nothing sized by all folders.
    std::vector<std::uint32_t> climbed;
    // Say slots 2 and 3 both have parent 0, and one hit lies in each. The climbs append 2, 0, 3,
    // 0, which sort to 0, 0, 2, 3, so slot 0 counts 2 and the others 1 each.
    for_each_row(rows, [&](std::uint32_t r) {
      if (r >= row_slot.size()) return;
      for (std::uint32_t slot = row_slot[r]; slot != ScopeLayout::kNone; slot = parent[slot]) {
        climbed.push_back(slot);
      }
    });
    std::sort(climbed.begin(), climbed.end());
    // Slots follow ascending folder ids, so the runs come in id order.
    for (std::size_t i = 0; i < climbed.size();) {
      std::size_t j = i;
      while (j < climbed.size() && climbed[j] == climbed[i]) ++j;
      out.emplace_back(layout->dir_id[climbed[i]], saturate_u32(j - i));
      i = j;
    }
    return out;
  }
  std::vector<std::uint32_t> counts(n, 0);
  for_each_row(rows, [&](std::uint32_t r) {
    if (r < row_slot.size() && row_slot[r] != ScopeLayout::kNone) ++counts[row_slot[r]];
  });
  // As in subtree_counts, children come before their parents so that whole subtrees are passed up.
  for (std::uint32_t slot : layout->post_order) {
    if (parent[slot] != ScopeLayout::kNone) counts[parent[slot]] += counts[slot];
  }
  for (std::size_t slot = 0; slot < n; ++slot) {
    if (counts[slot] != 0) out.emplace_back(layout->dir_id[slot], counts[slot]);
  }
  return out;
}

// An empty list counts the same as an absent one, so a query whose filters have all been cleared
// still selects nothing.
bool query_selects_nothing(const IndexQuery& q) {
  return blank_or_star(q.query_text) && absent_or_empty(q.tag_ids) && absent_or_empty(q.library_ids) &&
         absent_or_empty(q.scope_dir_ids) && no_format_filter(q.format_filters);
}

namespace {

// The two populations the facets count: without the scope (libraries and
// folders) and without the tags; the text and format stages run once for both.
struct FacetPopulations {
  RowSet without_scope;
  RowSet without_tags;
};
// A text result the caller already has is reused; with a null pointer the text stage runs here.
// The stages handed to the pipeline point at own and format, so both must stay alive until the
// second run is done.
FacetPopulations facet_populations(IndexView& v, const IndexQuery& q, const TextStageResult* made) {
  TextStageResult own;
  if (!made) own = text_stage(v, q.query_text, q.search_fields);
  std::optional<RowSet> format = format_stage(v.format_index, q.format_filters);
  PrecomputedStages pre{made ? made : &own, &format};
  FacetPopulations out;
  out.without_scope = run_pipeline(v, q, PipelineMode::IgnoreScope, pre).hits;
  out.without_tags = run_pipeline(v, q, PipelineMode::IgnoreTags, pre).hits;
  return out;
}

// Pairs compare by id first, so the list ends up in id order whatever order the entries were
// gathered in.
std::vector<IdCounts::Entry> sorted_nonzero(std::vector<IdCounts::Entry> entries) {
  std::erase_if(entries, [](const IdCounts::Entry& e) { return e.second == 0; });
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

// Libraries and folders are counted among the hits without the scope, so choosing one folder does
// not bring its siblings down to zero. Tags are counted among the hits without the tag filter for
// the same reason.
FacetCounts facet_counts(IndexView& v, const IndexQuery& q, const TextStageResult* text) {
  FacetCounts out;
  out.no_selection = query_selects_nothing(q);
  FacetPopulations p = facet_populations(v, q, text);
  out.library_hits = intersection_counts(v.scope_index.library_files_map, p.without_scope);
  out.dir_hits = subtree_counts(v.scope_index, p.without_scope);
  out.tag_hits = tag_counts(v.tag_index, p.without_tags);
  return out;
}

// Counts the same populations as facet_counts, but returns lists sorted by id that hold only
// libraries, folders and tags with hits.
FacetHits facet_hits(IndexView& v, const IndexQuery& q, const TextStageResult* text) {
  FacetHits out;
  out.no_selection = query_selects_nothing(q);
  FacetPopulations p = facet_populations(v, q, text);
  std::vector<IdCounts::Entry> libraries;
  for (const auto& [id, rows] : v.scope_index.library_files_map) {
    libraries.emplace_back(id, saturate_u32(rows.and_cardinality(p.without_scope)));
  }
  out.library_hits = sorted_nonzero(std::move(libraries));
  out.dir_hits = subtree_hits(v.scope_index, p.without_scope);
  std::vector<IdCounts::Entry> tags;
  // With no hits every tag would count zero, so the walk over the tags, which may have to build
  // subtree sets, is skipped.
  if (!p.without_tags.isEmpty()) {
    for (const auto& [id, node] : v.tag_index.tags) {
      const RowSet* cached = v.tag_index.cached_subtree(id);
      const std::uint64_t n = cached ? cached->and_cardinality(p.without_tags)
                                     : v.tag_index.subtree_files(id).and_cardinality(p.without_tags);
      if (n != 0) tags.emplace_back(id, saturate_u32(n));
    }
  }
  out.tag_hits = sorted_nonzero(std::move(tags));
  return out;
}

// Counts a given list of files instead of a query's hits, so no pipeline runs and all three
// dimensions share one row set. Besides the counts it collects, for each library, folder and tag,
// the positions of its files. A folder or tag without any of the files still has a zero count but
// no member list.
std::pair<FacetCounts, FacetMembers> facet_counts_for_keys(IndexView& v,
                                                           const std::vector<FileKey>& keys) {
  FacetCounts counts;
  FacetMembers members;
  RowsForKeys found = rows_for_keys(v.column_store, keys);
  const RowSet& r = found.rows;
  counts.library_hits = intersection_counts(v.scope_index.library_files_map, r);
  for (const auto& [library, rows] : v.scope_index.library_files_map) {
    auto list = group_members(r, rows, found.position_of_row);
    if (!list.empty()) members.library_members[library] = std::move(list);
  }
  counts.dir_hits = subtree_counts(v.scope_index, r);
  // A file is listed under its own folder and under each folder above it, in line with the subtree
  // counts.
  members.dir_members = dir_members(v.scope_index, r, found.position_of_row);
  counts.tag_hits = tag_counts(v.tag_index, r);
  for (const auto& [id, node] : v.tag_index.tags) {
    const RowSet* cached = v.tag_index.cached_subtree(id);
    // Uses the same subtree sets as tag_counts, so the length of a list agrees with the tag's
    // count as long as each row found has a position.
    auto list = group_members(r, cached ? *cached : v.tag_index.subtree_files(id), found.position_of_row);
    if (!list.empty()) members.tag_members[id] = std::move(list);
  }
  counts.no_selection = false;
  return {std::move(counts), std::move(members)};
}

}  // namespace orvane::search_index

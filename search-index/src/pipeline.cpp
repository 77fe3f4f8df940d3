// Every search ends here: text, tags, scope, exclusions, format and where
// filters narrow one candidate set.
#include "search_index/search.h"

namespace orvane::search_index {
namespace {

// An unset `c` means that nothing has narrowed the search yet, which differs from an empty set:
// the first filter's rows are taken whole, later ones are intersected.
void narrow(std::optional<RowSet>& c, const RowSet& set) {
  if (c) {
    *c &= set;
  } else {
    c = set;
  }
}

}  // namespace

SearchHits run_pipeline(IndexView& v, const IndexQuery& q, PipelineMode mode,
                        PrecomputedStages pre) {
  TextStageResult own_text;
  std::optional<RowSet> own_format;
  const TextStageResult* text = pre.text;
  const std::optional<RowSet>* format = pre.format;
  // A null pointer means the caller did not run the stage. A format pointer to an empty optional
  // means it ran and sets no limit. The own_ variables outlive these branches because the pointers
  // may refer to them until the return.
  if (!text) {
    own_text = text_stage(v, q.query_text, q.search_fields);
    text = &own_text;
  }
  if (!format) {
    own_format = format_stage(v.format_index, q.format_filters);
    format = &own_format;
  }
  std::optional<RowSet> c = text->text_hits;

  if (mode != PipelineMode::IgnoreTags && q.tag_ids && !q.tag_ids->empty() &&
      !v.tag_index.tags.empty()) {
    // Tags the index doesn't know are dropped, so they can't empty an AND: with 7 known and 99
    // not, only 7 filters. If none is known, the tag filter is skipped.
    std::vector<std::uint32_t> kept;
    for (auto id : *q.tag_ids) {
      if (v.tag_index.node(id)) kept.push_back(id);
    }
    if (!kept.empty()) {
      RowSet t = v.tag_index.files_with_tag_deep(kept[0]);
      for (std::size_t i = 1; i < kept.size(); ++i) {
        if (q.tag_mode_any) {
          t |= v.tag_index.files_with_tag_deep(kept[i]);
        } else {
          t &= v.tag_index.files_with_tag_deep(kept[i]);
        }
      }
      narrow(c, t);
    }
  }

  if (mode != PipelineMode::IgnoreScope && (q.library_ids || q.scope_dir_ids)) {
    // Libraries and directories add up to one scope. Unlike unknown tags, an unknown library still
    // counts as a filter: if nothing else adds rows, the scope is empty and so is the result.
    RowSet s;
    if (q.library_ids) {
      for (auto id : *q.library_ids) {
        if (auto it = v.scope_index.library_files_map.find(id); it != v.scope_index.library_files_map.end()) {
          s |= it->second;
        }
      }
    }
    if (q.scope_dir_ids) {
      for (auto id : *q.scope_dir_ids) s |= v.scope_index.cached_subtree(id);
    }
    narrow(c, s);
  }

  if (mode != PipelineMode::IgnoreScope && c && q.excluded_dir_ids) {
    for (auto id : *q.excluded_dir_ids) *c -= v.scope_index.cached_subtree(id);
  }

  if (*format) narrow(c, **format);

  // match_any joins the where filters only with one another; their combined rows still have to
  // meet the stages before.
  if (q.where_filters && !q.where_filters->empty()) {
    RowSet w = where_filter_rows(v, (*q.where_filters)[0]);
    for (std::size_t i = 1; i < q.where_filters->size(); ++i) {
      RowSet next = where_filter_rows(v, (*q.where_filters)[i]);
      if (q.match_any) {
        w |= next;
      } else {
        w &= next;
      }
    }
    narrow(c, w);
  }

  // With no filter at all, a normal search finds nothing, while the other modes start from all
  // rows. This has to come before the library limits below, which need a set to cut down.
  if (!c) c = mode == PipelineMode::Normal ? RowSet() : v.trigram_index.all_rows;

  if (q.excluded_library_ids) {
    for (auto id : *q.excluded_library_ids) {
      if (auto it = v.scope_index.library_files_map.find(id); it != v.scope_index.library_files_map.end()) {
        *c -= it->second;
      }
    }
  }
  // A list that is present but empty allows no library, so no row is left; only an absent list
  // lifts the limit.
  if (q.allowed_library_ids) {
    RowSet allowed;
    for (auto id : *q.allowed_library_ids) {
      if (auto it = v.scope_index.library_files_map.find(id); it != v.scope_index.library_files_map.end()) {
        allowed |= it->second;
      }
    }
    *c &= allowed;
  }
  return SearchHits{std::move(*c), text->folder_index_ms, text->folder_dir_hits,
                    text->folder_expanded_files};
}

SearchResult run_search(IndexView& v, const IndexQuery& q, PrecomputedStages pre) {
  SearchHits hits = run_pipeline(v, q, PipelineMode::Normal, pre);
  SearchResult out;
  out.folder_index_ms = hits.folder_index_ms;
  out.folder_dir_hits = hits.folder_dir_hits;
  out.folder_expanded_files = hits.folder_expanded_files;
  // The total is taken from the full set, before the page is cut. A limit of 0 therefore gives the
  // count alone and skips the ordering.
  out.total = saturate_u32(hits.hits.cardinality());
  if (q.limit > 0) {
    OrderedPage page = ordered_page(v, hits.hits, q.sort_desc, q.sort_field, q.limit);
    out.rows = std::move(page.rows);
    out.strategy = page.strategy;
  }
  return out;
}

}  // namespace orvane::search_index

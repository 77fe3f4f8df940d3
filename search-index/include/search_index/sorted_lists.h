#pragma once
// For almost every sort order, the complete list of rows already in that order,
// so a page is found by walking one list.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "search_index/column_store.h"
#include "search_index/packed_rows.h"
#include "search_index/scope_index.h"
#include "search_index/text_cache.h"

namespace orvane::search_index {

// 34 keys; each even position is an ascending order and the next its descending one.
enum class SortKey : std::uint8_t {
  ModifiedAtAsc, ModifiedAtDesc, FileSizeAsc, FileSizeDesc, DurationAsc, DurationDesc,
  SampleRateAsc, SampleRateDesc, BitDepthAsc, BitDepthDesc, ChannelsAsc, ChannelsDesc,
  FileNameAsc, FileNameDesc, TitleAsc, TitleDesc, ArtistAsc, ArtistDesc, DescriptionAsc,
  DescriptionDesc, GenreAsc, GenreDesc, UcsAsc, UcsDesc, FormatAsc, FormatDesc, HasLoopAsc,
  HasLoopDesc, LibraryAsc, LibraryDesc, BitRateAsc, BitRateDesc, FolderPathAsc, FolderPathDesc,
};
inline constexpr int kSortKeyCount = 34;

// The code sorted_lists.bin stores: the position, plus 2 from position 12 on.
std::uint8_t sort_key_code(SortKey key);
std::optional<SortKey> sort_key_from_code(std::uint8_t code);

using LibraryNames = std::unordered_map<std::uint32_t, std::string>;  // normalized names
using LibraryPaths = std::unordered_map<std::uint32_t, std::string>;

// A list kept as its stretches that follow file-name order: stretch g holds
// the positions in FileNameAsc of its rows, and starts at list place first[g].
struct GroupedList {
  std::vector<RowSet> groups;
  std::vector<std::uint32_t> first;
};

struct SortedLists {
  std::array<std::optional<std::vector<std::uint32_t>>, kSortKeyCount> lists;
  std::vector<std::uint32_t> filename_position;  // 1-based position in FileNameAsc
  // The live index keeps some lists in smaller forms (`fold`), read through
  // walk and rows_in_order:
  // - a descending list that is its ascending list with the runs of equal keys
  //   in reverse order, each run keeping its ties ascending, as the places in
  //   the ascending list where each run starts;
  // - a list of few distinct keys, whose rows follow file-name order within
  //   each key (every list breaks ties by file name), as those stretches;
  // - any other list, its rows in as few bits as the row count needs.
  std::array<std::optional<RowSet>, kSortKeyCount> folded_runs;
  std::array<std::optional<GroupedList>, kSortKeyCount> grouped;
  std::array<std::optional<PackedRows>, kSortKeyCount> packed;
  // The smaller forms a list was saved in (a descending list's run starts, a
  // few-key list's stretches), kept beside the whole list read from them so
  // that `fold` takes them instead of working them out again; dropped when
  // the list, or a list they read, is replaced.
  std::array<std::optional<RowSet>, kSortKeyCount> saved_runs;
  std::array<std::optional<std::vector<RowSet>>, kSortKeyCount> saved_stretches;

  // The stored rows of `key`; none when absent or kept in a smaller form.
  const std::vector<std::uint32_t>* list(SortKey key) const {
    const auto& l = lists[static_cast<int>(key)];
    return l ? &*l : nullptr;
  }
  bool has_order(SortKey key) const {
    const int p = static_cast<int>(key);
    return lists[p].has_value() || folded_runs[p].has_value() || grouped[p].has_value() ||
           packed[p].has_value();
  }
  // Calls f(row) for the rows of `key` in order until f returns false. False
  // when the key has no list.
  template <typename F>
  bool walk(SortKey key, F&& f) const;
  // The rows of `key` in order, whichever form they are kept in.
  std::optional<std::vector<std::uint32_t>> rows_in_order(SortKey key) const;
  void set_list(SortKey key, std::vector<std::uint32_t> rows);
  void remove_list(SortKey key);
  std::uint32_t list_count() const;
  // Puts every list that allows it in its smaller form; the rest stay whole.
  void fold();

 private:
  // Rows at places [start, end) of the grouped list p, while f returns true;
  // false when f stopped.
  template <typename F>
  bool walk_grouped(int p, std::size_t start, std::size_t end, F&& f) const;
  // The same with the file-name list in its whole or packed form.
  template <typename Names, typename F>
  bool walk_grouped_over(const Names& names, int p, std::size_t start, std::size_t end, F&& f) const;
  template <typename F>
  bool walk_places(int p, std::size_t start, std::size_t end, F&& f) const;
  void unfold(int p);
  // Drops the saved forms that list p's replacement makes wrong.
  void forget_saved_forms(int p);
  void unfold_grouped();
  // The lists of few keys as their stretches in file-name order (part of fold).
  void group_by_name();
};

template <typename F>
bool SortedLists::walk_grouped(int p, std::size_t start, std::size_t end, F&& f) const {
  const int kNames = static_cast<int>(SortKey::FileNameAsc);
  if (lists[kNames]) return walk_grouped_over(*lists[kNames], p, start, end, f);
  if (packed[kNames]) return walk_grouped_over(*packed[kNames], p, start, end, f);
  return true;
}

template <typename Names, typename F>
bool SortedLists::walk_grouped_over(const Names& names, int p, std::size_t start, std::size_t end,
                                    F&& f) const {
  const GroupedList& g = *grouped[p];
  std::size_t at = start;
  std::size_t k = static_cast<std::size_t>(std::upper_bound(g.first.begin(), g.first.end(), start) -
                                           g.first.begin());
  if (k == 0) return true;
  --k;
  for (; k < g.groups.size() && at < end; ++k) {
    roaring_uint32_iterator_t it;
    roaring_init_iterator(&g.groups[k].roaring, &it);
    if (at > g.first[k]) {
      std::uint32_t from = 0;
      if (!g.groups[k].select(static_cast<std::uint32_t>(at - g.first[k]), &from)) continue;
      roaring_move_uint32_iterator_equalorlarger(&it, from);
    }
    for (; it.has_value && at < end; roaring_advance_uint32_iterator(&it), ++at) {
      if (!f(names[it.current_value])) return false;
    }
  }
  return true;
}

template <typename F>
bool SortedLists::walk_places(int p, std::size_t start, std::size_t end, F&& f) const {
  if (lists[p]) {
    for (std::size_t i = start; i < end; ++i) {
      if (!f((*lists[p])[i])) return false;
    }
    return true;
  }
  if (packed[p]) {
    const PackedRows& rows = *packed[p];
    for (std::size_t i = start; i < std::min(end, rows.size()); ++i) {
      if (!f(rows[i])) return false;
    }
    return true;
  }
  return walk_grouped(p, start, end, f);
}

template <typename F>
bool SortedLists::walk(SortKey key, F&& f) const {
  const int p = static_cast<int>(key);
  if (const auto* rows = list(key)) {
    for (const std::uint32_t row : *rows) {
      if (!f(row)) break;
    }
    return true;
  }
  if (grouped[p]) {
    walk_grouped(p, 0, SIZE_MAX, f);
    return true;
  }
  if (packed[p]) {
    walk_places(p, 0, SIZE_MAX, f);
    return true;
  }
  if (!folded_runs[p]) return false;
  const int asc = p - 1;
  std::size_t end = 0;
  if (lists[asc]) {
    end = lists[asc]->size();
  } else if (packed[asc]) {
    end = packed[asc]->size();
  } else if (grouped[asc]) {
    for (const RowSet& g : grouped[asc]->groups) end += g.cardinality();
  } else {
    return false;
  }
  // Run starts from the last; each run is read forwards up to the previous start.
  roaring_uint32_iterator_t it;
  roaring_init_iterator_last(&folded_runs[p]->roaring, &it);
  for (; it.has_value; roaring_previous_uint32_iterator(&it)) {
    const std::size_t start = it.current_value;
    if (!walk_places(asc, start, end, f)) return true;
    end = start;
  }
  return true;
}

void rebuild_filename(SortedLists& lists, std::uint32_t row_count, const TextCache& text);
void rebuild_library_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                           const LibraryNames& names);
// Milliseconds each group of lists took (the groups run side by side).
struct SortTimings {
  std::int64_t column_ms = 0;
  std::int64_t filename_ms = 0;
  std::int64_t text_ms = 0;
  std::int64_t folder_ms = 0;
};
// The four builds in order; per-library indexes drop the two library lists.
// `make_tree`, when given, makes `scope` (and may fill the rows' folders)
// beside the other lists, before the folder lists read it.
void build_all_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                     const LibraryNames& names, const ScopeIndex& scope,
                     const LibraryPaths& paths, bool per_library,
                     SortTimings* timings = nullptr,
                     const std::function<void()>& make_tree = {});

// The library and folder lists of an index whose other lists and file-name
// positions are already in place (their ties are those positions).
void build_library_and_folder_lists(SortedLists& lists, const ColumnStore& store,
                                    const LibraryNames& names, const ScopeIndex& scope,
                                    const LibraryPaths& paths, SortTimings* timings = nullptr);

// The lists of an index made of libraries laid one after another, merged from
// each library's own saved lists (part i's rows move up by offsets[i], which
// ascend): the lists build_all_lists would make, from merges instead of sorts.
// The library and folder lists are built. False, with `lists` untouched, when
// a part lacks a list, a list is not whole or names a row outside its part;
// the caller then builds.
bool merge_library_lists(SortedLists& lists, const std::vector<const SortedLists*>& parts,
                         const std::vector<std::uint32_t>& offsets, const ColumnStore& store,
                         const TextCache& text, const LibraryNames& names, const ScopeIndex& scope,
                         const LibraryPaths& paths, SortTimings* timings = nullptr);

}  // namespace orvane::search_index

#pragma once
// For almost every sort order, the complete list of rows already in that order,
// so a page is found by walking one list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "search_index/column_store.h"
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

struct SortedLists {
  std::array<std::optional<std::vector<std::uint32_t>>, kSortKeyCount> lists;
  std::vector<std::uint32_t> filename_position;  // 1-based position in FileNameAsc

  const std::vector<std::uint32_t>* list(SortKey key) const {
    const auto& l = lists[static_cast<int>(key)];
    return l ? &*l : nullptr;
  }
  void set_list(SortKey key, std::vector<std::uint32_t> rows) {
    lists[static_cast<int>(key)] = std::move(rows);
  }
  void remove_list(SortKey key) { lists[static_cast<int>(key)].reset(); }
  std::uint32_t list_count() const;
};

// One list for a key at positions 0-11 or 14-31. Keys FileName* and FolderPath*
// are built by rebuild_filename and rebuild_folder (asking here is a bug: the
// result is empty and the error is logged).
std::vector<std::uint32_t> build_key_list(const ColumnStore& store, const TextCache& text,
                                          const LibraryNames& names, SortKey key);
void build_column_key_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                            const LibraryNames& names);
void build_text_key_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text);
void rebuild_filename(SortedLists& lists, std::uint32_t row_count, const TextCache& text);
void rebuild_folder(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                    const ScopeIndex& scope, const LibraryPaths& paths);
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
void build_all_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                     const LibraryNames& names, const ScopeIndex& scope,
                     const LibraryPaths& paths, bool per_library,
                     SortTimings* timings = nullptr);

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

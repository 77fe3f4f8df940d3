// Building the stored sort lists.
#include "search_index/sorted_lists.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "base/logging.h"
#include "row_order.h"
#include "search_index/paths.h"

namespace orvane::search_index {
namespace {

constexpr std::string_view kLog = "orvane::search_index";

struct ValueEntry {
  std::uint64_t key;
  std::string_view name;
  std::uint32_t row;
};
struct TextEntry {
  std::string_view text;
  std::string_view name;
  std::uint32_t row;
};

std::vector<std::uint32_t> rows_of(const auto& entries) {
  std::vector<std::uint32_t> out(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) out[i] = entries[i].row;
  return out;
}

std::vector<std::uint32_t> sort_text_entries(std::vector<TextEntry> entries, bool desc) {
  tbb::parallel_sort(entries.begin(), entries.end(), [desc](const TextEntry& x, const TextEntry& y) {
    return text_less(x.text, x.name, x.row, y.text, y.name, y.row, desc);
  });
  return rows_of(entries);
}

bool is_column_key(int position) { return position < 12 || (position >= 24 && position < 32); }
bool is_text_key(int position) { return position >= 14 && position < 24; }

}  // namespace

std::uint8_t sort_key_code(SortKey key) {
  auto p = static_cast<std::uint8_t>(key);
  return p < 12 ? p : static_cast<std::uint8_t>(p + 2);
}

std::optional<SortKey> sort_key_from_code(std::uint8_t code) {
  if (code < 12) return static_cast<SortKey>(code);
  if (code < 14 || code > 35) return std::nullopt;
  return static_cast<SortKey>(code - 2);
}

std::uint32_t SortedLists::list_count() const {
  std::uint32_t n = 0;
  for (const auto& l : lists) n += l ? 1 : 0;
  return n;
}

std::vector<std::uint32_t> build_key_list(const ColumnStore& store, const TextCache& text,
                                          const LibraryNames& names, SortKey key) {
  const int position = static_cast<int>(key);
  const std::uint32_t n = store.row_count;
  const bool desc = key_is_desc(key);
  const SortField field = field_of_key(key);
  if (key == SortKey::FileNameAsc || key == SortKey::FileNameDesc) {
    logging::error(kLog, "internal error: entered unreachable code: FileNameAsc / FileNameDesc は "
                         "rebuild_filename で構築する");
    return {};
  }
  if (key == SortKey::FolderPathAsc || key == SortKey::FolderPathDesc) {
    logging::error(kLog, "internal error: entered unreachable code: FolderPathAsc / FolderPathDesc "
                         "は rebuild_folder で構築する");
    return {};
  }
  if (field == SortField::Library || is_text_key(position)) {
    std::vector<TextEntry> entries(n);
    const int k = text_field_of(field);
    tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
      std::string_view t = k >= 0 ? text.text_field(r, k) : library_name_of(store, names, r);
      entries[r] = TextEntry{t, text.file_name_text(r), r};
    });
    return sort_text_entries(std::move(entries), desc);
  }
  std::vector<ValueEntry> entries(n);
  tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
    entries[r] = ValueEntry{value_key(store, r, field), text.file_name_text(r), r};
  });
  tbb::parallel_sort(entries.begin(), entries.end(), [desc](const ValueEntry& x, const ValueEntry& y) {
    return value_less(x.key, x.name, x.row, y.key, y.name, y.row, desc);
  });
  return rows_of(entries);
}

void build_column_key_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                            const LibraryNames& names) {
  // One key at a time, each sorted in parallel: twenty full-size entry arrays at
  // once would cost gigabytes on a large index.
  for (int p = 0; p < kSortKeyCount; ++p) {
    if (!is_column_key(p)) continue;
    auto key = static_cast<SortKey>(p);
    lists.set_list(key, build_key_list(store, text, names, key));
  }
}

void build_text_key_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text) {
  const LibraryNames none;
  for (int p = 14; p < 24; ++p) {
    auto key = static_cast<SortKey>(p);
    lists.set_list(key, build_key_list(store, text, none, key));
  }
}

void rebuild_filename(SortedLists& lists, std::uint32_t n, const TextCache& text) {
  std::vector<TextEntry> entries(n);
  tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
    entries[r] = TextEntry{text.file_name_text(r), {}, r};
  });
  tbb::parallel_sort(entries.begin(), entries.end(), [](const TextEntry& x, const TextEntry& y) {
    return name_then_row_less(x.text, x.row, y.text, y.row);
  });
  std::vector<std::uint32_t> asc = rows_of(entries);
  std::vector<std::uint32_t> position(n, 0);
  for (std::uint32_t k = 0; k < asc.size(); ++k) position[asc[k]] = k + 1;
  for (auto& e : entries) e.name = e.text;
  std::vector<std::uint32_t> desc = sort_text_entries(std::move(entries), true);
  lists.set_list(SortKey::FileNameAsc, std::move(asc));
  lists.set_list(SortKey::FileNameDesc, std::move(desc));
  lists.filename_position = std::move(position);
}

void rebuild_folder(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                    const ScopeIndex& scope, const LibraryPaths& paths) {
  const std::uint32_t n = store.row_count;
  std::vector<std::string> folder(n);
  tbb::parallel_for(std::uint32_t{0}, n, [&](std::uint32_t r) {
    folder[r] = row_folder_path(r, store, scope, paths);
  });
  std::vector<TextEntry> entries(n);
  for (std::uint32_t r = 0; r < n; ++r) entries[r] = TextEntry{folder[r], text.file_name_text(r), r};
  lists.set_list(SortKey::FolderPathAsc, sort_text_entries(entries, false));
  lists.set_list(SortKey::FolderPathDesc, sort_text_entries(std::move(entries), true));
}

void rebuild_library_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                           const LibraryNames& names) {
  lists.set_list(SortKey::LibraryAsc, build_key_list(store, text, names, SortKey::LibraryAsc));
  lists.set_list(SortKey::LibraryDesc, build_key_list(store, text, names, SortKey::LibraryDesc));
}

void build_all_lists(SortedLists& lists, const ColumnStore& store, const TextCache& text,
                     const LibraryNames& names, const ScopeIndex& scope, const LibraryPaths& paths,
                     bool per_library) {
  build_column_key_lists(lists, store, text, names);
  if (per_library) {
    lists.remove_list(SortKey::LibraryAsc);
    lists.remove_list(SortKey::LibraryDesc);
  }
  rebuild_filename(lists, store.row_count, text);
  build_text_key_lists(lists, store, text);
  rebuild_folder(lists, store, text, scope, paths);
}

}  // namespace orvane::search_index

// Catalogue records into index rows.
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <future>

#include <unordered_map>
#include <unordered_set>

#include "builder_common.h"
#include "search_index/paths.h"
#include "search_index/text.h"
#include "postings.h"
#include "scratch_allocator.h"
#include "trigram_internal.h"

namespace orvane::search_index {
namespace {

std::uint32_t in_u32(const std::optional<std::int64_t>& v) {
  return v && *v >= 1 && *v <= std::int64_t{kU32Max} ? static_cast<std::uint32_t>(*v) : 0;
}
std::uint8_t in_u8(const std::optional<std::int64_t>& v) {
  return v && *v >= 1 && *v <= 255 ? static_cast<std::uint8_t>(*v) : 0;
}

std::string_view view_of(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view{};
}

bool is_float_encoding(const std::optional<std::string>& encoding) {
  if (!encoding) return false;
  std::string_view e = *encoding;
  while (!e.empty() && std::isspace(static_cast<unsigned char>(e.front()))) e.remove_prefix(1);
  while (!e.empty() && std::isspace(static_cast<unsigned char>(e.back()))) e.remove_suffix(1);
  std::string lower(e);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "ieee_float" || lower == "float";
}

class KeysFromRows final : public LibraryRowSink {
 public:
  explicit KeysFromRows(LibraryKeySink& out) : out_(out) {}
  void file(CatalogueFile&& r) override {
    out_.file(CatalogueFileKey{r.id, std::move(r.relative_path), r.rating.value_or(0)});
  }
  void file_tag(std::int64_t file_id, std::uint32_t tag_id) override { out_.file_tag(file_id, tag_id); }

 private:
  LibraryKeySink& out_;
};

}  // namespace

Result<void, CatalogueError> Catalogue::read_file_keys(const std::string& uuid, LibraryKeySink& sink) {
  KeysFromRows adapter(sink);
  return read_files(uuid, adapter);
}

CatalogueError other_error(std::string message) {
  return CatalogueError{CatalogueErrorKind::Other, std::move(message)};
}

ColumnRow column_row_of(const CatalogueFile& f, std::uint32_t library_id) {
  ColumnRow r;
  r.file_id = f.id;
  r.library_id = static_cast<std::int32_t>(library_id);
  r.format = format_code_from_ext(normalize_text(f.extension));
  r.duration_ms = in_u32(f.duration_ms);
  r.channels = in_u8(f.channels);
  r.bit_depth = in_u8(f.bit_depth);
  r.is_float = is_float_encoding(f.encoding);
  r.bit_rate = in_u32(f.bit_rate);
  r.sample_rate = in_u32(f.sample_rate);
  r.has_loop = f.loop_start.has_value() && f.loop_end.has_value();
  r.size_bytes = std::max<std::int64_t>(0, f.size_bytes.value_or(0));
  r.modified_at = f.modified_at.value_or(0);
  r.scanned_at = f.scanned_at.value_or(0);
  r.rating = static_cast<std::uint8_t>(std::clamp<std::int64_t>(f.rating.value_or(0), 0, 5));
  return r;
}

void append_library_rows(const LibraryRecords& records, std::uint32_t library_id, IndexData& d,
                         std::vector<ScopeRow>& rows, TextRows& texts) {
  const std::size_t n = records.files.size();
  const std::uint32_t first = d.column_store.row_count;
  // Each record's columns and path made on every core, then appended in turn.
  std::vector<ColumnRow> columns(n);
  const std::size_t first_scope = rows.size();
  rows.resize(first_scope + n);
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) {
    const CatalogueFile& f = records.files[i];
    columns[i] = column_row_of(f, library_id);
    rows[first_scope + i] = ScopeRow{f.relative_path, static_cast<std::uint32_t>(first + i), library_id};
  });
  d.column_store.reserve(std::size_t{first} + n);
  if (texts.files.empty()) texts.first_row = first;
  texts.files.reserve(texts.files.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    d.column_store.append(columns[i]);
    texts.files.push_back(&records.files[i]);
  }
  if (records.tags.empty()) return;
  // A file's row by its id (the first row when an id repeats).
  std::vector<std::pair<std::int64_t, std::uint32_t>> row_of_file(n);
  for (std::size_t i = 0; i < n; ++i) {
    row_of_file[i] = {records.files[i].id, static_cast<std::uint32_t>(first + i)};
  }
  std::sort(row_of_file.begin(), row_of_file.end());
  // (row, tag) in one flat list, grouped by row keeping each row's tags in
  // the order read: no map of small lists to fill and free.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> row_tags;
  row_tags.reserve(records.tags.size());
  for (const auto& [file_id, tag_id] : records.tags) {
    const auto it = std::lower_bound(row_of_file.begin(), row_of_file.end(),
                                     std::pair<std::int64_t, std::uint32_t>{file_id, 0});
    if (it != row_of_file.end() && it->first == file_id) row_tags.emplace_back(it->second, tag_id);
  }
  std::stable_sort(row_tags.begin(), row_tags.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < row_tags.size();) {
    const std::uint32_t row = row_tags[k].first;
    std::vector<std::uint32_t> tags;
    for (; k < row_tags.size() && row_tags[k].first == row; ++k) tags.push_back(row_tags[k].second);
    d.tag_index.set_file_tags(row, std::move(tags));
  }
}

void index_texts(IndexData& d, const TextRows& texts, TextPieces* pieces,
                 const std::function<void()>& normalised) {
  const std::size_t n = texts.files.size();
  if (n == 0) {
    if (normalised) normalised();
    return;
  }
  // Normalizing is most of the work: blocks of rows on any core, each into one
  // flat buffer (no small strings left behind between the parts that stay),
  // then one arena.
  constexpr std::size_t kBlock = 1024;
  struct Block {
    ScratchString text;
    ScratchVector<std::uint32_t> ends;  // of each row within `text`
  };
  ScratchVector<Block> blocks((n + kBlock - 1) / kBlock);
  std::vector<std::uint8_t> ascii(n, 0);
  tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
    Block& block = blocks[b];
    const std::size_t end = std::min(n, (b + 1) * kBlock);
    block.ends.reserve(end - b * kBlock);
    std::string joined;  // reused: one row's text at a time, no string a row
    for (std::size_t i = b * kBlock; i < end; ++i) {
      const CatalogueFile& f = *texts.files[i];
      const RowFields fields = {f.file_name, view_of(f.title),       view_of(f.artist),
                                view_of(f.description), view_of(f.genre), view_of(f.ucs)};
      bool is_ascii = true;
      joined.clear();
      append_normalized_fields(fields, joined, is_ascii);
      block.text.append(joined.data(), joined.size());
      block.ends.push_back(static_cast<std::uint32_t>(block.text.size()));
      ascii[i] = is_ascii ? 1 : 0;
    }
  });
  const std::uint32_t first = texts.first_row;
  // Only the blocks are read from here on.
  if (normalised) normalised();
  TextCache& cache = d.text_cache;
  // The rows follow those indexed already: their texts go after the arena's
  // end, or after the last piece kept apart.
  cache.resize_rows(first);
  if (pieces && pieces->pieces.empty()) pieces->first_row = first;
  if (!pieces) cache.arena.resize(cache.offsets.back());
  const std::size_t start = cache.offsets.back();
  cache.offsets.resize(std::size_t{first} + n + 1);
  std::size_t added = 0;
  for (const auto& block : blocks) added += block.text.size();
  const std::size_t total = cache.arena.size() + added;
  // A growth holds the old arena and its copy at once: made here, before the
  // postings' scratch, so the two never add up.
  if (!pieces && cache.arena.capacity() < total) cache.arena.reserve(total);
  // Filling the arena's new part (or the new piece) touches fresh pages on
  // one core: it runs beside the postings, which read each row's text from
  // its block meanwhile.
  auto filling = std::async(std::launch::async, [&] {
    std::size_t base = start;
    ScratchString piece;
    if (pieces) {
      piece.reserve(added);
    } else {
      cache.arena.resize(total);
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      for (std::size_t k = 0; k < blocks[b].ends.size(); ++k) {
        cache.offsets[first + b * kBlock + k + 1] = saturate_u32(base + blocks[b].ends[k]);
      }
      if (pieces) {
        piece.append(blocks[b].text.data(), blocks[b].text.size());
      } else {
        std::memcpy(cache.arena.data() + base, blocks[b].text.data(), blocks[b].text.size());
      }
      base += blocks[b].text.size();
    }
    if (pieces) {
      pieces->pieces.push_back({start, std::move(piece)});
    } else {
      cache.find_invalid_rows(first);
    }
  });
  auto block_text = [&](std::size_t i) {
    const Block& block = blocks[i / kBlock];
    const std::size_t k = i % kBlock;
    const std::uint32_t from = k == 0 ? 0 : block.ends[k - 1];
    return std::string_view(block.text.data() + from, block.ends[k] - from);
  };

  TrigramIndex& t = d.trigram_index;
  std::vector<std::uint32_t> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i] = first + static_cast<std::uint32_t>(i);
  auto built = build_postings(rows, [&](std::size_t i, std::vector<Trigram>& out) {
    distinct_trigrams(block_text(i), out);
  });
  filling.get();
  ScratchVector<Block>().swap(blocks);
  t.trigrams.merge(std::move(built));
  t.all_rows.addRange(first, std::uint64_t{first} + n);
  for (std::size_t i = 0; i < n; ++i) {
    if (ascii[i]) t.ascii_rows.add(rows[i]);
  }
  t.all_rows.runOptimize();
  t.ascii_rows.runOptimize();
  t.file_count = saturate_u32(t.all_rows.cardinality());
}

void join_text_pieces(TextCache& cache, TextPieces&& pieces) {
  if (pieces.pieces.empty()) return;
  cache.arena.reserve(std::max(cache.arena.size(), pieces.end()));
  for (auto& piece : pieces.pieces) {
    if (cache.arena.size() < piece.start) cache.arena.resize(piece.start);
    cache.arena.append(piece.text.data(), piece.text.size());
    ScratchString().swap(piece.text);
  }
  // Rows past the last piece (none holding text) end where the arena does.
  if (cache.arena.size() < cache.offsets.back()) cache.arena.resize(cache.offsets.back());
  cache.find_invalid_rows(pieces.first_row);
}

SortedLists cut_library_lists(const WholeLists& whole) {
  SortedLists out;
  const std::uint32_t first = whole.first;
  const std::uint32_t count = whole.count;
  tbb::parallel_for(0, kSortKeyCount, [&](int p) {
    const auto key = static_cast<SortKey>(p);
    if (key == SortKey::LibraryAsc || key == SortKey::LibraryDesc) return;
    std::vector<std::uint32_t> cut;
    cut.reserve(count);
    const bool listed = whole.lists->walk(key, [&](std::uint32_t r) {
      if (r - first < count) cut.push_back(r - first);  // wraps for rows before `first`
      return true;
    });
    if (!listed) return;
    out.lists[static_cast<std::size_t>(p)] = std::move(cut);
  });
  if (const auto* names = out.list(SortKey::FileNameAsc)) {
    out.filename_position.assign(count, 0);
    for (std::uint32_t k = 0; k < names->size(); ++k) out.filename_position[(*names)[k]] = k + 1;
  }
  return out;
}

DeriveTimings finish_index(IndexData& d, std::vector<ScopeRow> rows, bool per_library,
                           const SavedLists* saved, const WholeLists* whole) {
  DeriveTimings t;
  auto started = std::chrono::steady_clock::now();
  d.tag_index.rebuild_subtree_cache();
  t.tag_cache_ms = elapsed_ms(started);
  // The format facets read columns the folder tree does not write: they are
  // made beside it.
  auto make_tree_and_formats = [&] {
    tbb::parallel_invoke(
        [&] {
          const auto began = std::chrono::steady_clock::now();
          BuiltScope scope = build_scope_index(rows);
          // Each row's path is in the tree now: not held beside the sorts' scratch.
          std::vector<ScopeRow>().swap(rows);
          d.scope_index = std::move(scope.index);
          const std::size_t rows_with_dir = std::min(scope.dir_of_row.size(), d.column_store.dir_id.size());
          for (std::size_t row = 0; row < rows_with_dir; ++row) {
            const std::uint32_t dir = scope.dir_of_row[row];
            if (dir != ScopeLayout::kNone) d.column_store.dir_id[row] = static_cast<std::int32_t>(dir);
          }
          t.scope_ms = elapsed_ms(began);
        },
        [&] {
          const auto began = std::chrono::steady_clock::now();
          d.format_index = build_format_index(d.column_store);
          t.format_ms = elapsed_ms(began);
        });
  };
  auto make_folder_names = [&] {
    const auto began = std::chrono::steady_clock::now();
    d.folder_name_index = build_folder_name_index(d.scope_index);
    t.folder_ms = elapsed_ms(began);
  };

  d.sorted_lists = SortedLists{};
  if (!whole && !saved) {
    const auto began = std::chrono::steady_clock::now();
    // Sorted from scratch: the tree is made while the other lists sort, and
    // only the folder lists wait for it (a row's folder is written by the
    // tree and read by nothing else they sort on).
    build_all_lists(d.sorted_lists, d.column_store, d.text_cache, d.library_names, d.scope_index,
                    d.library_paths, per_library, &t.sort, [&] {
                      make_tree_and_formats();
                      make_folder_names();
                    });
    t.sorted_ms = elapsed_ms(began);
    return t;
  }
  // The derived parts read the rows and the tree only, each writing its own part.
  make_tree_and_formats();
  const auto sorting = std::chrono::steady_clock::now();
  tbb::parallel_invoke(
      [&] {
        if (whole) {
          d.sorted_lists = cut_library_lists(*whole);
        } else if (saved->composed) {
          d.sorted_lists = std::move(*saved->composed);
          build_library_and_folder_lists(d.sorted_lists, d.column_store, d.library_names,
                                         d.scope_index, d.library_paths, &t.sort);
        } else if (!merge_library_lists(d.sorted_lists, saved->parts, saved->offsets,
                                        d.column_store, d.text_cache, d.library_names,
                                        d.scope_index, d.library_paths, &t.sort)) {
          build_all_lists(d.sorted_lists, d.column_store, d.text_cache, d.library_names,
                          d.scope_index, d.library_paths, per_library, &t.sort);
        }
        t.sorted_ms = elapsed_ms(sorting);
      },
      make_folder_names);
  return t;
}

Result<void, CatalogueError> load_tag_tree(Catalogue& catalogue, TagIndex& tags) {
  ORVANE_TRY_ASSIGN(auto rows, catalogue.tags());
  std::unordered_map<std::uint32_t, const CatalogueTag*> by_id;
  for (const auto& t : rows) by_id[t.id] = &t;
  for (const auto& t : rows) {
    // Names from the top-level ancestor down; a cycle in damaged data stops the walk.
    std::vector<const std::string*> names{&t.name};
    std::unordered_set<std::uint32_t> seen{t.id};
    std::optional<std::uint32_t> parent = t.parent_id;
    while (parent && seen.insert(*parent).second) {
      auto it = by_id.find(*parent);
      if (it == by_id.end()) break;
      names.push_back(&it->second->name);
      parent = it->second->parent_id;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!path.empty()) path.push_back('/');
      path += **it;
    }
    tags.insert_tag(TagNode{t.id, t.name, t.parent_id, std::move(path), t.color, "inherit", {},
                            t.sort_order, false});
  }
  return {};
}

std::mutex& save_lock_for(const std::filesystem::path& index_dir) {
  static std::mutex registry_mutex;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> registry;
  std::error_code ec;
  auto key = std::filesystem::weakly_canonical(std::filesystem::absolute(index_dir, ec), ec).string();
  std::lock_guard lock(registry_mutex);
  auto& slot = registry[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace orvane::search_index

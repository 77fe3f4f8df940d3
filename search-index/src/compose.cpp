// Putting the saved per-library files together into one index, checked
// against the catalogue.
#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tbb/info.h>

#include <algorithm>
#include <map>
#include <optional>

#include "base/logging.h"
#include "builder_common.h"
#include "codecs.h"
#include "part_checks.h"
#include "scratch_allocator.h"
#include "search_index/text.h"
#include "whole_lists.h"

namespace orvane::search_index {
namespace {

constexpr int kReadingThreads = 16;
constexpr int kMergingThreads = 8;

struct KeyRecords final : LibraryKeySink {
  std::vector<CatalogueFileKey> files;
  std::vector<std::pair<std::int64_t, std::uint32_t>> tags;
  void file(CatalogueFileKey&& key) override { files.push_back(std::move(key)); }
  void file_tag(std::int64_t file_id, std::uint32_t tag_id) override {
    tags.emplace_back(file_id, tag_id);
  }
};

// The saved layout must list exactly the catalogue's libraries, in its order;
// otherwise a library would be left out or put at the wrong rows.
Result<void, CatalogueError> check_layout(const std::vector<GlobalMetaEntry>& meta,
                                          const std::vector<CatalogueLibrary>& libraries) {
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    if (i >= meta.size() || meta[i].uuid != libraries[i].uuid) {
      bool listed = false;
      for (const auto& e : meta) listed = listed || e.uuid == libraries[i].uuid;
      if (!listed) {
        return unexpected(
            other_error(fmt::format("global-meta に library {} ({}) が未登録 "
                                    "(保存途中の中断の疑い、rebuild フォールバック対象)",
                                    libraries[i].id, libraries[i].uuid)));
      }
      return unexpected(other_error(fmt::format(
          "global-meta の library 順が DB と一致しない ({}) (rebuild フォールバック対象)",
          libraries[i].uuid)));
    }
  }
  if (meta.size() > libraries.size()) {
    return unexpected(other_error(
        fmt::format("global-meta の library {} が DB に存在しない (rebuild フォールバック対象)",
                    meta[libraries.size()].uuid)));
  }
  return {};
}

// One library's saved files and catalogue keys, read and checked on a core of
// its own.
struct LoadedLibrary {
  std::optional<LibraryIndex> saved;
  // The texts as mapped: `saved` holds their spans only.
  MappedTexts texts;
  KeyRecords keys;
  std::optional<CatalogueError> error;
  std::int64_t load_ms = 0;
  std::int64_t db_ms = 0;
  LibraryLoadTimings parts;
  LibraryDigests digests{};
};

void load_and_check(Catalogue& catalogue, const std::filesystem::path& index_dir,
                    const GlobalMetaEntry& entry, const CatalogueLibrary& lib, bool with_lists,
                    LoadedLibrary& out) {
  auto fail = [&](CatalogueError e) {
    out.error = std::move(e);
    out.saved.reset();
  };
  auto t = std::chrono::steady_clock::now();
  // The tags, folders and folder names are made again from the catalogue's
  // rows below: their files are checked, not decoded.
  auto saved = load_library_index(index_dir / kLibsFolder / entry.uuid, &out.parts, &out.digests,
                                  with_lists, true, &out.texts);
  out.load_ms = elapsed_ms(t);
  if (!saved) return fail(other_error(saved.error().message));
  out.saved = std::move(*saved);

  t = std::chrono::steady_clock::now();
  // As many keys as the saved rows, most likely: room for them at once rather
  // than the table grown and moved again and again (a bad guess only costs
  // the growth it spares).
  out.keys.files.reserve(out.saved->column_store.row_count);
  auto read = catalogue.read_file_keys(lib.uuid, out.keys);
  out.db_ms = elapsed_ms(t);
  if (!read) return fail(read.error());
  const ColumnStore& cols = out.saved->column_store;
  if (cols.row_count != out.keys.files.size()) {
    return fail(other_error(fmt::format(
        "per-library 索引と DB の file 数不一致 ({}): binary={} db={} (rebuild フォールバック対象)",
        entry.uuid, cols.row_count, out.keys.files.size())));
  }
  if (cols.row_count != entry.row_count) {
    return fail(other_error(
        fmt::format("per-library 索引と global-meta の file 数不一致 ({}): binary={} meta={} "
                    "(増分 save 途中クラッシュの疑い、rebuild フォールバック対象)",
                    entry.uuid, cols.row_count, entry.row_count)));
  }
  // Equal counts do not prove equal files: a file removed and another added
  // keep the count but shift every row after them.
  for (std::uint32_t m = 0; m < cols.row_count; ++m) {
    if (cols.file_id[m] != out.keys.files[m].id) {
      return fail(other_error(fmt::format(
          "per-library 索引と DB の file id 不一致 ({}): row {} binary={} db={} (rebuild "
          "フォールバック対象)",
          entry.uuid, m, cols.file_id[m], out.keys.files[m].id)));
    }
  }
  // Row ids inside the parts are used as indexes from here on.
  if (auto ok = check_library_parts(*out.saved, cols.row_count, out.texts.arena.size()); !ok) {
    return fail(other_error(
        fmt::format("per-library 索引の中身が不正 ({}): {} (rebuild フォールバック対象)",
                    entry.uuid, ok.error())));
  }
}

std::string ms_text(std::int64_t ms) { return std::to_string(ms); }

constexpr std::size_t kListsFile = 5;  // sorted_lists.bin in load_library_index's order

// Whether the libraries' own sorted lists must be read: not when the saved
// whole-index lists carry the stamp of the files' headers (`header_digests`
// is filled as far as they were read).
bool library_lists_needed(const std::filesystem::path& index_dir, const std::vector<std::string>& uuids,
                          std::vector<LibraryDigests>& header_digests) {
  bool with_library_lists = true;
  if (const auto peeked = peek_whole_lists_stamp(index_dir)) {
    bool read_all = true;
    for (std::size_t i = 0; i < uuids.size() && read_all; ++i) {
      auto d = read_library_digests(index_dir / kLibsFolder / uuids[i]);
      if (d) header_digests[i] = *d;
      read_all = d.has_value();
    }
    with_library_lists = !(read_all && layout_stamp(uuids, header_digests) == *peeked);
  }
  return with_library_lists;
}

// The libraries' own sorted lists, read after all because the whole-index
// lists proved not to fit; the first failure in list order is reported.
Result<void, CatalogueError> load_skipped_library_lists(const std::filesystem::path& index_dir,
                                                        const std::vector<std::string>& uuids,
                                                        std::vector<LoadedLibrary>& loaded,
                                                        std::vector<LibraryDigests>& digests) {
  std::vector<std::optional<std::string>> failed(loaded.size());
  tbb::parallel_for(std::size_t{0}, loaded.size(), [&](std::size_t i) {
    const auto dir = index_dir / kLibsFolder / uuids[i];
    auto lists = load_library_sorted_lists(dir, &digests[i][kListsFile]);
    if (!lists) {
      failed[i] = lists.error().message;
      return;
    }
    if (auto ok = check_sorted_lists(*lists, loaded[i].saved->column_store.row_count); !ok) {
      failed[i] = ok.error();
      return;
    }
    loaded[i].saved->sorted_lists = std::move(*lists);
  });
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (failed[i]) {
      return unexpected(other_error(
          fmt::format("per-library 索引の中身が不正 ({}): {} (rebuild フォールバック対象)",
                      uuids[i], *failed[i])));
    }
  }
  return {};
}

// Made side by side: touching this much fresh memory is what takes the
// time, and the texts' hundreds of megabytes take it in huge pages.
std::vector<ScopeRow> make_room(IndexData& data, std::uint32_t total_rows, std::uint64_t text_bytes) {
  std::vector<ScopeRow> rows;
  tbb::parallel_invoke(
      [&] {
        rows.reserve(total_rows);
        advise_huge_pages(rows.data(), rows.capacity() * sizeof(ScopeRow));
        rows.resize(total_rows);
      },
      [&] { data.column_store.resize(total_rows); },
      [&] {
        data.text_cache.arena.reserve(text_bytes);
        advise_huge_pages(data.text_cache.arena.data(), data.text_cache.arena.capacity());
        data.text_cache.arena.resize(text_bytes);
      },
      [&] {
        data.text_cache.offsets.reserve(std::size_t{total_rows} + 1);
        advise_huge_pages(data.text_cache.offsets.data(), data.text_cache.offsets.capacity() * 4);
        data.text_cache.offsets.resize(std::size_t{total_rows} + 1);
        data.text_cache.offsets.back() = static_cast<std::uint32_t>(text_bytes);
      });
  return rows;
}

using RowTags = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;

// The catalogue's tags of one library's files, by the rows the files were
// given from `first` on, in row order.
RowTags tags_by_row(const KeyRecords& keys, std::uint32_t first) {
  // The catalogue's files come in ascending id: a file's row is found
  // by halving, with no table of every file (kept for any other order).
  const bool ascending = std::is_sorted(
      keys.files.begin(), keys.files.end(),
      [](const CatalogueFileKey& a, const CatalogueFileKey& b) { return a.id < b.id; });
  std::unordered_map<std::int64_t, std::uint32_t> row_of_file;
  if (!ascending) {
    for (std::uint32_t m = 0; m < keys.files.size(); ++m)
      row_of_file.emplace(keys.files[m].id, first + m);
  }
  auto row_of = [&](std::int64_t file_id) -> std::optional<std::uint32_t> {
    if (!ascending) {
      const auto it = row_of_file.find(file_id);
      return it == row_of_file.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    }
    const auto at =
        std::lower_bound(keys.files.begin(), keys.files.end(), file_id,
                         [](const CatalogueFileKey& f, std::int64_t id) { return f.id < id; });
    if (at == keys.files.end() || at->id != file_id) return std::nullopt;
    return first + static_cast<std::uint32_t>(at - keys.files.begin());
  };
  std::map<std::uint32_t, std::vector<std::uint32_t>> tags_of_row;
  for (const auto& [file_id, tag_id] : keys.tags) {
    if (const auto row = row_of(file_id)) tags_of_row[*row].push_back(tag_id);
  }
  RowTags out;
  for (auto& entry : tags_of_row) out.emplace_back(entry.first, std::move(entry.second));
  return out;
}

// Puts one library's columns, texts and scope rows in place from row `first`
// and text byte `text_at` on, and gives its files' tags by row.
RowTags place_library(IndexData& data, std::vector<ScopeRow>& rows, LoadedLibrary& loaded,
                      const CatalogueLibrary& lib, std::uint32_t first, std::uint64_t text_at) {
  LibraryIndex& saved = *loaded.saved;
  KeyRecords& keys = loaded.keys;
  data.column_store.place(saved.column_store, first);
  const TextCache& text = saved.text_cache;
  std::copy(loaded.texts.arena.begin(), loaded.texts.arena.end(),
            data.text_cache.arena.begin() + static_cast<std::ptrdiff_t>(text_at));
  const auto shift = static_cast<std::uint32_t>(text_at);
  // Each library's texts fill its arena from 0 to its last offset (the
  // part checks hold it to that), so its rows end where the next begin.
  for (std::uint32_t m = 0; m < text.row_count(); ++m) {
    data.text_cache.offsets[first + m] = text.offsets[m] + shift;
  }
  // What is laid out is freed at once, so the saved and composed
  // copies of a part are not all held at the same time.
  saved.column_store = ColumnStore{};
  saved.text_cache = TextCache{};
  loaded.texts = MappedTexts{};
  for (std::uint32_t m = 0; m < keys.files.size(); ++m) {
    const std::uint32_t row = first + m;
    // The catalogue wins over the saved file for what can change in place.
    data.column_store.rating[row] =
        static_cast<std::uint8_t>(std::clamp<std::int64_t>(keys.files[m].rating, 0, 5));
    data.column_store.library_id[row] = static_cast<std::int32_t>(lib.id);
    rows[row] = ScopeRow{std::move(keys.files[m].relative_path), row, lib.id};
  }
  RowTags tags = tags_by_row(keys, first);
  keys = KeyRecords{};
  return tags;
}

// Where each library's texts start in the composed arena; the last entry is
// the arena's size.
std::vector<std::uint64_t> text_starts(const std::vector<LoadedLibrary>& loaded) {
  std::vector<std::uint64_t> arena_at(loaded.size() + 1, 0);
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    arena_at[i + 1] = arena_at[i] + loaded[i].texts.arena.size();
  }
  return arena_at;
}

// Each row's tags, moved from the libraries into the composed index.
void take_tags(IndexData& data, std::vector<RowTags>& tags_of) {
  for (RowTags& tags : tags_of) {
    for (auto& [row, row_tags] : tags) data.tag_index.set_file_tags(row, std::move(row_tags));
  }
}

// How long each step of a compose took, for the startup log.
struct ComposeTimings {
  std::int64_t meta_ms = 0, load_ms = 0, db_ms = 0, load_wall_ms = 0, merge_ms = 0;
  std::int64_t trigram_ms = 0, trigram_wait_ms = 0, whole_load_ms = 0, whole_save_ms = 0;
  bool whole_used = false;
  LibraryLoadTimings parts;
};

void log_compose(const IndexData& data, std::size_t lib_count, const ComposeTimings& t,
                 const DeriveTimings& derived, std::chrono::steady_clock::time_point t0) {
  // Beside the per-step fields: the wall time of the side-by-side loading, and
  // each file's reading and decoding summed over the libraries.
  logging::Fields fields = {{"file_count", std::to_string(data.column_store.row_count)},
                            {"lib_count", std::to_string(lib_count)},
                            {"meta_ms", ms_text(t.meta_ms)},
                            {"load_idx_ms", ms_text(t.load_ms)},
                            {"merge_ms", ms_text(t.merge_ms)},
                            {"db_ms", ms_text(t.db_ms)},
                            {"tag_cache_ms", ms_text(derived.tag_cache_ms)},
                            {"scope_ms", ms_text(derived.scope_ms)},
                            {"folder_ms", ms_text(derived.folder_ms)},
                            {"format_ms", ms_text(derived.format_ms)},
                            {"sort_num_ms", ms_text(derived.sort.column_ms)},
                            {"sort_fname_ms", ms_text(derived.sort.filename_ms)},
                            {"sort_strmeta_ms", ms_text(derived.sort.text_ms)},
                            {"sort_folder_ms", ms_text(derived.sort.folder_ms)},
                            {"total_ms", ms_text(elapsed_ms(t0))}};
  fields.push_back({"load_wall_ms", ms_text(t.load_wall_ms)});
  fields.push_back({"trigram_merge_ms", ms_text(t.trigram_ms)});
  fields.push_back({"trigram_wait_ms", ms_text(t.trigram_wait_ms)});
  fields.push_back({"whole_lists_used", t.whole_used ? "1" : "0"});
  fields.push_back({"whole_lists_load_ms", ms_text(t.whole_load_ms)});
  fields.push_back({"whole_lists_save_ms", ms_text(t.whole_save_ms)});
  for (std::size_t i = 0; i < 7; ++i) {
    fields.push_back(
        {fmt::format("read_{}_ms", LibraryLoadTimings::kNames[i]), ms_text(t.parts.read_ms[i])});
    fields.push_back(
        {fmt::format("decode_{}_ms", LibraryLoadTimings::kNames[i]), ms_text(t.parts.decode_ms[i])});
  }
  logging::record(logging::Level::Info, kStartupLog, "compose 工程別内訳 (ms)", fields);
}

Result<IndexData, CatalogueError> compose_in_place(Catalogue& catalogue,
                                                   const std::filesystem::path& index_dir) {
  const auto t0 = std::chrono::steady_clock::now();
  auto meta = load_global_meta(index_dir);
  if (!meta) return unexpected(other_error(meta.error().message));
  ComposeTimings timings;
  timings.meta_ms = elapsed_ms(t0);
  auto libraries = catalogue.libraries();
  ORVANE_TRY(libraries);
  if (auto ok = check_layout(*meta, *libraries); !ok) return unexpected(ok.error());

  IndexData data;
  for (const auto& lib : *libraries) {
    data.library_paths[lib.id] = lib.path;
    data.library_names[lib.id] = normalize_text(lib.display_name);
  }
  if (auto loaded = load_tag_tree(catalogue, data.tag_index); !loaded)
    return unexpected(loaded.error());

  // The libraries' files and catalogues are read side by side (the feeder
  // allows it); the first failure in list order is the one reported.
  // The whole index's saved lists are read beside them; whether they belong
  // to these files is known once the files' checksums are.
  std::uint64_t meta_rows = 0;
  for (const auto& e : *meta) meta_rows += e.row_count;
  std::vector<std::string> uuids;
  for (const auto& e : *meta) uuids.push_back(e.uuid);
  // Whether those lists fit these files shows in their stamp: when it does,
  // the libraries' own lists are not read at all (they are read after all
  // when the saved lists then prove damaged).
  std::vector<LibraryDigests> header_digests(meta->size());
  const bool with_library_lists = library_lists_needed(index_dir, uuids, header_digests);
  std::optional<StampedLists> whole;
  std::vector<LoadedLibrary> loaded(meta->size());
  // Reading mostly copies, checksums and faults in fresh memory: past this
  // many threads it ends no sooner, while each thread more costs processor
  // time in contended page faults and allocator locks.
  tbb::task_arena reading(std::min(tbb::info::default_concurrency(), kReadingThreads));
  reading.execute([&] {
    tbb::parallel_invoke(
        [&] {
          tbb::parallel_for(std::size_t{0}, meta->size(), [&](std::size_t i) {
            load_and_check(catalogue, index_dir, (*meta)[i], (*libraries)[i], with_library_lists,
                           loaded[i]);
          });
        },
        [&] {
          if (meta_rows > kU32Max) return;
          const auto began = std::chrono::steady_clock::now();
          whole = load_whole_lists(index_dir, static_cast<std::uint32_t>(meta_rows));
          timings.whole_load_ms = elapsed_ms(began);
        });
  });
  for (const auto& l : loaded) {
    if (l.error) return unexpected(*l.error);
    timings.load_ms += l.load_ms;
    timings.db_ms += l.db_ms;
    timings.parts.add(l.parts);
  }
  timings.load_wall_ms = elapsed_ms(t0) - timings.meta_ms;
  std::vector<LibraryDigests> digests;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    digests.push_back(loaded[i].digests);
    if (!with_library_lists) digests[i][kListsFile] = header_digests[i][kListsFile];
  }
  FileDigest stamp = layout_stamp(uuids, digests);
  const bool whole_used = whole && whole->stamp == stamp;
  if (!whole_used) whole.reset();
  timings.whole_used = whole_used;
  if (!whole_used && !with_library_lists) {
    if (auto ok = load_skipped_library_lists(index_dir, uuids, loaded, digests); !ok)
      return unexpected(ok.error());
    stamp = layout_stamp(uuids, digests);
  }

  const auto t_merge = std::chrono::steady_clock::now();
  std::vector<const TrigramIndex*> trigram_parts;
  std::vector<std::uint32_t> offsets;
  std::uint32_t next_first = 0;
  for (const auto& l : loaded) {
    trigram_parts.push_back(&l.saved->trigram_index);
    offsets.push_back(next_first);
    next_first += l.saved->column_store.row_count;
  }
  // Each library's lists are already in order: the whole index's lists are
  // merged from them rather than sorted again.
  std::vector<SortedLists> saved_lists(loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i)
    saved_lists[i] = std::move(loaded[i].saved->sorted_lists);
  SavedLists saved{{}, offsets, whole_used ? &whole->lists : nullptr};
  for (const auto& l : saved_lists) saved.parts.push_back(&l);
  // Room for every library's rows, columns and texts, so each library is put
  // in place on a core of its own while the trigrams are merged beside them.
  const std::uint32_t total_rows = next_first;
  const std::vector<std::uint64_t> arena_at = text_starts(loaded);
  if (arena_at.back() > kU32Max) {
    return unexpected(other_error("索引のテキストが 4 GiB を超える (rebuild フォールバック対象)"));
  }
  std::vector<ScopeRow> rows = make_room(data, total_rows, arena_at.back());
  std::vector<RowTags> tags_of(loaded.size());
  // The trigrams are merged beside everything that follows: nothing else
  // reads them, and merging their sets takes as long as the sort lists.
  TrigramIndex merged_trigrams;
  // On a few threads of their own: the merge ends well before the lists and
  // the tree it runs beside, and on every core its allocations and page faults
  // only contend with theirs (processor time, not an earlier end).
  tbb::task_arena merging(std::min(tbb::info::default_concurrency(), kMergingThreads), 0);
  tbb::task_group trigram_merge;
  merging.execute([&] {
    trigram_merge.run([&] {
      const auto began = std::chrono::steady_clock::now();
      merged_trigrams = concatenate_shifted(trigram_parts, offsets);
      // The libraries' sets are freed as soon as they are merged, not held
      // beside the lists' and the tree's scratch (nothing else reads them).
      for (LoadedLibrary& l : loaded) l.saved->trigram_index = TrigramIndex{};
      timings.trigram_ms = elapsed_ms(began);
    });
  });
  tbb::parallel_for(std::size_t{0}, loaded.size(), [&](std::size_t i) {
    tags_of[i] = place_library(data, rows, loaded[i], (*libraries)[i], offsets[i], arena_at[i]);
  });
  take_tags(data, tags_of);
  // The texts came as they were saved: their bytes are checked once, here.
  data.text_cache.find_invalid_rows();
  timings.merge_ms = elapsed_ms(t_merge);

  const DeriveTimings derived = finish_index(data, std::move(rows), false, &saved);
  saved_lists.clear();
  const auto t_wait = std::chrono::steady_clock::now();
  merging.execute([&] { trigram_merge.wait(); });
  timings.trigram_wait_ms = elapsed_ms(t_wait);
  data.trigram_index = std::move(merged_trigrams);
  loaded.clear();
  whole.reset();
  // Lists merged here are saved as they are now, so the next start reads
  // them instead (a failure only costs that start the merge again).
  if (!whole_used) {
    const auto began = std::chrono::steady_clock::now();
    if (auto written = save_whole_lists(index_dir, data.sorted_lists, stamp); !written) {
      logging::warn(kBuilderLog, "整列リストの保存に失敗 (次回起動も merge): {}",
                    written.error().message);
    }
    timings.whole_save_ms = elapsed_ms(began);
  }
  log_compose(data, meta->size(), timings, derived, t0);
  return data;
}

}  // namespace

Result<IndexData, CatalogueError> compose_index(Catalogue& catalogue,
                                                const std::filesystem::path& index_dir) {
  std::lock_guard save_lock(save_lock_for(index_dir));
  return compose_in_place(catalogue, index_dir);
}

}  // namespace orvane::search_index

// Saving the index files: every library in parallel, or one library and the
// layout around it.
#include <fmt/format.h>
#include <malloc.h>
#include <roaring/roaring.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <thread>
#include <unordered_set>

#include "base/logging.h"
#include "base/named_thread.h"
#include "builder_common.h"
#include "search_index/search.h"
#include "trigram_internal.h"
#include "whole_lists.h"

namespace orvane::search_index {
namespace {

// Stack size given to each save thread spawned below.
constexpr std::size_t kSaveWorkerStackBytes = 2 * 1024 * 1024;

// A quarter of the cores, held between 1 and 4: 2 cores give 1, 8 give 2, 32 give 4. An unknown
// core count, reported as 0, also gives 1.
std::uint32_t save_parallelism() {
  const unsigned cpus = std::thread::hardware_concurrency();
  if (cpus == 0) return 1;
  return std::clamp<std::uint32_t>(cpus / 4, 1, 4);
}

// Pairs by position: counts[i] must be the row count of libraries[i], so callers fill `counts` in
// the order of the list.
std::vector<GlobalMetaEntry> entries_for(const std::vector<CatalogueLibrary>& libraries,
                                         const std::vector<std::uint32_t>& counts) {
  std::vector<std::string> uuids;
  std::vector<std::uint8_t> states;
  for (const auto& lib : libraries) {
    uuids.push_back(lib.uuid);
    states.push_back(lib.folder_index_state);
  }
  return layout_entries(uuids, counts, states);
}

// One library's own index cut from the whole index: its rows [first, first +
// n) moved down to start at 0, with the parts derived from rows made again,
// exactly what indexing the library alone makes.
LibraryIndex library_slice(const IndexView& v, std::uint32_t library_id, std::uint32_t first,
                           std::uint32_t n) {
  IndexData d;
  const ColumnStore& from = v.column_store;
  ColumnStore& c = d.column_store;
  // Copies the run [first, first + n) of one column, which must hold at least first + n values.
  auto cut = [&](auto& to, const auto& column) {
    to.assign(column.begin() + first, column.begin() + first + n);
  };
  cut(c.file_id, from.file_id);
  cut(c.library_id, from.library_id);
  c.dir_id.assign(n, 0);  // numbered again by the library's own folder tree
  cut(c.format, from.format);
  cut(c.duration_ms, from.duration_ms);
  cut(c.channels, from.channels);
  cut(c.bit_depth, from.bit_depth);
  cut(c.is_float, from.is_float);
  cut(c.bit_rate, from.bit_rate);
  cut(c.sample_rate, from.sample_rate);
  cut(c.has_loop, from.has_loop);
  cut(c.size_bytes, from.size_bytes);
  cut(c.modified_at, from.modified_at);
  cut(c.scanned_at, from.scanned_at);
  cut(c.rating, from.rating);
  c.row_count = n;

  // With no rows the text cache is left as it was made, and the offsets of the whole index are not
  // read.
  if (n > 0) {
    // Row r's text lies between offsets[r] and offsets[r + 1], so n rows need n + 1 offsets. With
    // offsets 0, 5, 9, 14, first 1 and n 2, bytes 5 to 14 are copied and the new offsets are 0, 4,
    // 9.
    const std::uint32_t start = v.text_cache.offsets[first];
    const std::uint32_t end = v.text_cache.offsets[first + n];
    d.text_cache.arena.assign(v.text_cache.arena, start, end - start);
    d.text_cache.offsets.reserve(std::size_t{n} + 1);
    for (std::uint32_t r = first; r <= first + n; ++r) d.text_cache.offsets.push_back(v.text_cache.offsets[r] - start);
  }

  // Each trigram's rows of the library, moved down, on every core.
  auto slice_rows = [&](const roaring_bitmap_t& rows) {
    RowSet out;
    roaring_uint32_iterator_t it;
    roaring_init_iterator(&rows, &it);
    // Jumps to the first row at or after `first`; when there is none, the trigram does not occur
    // in this library or any after it.
    if (!roaring_move_uint32_iterator_equalorlarger(&it, first)) return out;
    std::vector<std::uint32_t> values;
    while (it.has_value && it.current_value < first + n) {
      values.push_back(it.current_value - first);
      roaring_advance_uint32_iterator(&it);
    }
    out.addMany(values.size(), values.data());
    return out;
  };
  // The map is laid out flat so that the parallel loop can reach trigram k by index. The pointers
  // lead into the view's own sets, which must stay put until the slicing is done.
  std::vector<std::pair<Trigram, const FrozenRowSet*>> grams;
  grams.reserve(v.trigram_index.trigrams.size());
  for (const auto& [t, rows] : v.trigram_index.trigrams) grams.emplace_back(t, &rows);
  std::vector<RowSet> sliced(grams.size());
  // Task k writes sliced[k] and nothing else shared, so the loop needs no lock; the map is filled
  // afterwards on one thread.
  tbb::parallel_for(std::size_t{0}, grams.size(),
                    [&](std::size_t k) { sliced[k] = slice_rows(*grams[k].second->view()); });
  std::unordered_map<Trigram, RowSet> kept;
  for (std::size_t k = 0; k < grams.size(); ++k) {
    // A trigram without rows in this library is left out, as it would be had the library been
    // indexed alone.
    if (!sliced[k].isEmpty()) kept.emplace(grams[k].first, std::move(sliced[k]));
  }
  TrigramIndex& t = d.trigram_index;
  t.trigrams = TrigramSets::freeze(std::move(kept));
  t.all_rows.addRange(0, n);
  t.ascii_rows = slice_rows(v.trigram_index.ascii_rows.roaring);
  t.all_rows.runOptimize();
  t.ascii_rows.runOptimize();
  t.file_count = n;

  const TagIndex& tags = v.tag_index;
  // The whole tag tree is kept, used by this library or not, just as write_library_index_files
  // starts from the full tree. The files' tags follow below under their moved row numbers.
  d.tag_index = TagIndex::from_parts(tags.tags, tags.path_to_id, tags.root_tag_ids, {}, {});
  for (std::uint32_t r = first; r < first + n; ++r) {
    auto ids = tags.tags_of_file(r);
    if (!ids.empty()) d.tag_index.set_file_tags(r - first, std::move(ids));
  }

  // The folder tree from each row's folder; the file's own name plays no part.
  std::vector<ScopeRow> rows;
  rows.reserve(n);
  for (std::uint32_t r = first; r < first + n; ++r) {
    // The row's folder id belongs to the whole index, so its path is looked up there. A row whose
    // folder is not found is put in the library's root.
    const DirNode* dir = v.scope_index.nodes.find(static_cast<std::uint32_t>(from.dir_id[r]));
    const std::string folder = dir ? std::string(dir->path) : std::string();
    // The tree builder drops the last component as the file name, so a made-up "f" is added:
    // folder "a/b" becomes "a/b/f" and gives "a/b" back, and the root's "f" gives the empty
    // folder.
    rows.push_back(ScopeRow{folder.empty() ? "f" : folder + "/f", r - first, library_id});
  }
  if (auto it = v.library_paths.find(library_id); it != v.library_paths.end()) {
    d.library_paths[library_id] = it->second;
  }
  // Its lists are the whole index's, cut to its rows: no sort again.
  const WholeLists whole{&v.sorted_lists, first, n};
  // `whole` points at the view's sort lists, so the view has to be held until this returns.
  finish_index(d, std::move(rows), true, nullptr, &whole);
  return LibraryIndex{std::move(d.trigram_index), std::move(d.column_store),
                      std::move(d.tag_index),     std::move(d.text_cache),
                      std::move(d.sorted_lists),  std::move(d.scope_index),
                      std::move(d.folder_name_index)};
}

}  // namespace

// Reads one library from the catalogue, indexes it as if it were alone, with rows from 0, and
// publishes the result in a folder named by its uuid. The row count returned is what callers
// record in global-meta, which they must write themselves. Several save threads run this at once
// with the same catalogue and `tag_tree`; the tree is copied, never changed.
Result<std::uint32_t, CatalogueError> write_library_index_files(Catalogue& catalogue,
                                                                const CatalogueLibrary& library,
                                                                const std::filesystem::path& libs_dir,
                                                                const TagIndex& tag_tree) {
  LibraryRecords records;
  if (auto read = catalogue.read_files(library.uuid, records); !read) return unexpected(read.error());
  IndexData data;
  // A copy of its own, since this library's file tags are added to it.
  data.tag_index = tag_tree;
  data.library_paths[library.id] = library.path;
  std::vector<ScopeRow> rows;
  TextRows texts;
  append_library_rows(records, library.id, data, rows, texts);
  index_texts(data, texts);
  // Texts and records are dropped before the derived parts are made, so that their memory is not
  // held on top of that stage's; with several libraries saved side by side this counts several
  // times over.
  texts = TextRows{};
  records = LibraryRecords{};
  finish_index(data, std::move(rows), true);
  LibraryIndex index{std::move(data.trigram_index), std::move(data.column_store),
                     std::move(data.tag_index),     std::move(data.text_cache),
                     std::move(data.sorted_lists),  std::move(data.scope_index),
                     std::move(data.folder_name_index)};
  auto published = publish_library_index(index, libs_dir / library.uuid);
  if (!published) {
    return unexpected(other_error(
        fmt::format("per-library 索引保存に失敗 ({}): {}", library.uuid, published.error().message)));
  }
  return index.column_store.row_count;
}

// Deletes the folders under `libs_dir` whose name is no current library's uuid. `libraries` must
// be the complete list: a library left out loses its files, and an empty list clears out every
// library folder. Both callers hold the save lock and come here after the libraries' own files are
// written.
void remove_orphan_library_indexes(const std::filesystem::path& libs_dir,
                                   const std::vector<CatalogueLibrary>& libraries) {
  std::unordered_set<std::string> current;
  for (const auto& lib : libraries) current.insert(lib.uuid);
  std::error_code ec;
  std::filesystem::directory_iterator it(libs_dir, ec);
  // A folder that cannot be opened, such as one not made yet, leaves nothing to sweep and is no
  // error.
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    std::error_code e;
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // pass as one. Links and plain files are left alone.
    if (entry.is_symlink(e) || !entry.is_directory(e)) continue;
    const std::string name = entry.path().filename().string();
    if (current.count(name)) continue;
    std::filesystem::remove_all(entry.path(), e);
    // A folder that resists deletion is logged and passed over; it does not fail the save, and the
    // next full save tries it again.
    if (e) {
      logging::warn(kBuilderLog, "孤児 per-library 索引の削除に失敗 ({}): {}", name, e.message());
    }
  }
}

// Writes every library from the catalogue, several at a time, then sweeps old folders and writes
// global-meta last. Any failed library ends the save before those two steps, so the earlier
// global-meta stays in place, though some libraries' files may be new by then.
Result<void, CatalogueError> save_all_libraries(Catalogue& catalogue,
                                                const std::filesystem::path& index_dir) {
  // Taken before the library list is read: a save that had to wait here then works from a list
  // read after the other save ended, not from an older one.
  std::lock_guard save_lock(save_lock_for(index_dir));
  const std::uint32_t parallel = save_parallelism();
  ORVANE_TRY_ASSIGN(auto libraries, catalogue.libraries());
  TagIndex tag_tree;
  if (auto loaded = load_tag_tree(catalogue, tag_tree); !loaded) return unexpected(loaded.error());
  const auto t0 = std::chrono::steady_clock::now();
  const auto libs_dir = index_dir / kLibsFolder;
  const std::size_t n = libraries.size();
  // No more threads than libraries, but at least one: with 4 allowed and 3 libraries, 3 start.
  // With no libraries the single thread finds nothing to draw and ends.
  const std::uint32_t workers = std::max<std::uint32_t>(
      1, std::min<std::uint32_t>(parallel, static_cast<std::uint32_t>(n)));

  // Raised at the first failure. Libraries already being written are finished, but no further one
  // is begun.
  std::atomic<bool> abort{false};
  std::atomic<std::size_t> next{0};
  // One slot for each library, written by the one worker that drew its index and read after the
  // joins, so no lock is needed. An empty slot means the library was never begun.
  std::vector<std::optional<Result<std::uint32_t, CatalogueError>>> results(n);
  auto worker = [&] {
    while (!abort.load()) {
      // Each index is handed out once, so no two workers write the same library.
      const std::size_t i = next.fetch_add(1);
      if (i >= n || abort.load()) return;
      auto r = write_library_index_files(catalogue, libraries[i], libs_dir, tag_tree);
      if (!r) abort = true;
      results[i] = std::move(r);
    }
  };
  std::vector<NamedThread> threads;
  for (std::uint32_t w = 0; w < workers; ++w) {
    auto t = NamedThread::spawn("index-save", worker, kSaveWorkerStackBytes);
    if (!t) {
      // The workers use this function's locals by reference, so those already started must end
      // before it returns; the flag lets them stop after the library in hand.
      abort = true;
      for (auto& started : threads) started.join();
      return unexpected(other_error("索引保存スレッドを起動できません: " + t.error().message));
    }
    threads.push_back(std::move(*t));
  }
  for (auto& t : threads) t.join();

  std::vector<std::uint32_t> counts;
  // Real errors are looked for first, in a pass of their own. A worker can draw library 2 and then
  // stop because library 3 has failed, and a single pass would report the empty slot 2 instead of
  // the cause.
  for (const auto& r : results) {
    if (r && !*r) return unexpected(r->error());
  }
  for (const auto& r : results) {
    if (!r) return unexpected(other_error("並列 save が中断されました"));
    counts.push_back(**r);
  }
  logging::record(logging::Level::Info, kStartupLog,
                  "save_all_libraries 完了 (全 library binary を並列で保存)",
                  {{"lib_count", std::to_string(n)},
                   {"parallel", std::to_string(workers)},
                   {"save_ms", std::to_string(elapsed_ms(t0))}});
  remove_orphan_library_indexes(libs_dir, libraries);
  // Written after all the library folders, so that it does not list a library whose files are yet
  // to be published.
  if (auto saved = save_global_meta(index_dir, entries_for(libraries, counts)); !saved) {
    return unexpected(other_error("global-meta 保存に失敗: " + saved.error().message));
  }
  return {};
}

// Rewrites one library's files and then global-meta, leaving the other libraries' files as they
// are. True means saved; false means the library is gone or was replaced, and nothing was written.
// An error may call for a full save instead, as when global-meta does not know one of the other
// libraries.
Result<bool, CatalogueError> save_library_incremental(Catalogue& catalogue,
                                                      const std::filesystem::path& index_dir,
                                                      std::uint32_t library_id,
                                                      const std::string& expected_uuid) {
  std::lock_guard save_lock(save_lock_for(index_dir));
  const auto t0 = std::chrono::steady_clock::now();
  ORVANE_TRY_ASSIGN(auto libraries, catalogue.libraries());
  const CatalogueLibrary* target = nullptr;
  for (const auto& lib : libraries) {
    if (lib.id == library_id) target = &lib;
  }
  if (!target) {
    logging::record(logging::Level::Info, kBuilderLog,
                    "増分 save スキップ: library が削除済み (uuid 世代チェック)",
                    {{"library_id", std::to_string(library_id)}});
    return false;
  }
  // The id alone is not enough: it may by now belong to a library with another uuid, and the
  // caller's work was for the expected one.
  if (target->uuid != expected_uuid) {
    logging::record(logging::Level::Info, kBuilderLog,
                    "増分 save スキップ: uuid 不一致 (scan 中に library が入れ替わった)",
                    {{"library_id", std::to_string(library_id)},
                     {"expected", expected_uuid},
                     {"actual", target->uuid}});
    return false;
  }
  auto meta = load_global_meta(index_dir);
  if (!meta) return unexpected(other_error("global-meta 読込に失敗: " + meta.error().message));
  // The row counts of the libraries not rewritten come from the global-meta on disk, keyed by
  // uuid.
  std::unordered_map<std::string, std::uint32_t> recorded;
  for (const auto& e : *meta) recorded[e.uuid] = e.row_count;
  for (const auto& lib : libraries) {
    // The target itself may be missing from global-meta, as a new library is, since its count
    // comes from the write below. Any other missing library has no known count, so the save is
    // given up before anything is written.
    if (lib.id == library_id || recorded.count(lib.uuid)) continue;
    return unexpected(other_error(fmt::format(
        "増分 save 不成立: library {} ({}) が global-meta に未登録 (全量 save へフォールバック)",
        lib.id, lib.uuid)));
  }
  TagIndex tag_tree;
  if (auto loaded = load_tag_tree(catalogue, tag_tree); !loaded) return unexpected(loaded.error());
  ORVANE_TRY_ASSIGN(auto rows,
                    write_library_index_files(catalogue, *target, index_dir / kLibsFolder, tag_tree));
  std::vector<std::uint32_t> counts;
  // Built in the catalogue's order, so entries of libraries since removed drop out here. Their
  // folders stay until a full save sweeps them.
  for (const auto& lib : libraries) counts.push_back(lib.id == library_id ? rows : recorded[lib.uuid]);
  if (auto saved = save_global_meta(index_dir, entries_for(libraries, counts)); !saved) {
    return unexpected(other_error("global-meta 保存に失敗: " + saved.error().message));
  }
  logging::record(logging::Level::Info, kStartupLog,
                  "save_library_incremental 完了 (対象 1 library のみ binary 書き直し)",
                  {{"library_id", std::to_string(library_id)},
                   {"file_count", std::to_string(rows)},
                   {"lib_count", std::to_string(libraries.size())},
                   {"save_ms", std::to_string(elapsed_ms(t0))}});
  return true;
}

// Saves from the index just rebuilt in memory, cutting each library's part out of it instead of
// reading the records again. It returns an error when that index does not match the library list,
// and the caller is then to save from the catalogue.
Result<void, CatalogueError> save_built_libraries(Catalogue& catalogue, SearchIndexState& built,
                                                  const BuildReport& report,
                                                  const std::filesystem::path& index_dir) {
  // A skipped library has no rows in the index, so it would be written out as an empty one.
  if (!report.skipped.empty()) {
    return unexpected(other_error("rebuild が library を飛ばしたため catalogue から保存する"));
  }
  std::lock_guard save_lock(save_lock_for(index_dir));
  const auto t0 = std::chrono::steady_clock::now();
  ORVANE_TRY_ASSIGN(auto libraries, catalogue.libraries());
  const auto libs_dir = index_dir / kLibsFolder;
  // The view is held until all the slices and the whole lists are written. The result is nested:
  // the outer error is a failure to get the view, the inner one a failure of the save itself.
  auto written = built.with_view(std::nullopt, [&](IndexView& v) -> Result<std::vector<std::uint32_t>, CatalogueError> {
    // The rows lie library after library in list order; find each library's run.
    const ColumnStore& store = v.column_store;
    // Where each library's run starts and how long it is. Rows of libraries 7, 7, 7, 9, 9 give
    // firsts 0, 3 and counts 3, 2; a library without rows gets count 0.
    std::vector<std::uint32_t> firsts;
    std::vector<std::uint32_t> counts;
    std::uint32_t row = 0;
    for (const auto& lib : libraries) {
      firsts.push_back(row);
      while (row < store.row_count && store.library_id[row] == static_cast<std::int32_t>(lib.id)) ++row;
      counts.push_back(row - firsts.back());
    }
    // Rows are left over when the list has changed its order or lost a library that has rows since
    // the rebuild. The texts are checked too because library_slice reads offsets up to the end of
    // each run.
    if (row != store.row_count || v.text_cache.row_count() < store.row_count) {
      return unexpected(other_error("索引の行が library 一覧と合わないため catalogue から保存する"));
    }
    // A few libraries at a time: each slice holds a library's parts a second
    // time beside the whole index, so one fewer than the full save, whose
    // libraries are all the memory it holds. Each slice's own work uses every
    // core.
    std::vector<std::optional<CatalogueError>> failures(libraries.size());
    std::atomic<std::size_t> next{0};
    // Unlike the full save, a failure does not stop the others: it is kept in the library's own
    // slot and the next library is drawn.
    auto worker = [&] {
      for (std::size_t i = next.fetch_add(1); i < libraries.size(); i = next.fetch_add(1)) {
        const auto& lib = libraries[i];
        {
          // The block around this ends the slice's life before the trim below, which could not
          // hand back pages still in use.
          LibraryIndex index = library_slice(v, lib.id, firsts[i], counts[i]);
          if (auto published = publish_library_index(index, libs_dir / lib.uuid); !published) {
            failures[i] = other_error(fmt::format("per-library 索引保存に失敗 ({}): {}", lib.uuid,
                                                  published.error().message));
          }
        }
        // The slice's pages back before the next slice is cut: each thread
        // keeps what it freed in a heap of its own otherwise, and a slice's
        // many small sets leave that heap too broken up to hand the next.
        ::malloc_trim(0);
      }
    };
    std::vector<NamedThread> threads;
    // 16 cores give 4 - 1 = 3 slices at once; 4 cores give 1 - 1 = 0, raised to 1.
    // save_parallelism is at least 1, so the unsigned subtraction cannot wrap.
    const std::uint32_t slices_at_once = std::max<std::uint32_t>(1, save_parallelism() - 1);
    for (std::uint32_t w = 0; w < slices_at_once; ++w) {
      auto t = NamedThread::spawn("index-save", worker, kSaveWorkerStackBytes);
      if (!t) break;  // the threads started (or this one) do the rest
      threads.push_back(std::move(*t));
    }
    // When not even one thread could be started, the calling thread writes all the libraries
    // itself.
    if (threads.empty()) worker();
    for (auto& t : threads) t.join();
    // The slices' pages back before the whole lists are written.
    ::malloc_trim(0);
    // The first failure in list order is returned. Libraries that did succeed are already
    // published by then, but global-meta is left as it was.
    for (auto& f : failures) {
      if (f) return unexpected(std::move(*f));
    }
    // The whole index's lists for the files just written, so the next start
    // reads them instead of merging (without them it merges, as before).
    std::vector<std::string> uuids;
    std::vector<LibraryDigests> digests;
    for (const auto& lib : libraries) {
      // Read back from the files just published, so that the stamp ties the whole lists to exactly
      // these files. If one cannot be read, the lists are left unsaved and the save still counts
      // as done.
      auto d = read_library_digests(libs_dir / lib.uuid);
      if (!d) return counts;
      uuids.push_back(lib.uuid);
      digests.push_back(*d);
    }
    if (auto written = save_whole_lists(index_dir, v.sorted_lists, layout_stamp(uuids, digests)); !written) {
      logging::warn(kBuilderLog, "整列リストの保存に失敗 (次回起動は merge): {}", written.error().message);
    }
    return counts;
  });
  if (!written) return unexpected(other_error(written.error()));
  if (!*written) return unexpected(written->error());
  logging::record(logging::Level::Info, kStartupLog,
                  "save_all_libraries 完了 (rebuild 直後の索引から保存)",
                  {{"lib_count", std::to_string(libraries.size())},
                   {"save_ms", std::to_string(elapsed_ms(t0))}});
  remove_orphan_library_indexes(libs_dir, libraries);
  // As in the full save, this comes last, after the libraries' files and the sweep.
  if (auto saved = save_global_meta(index_dir, entries_for(libraries, **written)); !saved) {
    return unexpected(other_error("global-meta 保存に失敗: " + saved.error().message));
  }
  return {};
}

}  // namespace orvane::search_index

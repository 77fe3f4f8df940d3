// Putting the saved per-library files together into one index, checked
// against the catalogue.
#include <fmt/format.h>

#include "base/logging.h"
#include "builder_common.h"
#include "search_index/text.h"

namespace orvane::search_index {
namespace {

struct KeyRecords final : LibraryKeySink {
  std::vector<CatalogueFileKey> files;
  std::vector<std::pair<std::int64_t, std::uint32_t>> tags;
  void file(CatalogueFileKey&& key) override { files.push_back(std::move(key)); }
  void file_tag(std::int64_t file_id, std::uint32_t tag_id) override { tags.emplace_back(file_id, tag_id); }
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
        return unexpected(other_error(fmt::format(
            "global-meta に library {} ({}) が未登録 (保存途中の中断の疑い、rebuild フォールバック対象)",
            libraries[i].id, libraries[i].uuid)));
      }
      return unexpected(other_error(fmt::format(
          "global-meta の library 順が DB と一致しない ({}) (rebuild フォールバック対象)",
          libraries[i].uuid)));
    }
  }
  if (meta.size() > libraries.size()) {
    return unexpected(other_error(fmt::format(
        "global-meta の library {} が DB に存在しない (rebuild フォールバック対象)",
        meta[libraries.size()].uuid)));
  }
  return {};
}

}  // namespace

Result<IndexData, CatalogueError> compose_index(Catalogue& catalogue,
                                                const std::filesystem::path& index_dir) {
  std::lock_guard save_lock(save_lock_for(index_dir));
  const auto t0 = std::chrono::steady_clock::now();
  auto meta = load_global_meta(index_dir);
  if (!meta) return unexpected(other_error(meta.error().message));
  const auto meta_ms = elapsed_ms(t0);
  auto libraries = catalogue.libraries();
  if (!libraries) return unexpected(libraries.error());
  if (auto ok = check_layout(*meta, *libraries); !ok) return unexpected(ok.error());

  IndexData data;
  for (const auto& lib : *libraries) {
    data.library_paths[lib.id] = lib.path;
    data.library_names[lib.id] = normalize_text(lib.display_name);
  }
  if (auto loaded = load_tag_tree(catalogue, data.tag_index); !loaded) return unexpected(loaded.error());

  std::vector<ScopeRow> rows;
  std::int64_t load_ms = 0;
  std::int64_t db_ms = 0;
  for (std::size_t i = 0; i < meta->size(); ++i) {
    const GlobalMetaEntry& entry = (*meta)[i];
    const CatalogueLibrary& lib = (*libraries)[i];
    auto t = std::chrono::steady_clock::now();
    auto saved = load_library_index(index_dir / kLibsFolder / entry.uuid);
    if (!saved) return unexpected(other_error(saved.error().message));
    load_ms += elapsed_ms(t);

    t = std::chrono::steady_clock::now();
    KeyRecords keys;
    if (auto read = catalogue.read_file_keys(lib.uuid, keys); !read) return unexpected(read.error());
    db_ms += elapsed_ms(t);
    const ColumnStore& cols = saved->column_store;
    if (cols.row_count != keys.files.size()) {
      return unexpected(other_error(fmt::format(
          "per-library 索引と DB の file 数不一致 ({}): binary={} db={} (rebuild フォールバック対象)",
          entry.uuid, cols.row_count, keys.files.size())));
    }
    if (cols.row_count != entry.row_count) {
      return unexpected(other_error(fmt::format(
          "per-library 索引と global-meta の file 数不一致 ({}): binary={} meta={} "
          "(増分 save 途中クラッシュの疑い、rebuild フォールバック対象)",
          entry.uuid, cols.row_count, entry.row_count)));
    }
    // Equal counts do not prove equal files: a file removed and another added
    // keep the count but shift every row after them.
    for (std::uint32_t m = 0; m < cols.row_count; ++m) {
      if (cols.file_id[m] != keys.files[m].id) {
        return unexpected(other_error(fmt::format(
            "per-library 索引と DB の file id 不一致 ({}): row {} binary={} db={} (rebuild "
            "フォールバック対象)",
            entry.uuid, m, cols.file_id[m], keys.files[m].id)));
      }
    }

    const std::uint32_t first = data.column_store.row_count;
    data.column_store.append_all(saved->column_store);
    data.text_cache.append_all(saved->text_cache);
    data.trigram_index.merge_shifted(saved->trigram_index, first);
    std::unordered_map<std::int64_t, std::uint32_t> row_of_file;
    row_of_file.reserve(keys.files.size());
    for (std::uint32_t m = 0; m < keys.files.size(); ++m) {
      const std::uint32_t row = first + m;
      // The catalogue wins over the saved file for what can change in place.
      data.column_store.rating[row] =
          static_cast<std::uint8_t>(std::clamp<std::int64_t>(keys.files[m].rating, 0, 5));
      data.column_store.library_id[row] = static_cast<std::int32_t>(lib.id);
      rows.push_back(ScopeRow{std::move(keys.files[m].relative_path), row, lib.id});
      row_of_file.emplace(keys.files[m].id, row);
    }
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> tags_of_row;
    for (const auto& [file_id, tag_id] : keys.tags) {
      if (auto it = row_of_file.find(file_id); it != row_of_file.end()) tags_of_row[it->second].push_back(tag_id);
    }
    for (auto& [row, tags] : tags_of_row) data.tag_index.set_file_tags(row, std::move(tags));
  }
  const auto t_finish = std::chrono::steady_clock::now();
  finish_index(data, rows, false);
  logging::record(logging::Level::Info, kStartupLog, "compose 工程別内訳 (ms)",
                  {{"file_count", std::to_string(data.column_store.row_count)},
                   {"lib_count", std::to_string(meta->size())},
                   {"meta_ms", std::to_string(meta_ms)},
                   {"load_idx_ms", std::to_string(load_ms)},
                   {"db_ms", std::to_string(db_ms)},
                   {"derive_ms", std::to_string(elapsed_ms(t_finish))}});
  return data;
}

}  // namespace orvane::search_index

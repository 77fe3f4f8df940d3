#pragma once
// Building the live index: from the catalogue (rebuild), from the saved files
// (compose), saving the files, and background builds that swap in.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "search_index/catalogue.h"
#include "search_index/state.h"
#include "search_index/tag_index.h"

namespace orvane::search_index {

// A library left out of a build, with the reason; the rest is built.
struct SkippedLibrary {
  std::string uuid;
  std::string reason;
};
struct BuildReport {
  std::uint32_t file_count = 0;
  std::vector<SkippedLibrary> skipped;
};

// Fills a TagIndex with the catalogue's tag tree (paths from the ancestors).
Result<void, CatalogueError> load_tag_tree(Catalogue& catalogue, TagIndex& tags);

// Rebuilds every part of `target` from the catalogue under its exclusive guard;
// the generation does not move. A library whose rows cannot be read is skipped
// and reported. On an error of the library list or tag tree `target` is left
// as it was. A seam for tests and benchmarks, which build their index in
// place; the program builds beside the live index (rebuild_and_swap).
Result<BuildReport, CatalogueError> rebuild_all(Catalogue& catalogue, SearchIndexState& target);

// Builds a new state from the saved files of `index_dir`, checked against the
// catalogue: the libraries listed in global-meta.bin must be the catalogue's
// libraries, and each library's saved file ids must equal its catalogue's.
// Any failure means: rebuild from the catalogue.
Result<IndexData, CatalogueError> compose_index(Catalogue& catalogue,
                                                const std::filesystem::path& index_dir);

// Writes every library's seven files (a few at a time), removes folders of
// libraries that no longer exist, then global-meta.bin. The first library that
// fails (in library order) is returned and global-meta.bin is left alone, so the
// next compose notices the difference and rebuilds. One save at a time per
// index folder.
Result<void, CatalogueError> save_all_libraries(Catalogue& catalogue,
                                                const std::filesystem::path& index_dir);
// The same files, written from `built` right after it was rebuilt from this
// catalogue (the build's `report` says which libraries it skipped) instead of
// reading and indexing every library again. Refused (nothing written) when
// the build skipped a library or the rows do not follow the library list.
Result<void, CatalogueError> save_built_libraries(Catalogue& catalogue, SearchIndexState& built,
                                                  const BuildReport& report,
                                                  const std::filesystem::path& index_dir);
// save_built_libraries, else (a library skipped) save_all_libraries.
Result<void, CatalogueError> save_rebuilt_index(Catalogue& catalogue, SearchIndexState& rebuilt,
                                                const BuildReport& report,
                                                const std::filesystem::path& index_dir);
// Rewrites one library's files and global-meta.bin. False when the library is
// gone or its uuid changed (nothing written).
Result<bool, CatalogueError> save_library_incremental(Catalogue& catalogue,
                                                      const std::filesystem::path& index_dir,
                                                      std::uint32_t library_id,
                                                      const std::string& expected_uuid);
// Builds and writes one library's files; returns its row count.
Result<std::uint32_t, CatalogueError> write_library_index_files(
    Catalogue& catalogue, const CatalogueLibrary& library, const std::filesystem::path& libs_dir,
    const TagIndex& tag_tree);
void remove_orphan_library_indexes(const std::filesystem::path& libs_dir,
                                   const std::vector<CatalogueLibrary>& libraries);

// Background builds into a separate state, swapped in whole. An edit made in
// place while the build ran makes the build start again, so no edit is lost.
Result<void, CatalogueError> compose_and_swap(Catalogue& catalogue, SearchIndexState& live,
                                              const std::filesystem::path& index_dir);
Result<BuildReport, CatalogueError> rebuild_and_swap(Catalogue& catalogue, SearchIndexState& live);

}  // namespace orvane::search_index

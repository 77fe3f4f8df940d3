#pragma once
// One library's index as seven checksummed files, and global-meta.bin, which
// lays the libraries side by side. Every file has a 48-byte header (magic,
// format version 6, header value, SHA-256 of the payload).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "search_index/column_store.h"
#include "search_index/folder_name_index.h"
#include "search_index/scope_index.h"
#include "search_index/sorted_lists.h"
#include "search_index/tag_index.h"
#include "search_index/text_cache.h"
#include "search_index/trigram_index.h"

namespace orvane::search_index {

inline constexpr std::uint32_t kIndexFormatVersion = 8;
inline constexpr std::uint64_t kMaxBlobBytes = 2'000'000'000;
inline constexpr std::uint64_t kMaxEntryCount = 10'000'000;

enum class IndexFileErrorKind {
  Io,           // the file system's own error (missing, denied, disk full)
  InvalidData,  // too small, magic, version, digest, limits, UTF-8, bitmap
  ShortRead,    // "failed to fill whole buffer"
};
struct IndexFileError {
  IndexFileErrorKind kind;
  std::string message;
};

struct LibraryIndex {
  TrigramIndex trigram_index;
  ColumnStore column_store;
  TagIndex tag_index;
  TextCache text_cache;
  SortedLists sorted_lists;
  ScopeIndex scope_index;
  FolderNameIndex folder_name_index;
};

// Reads the seven files of `dir` with every check; never a half-loaded index.
Result<LibraryIndex, IndexFileError> load_library_index(const std::filesystem::path& dir);

// Publishes the seven files of `index` as the folder `dir` at once: they are
// written into a fresh sibling folder, which then takes `dir`'s place, so a
// failed save never mixes two generations. Refuses (InvalidData) an index that
// exceeds the readers' limits. Caller holds the index folder's save lock.
Result<void, IndexFileError> publish_library_index(const LibraryIndex& index,
                                                   const std::filesystem::path& dir);

struct GlobalMetaEntry {
  std::string uuid;
  std::uint32_t first_row = 0;
  std::uint32_t row_count = 0;
  std::uint8_t folder_index_state = 0;  // 1 ready, 2 error, 0 other
  bool operator==(const GlobalMetaEntry&) const = default;
};

inline constexpr const char* kGlobalMetaFile = "global-meta.bin";
inline constexpr const char* kLibsFolder = "libs";

Result<void, IndexFileError> save_global_meta(const std::filesystem::path& index_dir,
                                              const std::vector<GlobalMetaEntry>& entries);
// The entries must fill the payload exactly, so the count in the header is
// vouched for by the payload's checksum.
Result<std::vector<GlobalMetaEntry>, IndexFileError> load_global_meta(
    const std::filesystem::path& index_dir);

// Entries for libraries with these row counts, first rows as a running sum.
std::vector<GlobalMetaEntry> layout_entries(const std::vector<std::string>& uuids,
                                            const std::vector<std::uint32_t>& row_counts,
                                            const std::vector<std::uint8_t>& states);

}  // namespace orvane::search_index

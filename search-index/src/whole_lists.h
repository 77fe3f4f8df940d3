#pragma once
// The composed index's sort lists saved as they are used, beside the
// libraries' own files: start-up reads them instead of merging every
// library's lists again. They belong to one set of library files only: a
// stamp made from the libraries' order and the checksums of their files is
// stored in every list file, and lists with another stamp are not used.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "search_index/index_files.h"
#include "search_index/sorted_lists.h"

namespace orvane::search_index {

using FileDigest = std::array<unsigned char, 32>;
// The checksums of one library's seven files, in load_library_index's order.
using LibraryDigests = std::array<FileDigest, 7>;

inline constexpr const char* kWholeListsFolder = "whole-lists";

// The stamp of the libraries `uuids` (in layout order) with these files.
FileDigest layout_stamp(const std::vector<std::string>& uuids,
                        const std::vector<LibraryDigests>& digests);

// The checksums stored in the headers of a library folder's seven files,
// without reading their payloads (for files this process just wrote).
Result<LibraryDigests, IndexFileError> read_library_digests(const std::filesystem::path& dir);

// Writes every list but the library and folder ones (those follow from the
// catalogue's names and paths, which can change without the files), and the
// file-name positions. Caller holds the index folder's save lock.
Result<void, IndexFileError> save_whole_lists(const std::filesystem::path& index_dir,
                                              const SortedLists& lists, const FileDigest& stamp);

// The stamp one saved list file carries, unchecked: enough to choose whether
// the libraries' own lists are to be read at all.
std::optional<FileDigest> peek_whole_lists_stamp(const std::filesystem::path& index_dir);

struct StampedLists {
  SortedLists lists;
  FileDigest stamp{};
};
// The saved lists when every file is whole, all carry one stamp and each
// holds exactly `row_count` rows in range; nothing otherwise (the caller
// merges). The caller compares the stamp with its files' one.
std::optional<StampedLists> load_whole_lists(const std::filesystem::path& index_dir,
                                             std::uint32_t row_count);

}  // namespace orvane::search_index

#pragma once
// A library's decoded index parts checked against the row count its catalogue
// vouches for, before anything uses their row ids as indexes. A file whose
// checksum is right can still be wrong (written by a faulty build, or changed
// and resealed): what fails here is damage, and the index is rebuilt.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "search_index/index_files.h"

namespace orvane::search_index {

// Row ids below `rows`, all rows present exactly once where a part promises
// it, lengths equal to `rows`. The error names the part and what is wrong.
Result<void, std::string> check_trigram_rows(const TrigramIndex& index, std::uint32_t rows);
// The spans of `text` over an arena of `arena_bytes` (its own, or one it was
// decoded apart from).
Result<void, std::string> check_text_spans(const TextCache& text, std::uint32_t rows,
                                           std::size_t arena_bytes);
Result<void, std::string> check_sorted_lists(const SortedLists& lists, std::uint32_t rows);
// The three above plus the column store's own length.
Result<void, std::string> check_library_parts(const LibraryIndex& index, std::uint32_t rows,
                                              std::size_t text_arena_bytes);

}  // namespace orvane::search_index

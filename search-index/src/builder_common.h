#pragma once
// Pieces shared by rebuild, compose and save.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "search_index/builder.h"
#include "search_index/index_files.h"
#include "search_index/sorted_lists.h"
#include "scratch_allocator.h"

namespace orvane::search_index {

inline constexpr std::string_view kStartupLog = "orvane::startup";
inline constexpr std::string_view kBuilderLog = "orvane::domain::index_builder";

// A library's records as the feeder gave them, kept until the read succeeded so
// a library that fails half-way leaves nothing behind.
struct LibraryRecords final : LibraryRowSink {
  ScratchVector<CatalogueFile> files;
  std::vector<std::pair<std::int64_t, std::uint32_t>> tags;
  void file(CatalogueFile&& record) override { files.push_back(std::move(record)); }
  void file_tag(std::int64_t file_id, std::uint32_t tag_id) override {
    tags.emplace_back(file_id, tag_id);
  }
};

ColumnRow column_row_of(const CatalogueFile& file, std::uint32_t library_id);

// Rows whose texts are still to be indexed: files[i] is row first_row + i.
// The records they point into must outlive index_texts.
struct TextRows {
  std::uint32_t first_row = 0;
  std::vector<const CatalogueFile*> files;
};

// Appends the library's rows (columns and tags) after the rows already in
// `data`, adds their (path, row, library) to `rows` and their files to `texts`.
void append_library_rows(const LibraryRecords& records, std::uint32_t library_id, IndexData& data,
                         std::vector<ScopeRow>& rows, TextRows& texts);
// Texts of rows indexed already but kept apart from the arena, each piece
// to start at its offset: a build that reads library after library joins
// them once, where an arena grown for each library would hold its old and its
// new copy at once on every growth.
struct TextPieces {
  struct Piece {
    std::size_t start = 0;  // the piece's offset in the arena to be
    ScratchString text;
  };
  std::vector<Piece> pieces;
  std::uint32_t first_row = 0;  // the first row whose text is in a piece
  std::size_t end() const { return pieces.empty() ? 0 : pieces.back().start + pieces.back().text.size(); }
};
// Text cache and trigram index for `texts`, on every core. With `pieces` the
// rows' texts are kept there (their offsets already set) until
// join_text_pieces. `normalised`, when given, is called once the records'
// texts are read, before the trigram postings' scratch is made: the records
// may be freed from then on.
void index_texts(IndexData& data, const TextRows& texts, TextPieces* pieces = nullptr,
                 const std::function<void()>& normalised = {});
// Moves the pieces into the arena, each freed once copied, and checks the
// rows they hold for invalid UTF-8.
void join_text_pieces(TextCache& cache, TextPieces&& pieces);

// Milliseconds of each derived part, as the build events report them.
struct DeriveTimings {
  std::int64_t tag_cache_ms = 0;
  std::int64_t scope_ms = 0;
  std::int64_t folder_ms = 0;
  std::int64_t format_ms = 0;
  std::int64_t sorted_ms = 0;  // all lists, wall time
  SortTimings sort;
};

// The libraries' saved lists, for an index laid out from their files.
struct SavedLists {
  std::vector<const SortedLists*> parts;
  std::vector<std::uint32_t> offsets;  // each part's first row
  // The whole index's lists as saved for these very files, when they were
  // found whole: taken instead of merging the parts.
  SortedLists* composed = nullptr;
};

// The whole index's lists, for one library's index cut from it: rows
// [first, first + count) of the whole are the library's rows 0, 1, ...
struct WholeLists {
  const SortedLists* lists = nullptr;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Builds the parts derived from rows (taken, and freed once the tree is made):
// scope (and every row's dir_id), format index, sorted lists (merged from
// `saved` when given and whole, or cut from `whole` when given), folder
// names, tag subtree cache.
DeriveTimings finish_index(IndexData& data, std::vector<ScopeRow> rows, bool per_library,
                           const SavedLists* saved = nullptr, const WholeLists* whole = nullptr);

// One library's lists from the whole index's: each list keeps the library's
// rows in the order it holds them (every order restricted to some rows is
// their order), moved down to start at 0. The library lists are left out.
SortedLists cut_library_lists(const WholeLists& whole);

CatalogueError other_error(std::string message);

struct BuiltIndex {
  IndexData data;
  BuildReport report;
};
// Every part from the catalogue; unreadable libraries are skipped and reported.
Result<BuiltIndex, CatalogueError> build_from_catalogue(Catalogue& catalogue);

// One save at a time per index folder (and no load of its files meanwhile).
std::mutex& save_lock_for(const std::filesystem::path& index_dir);

inline std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

}  // namespace orvane::search_index

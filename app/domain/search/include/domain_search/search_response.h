#pragma once
// The reply object shared by the search, re-sort and similarity commands.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_search/file_row.h"
#include "domain_search/json_reader.h"

namespace orvane::domain::search {

// The name of the total-time member of `perf` (and of phase log fields: "total_ms").
inline constexpr const char* kTotalMsKey = "totalNativeMs";
inline constexpr const char* kTotalMsField = "total_ms";

struct FolderFigures {
  double folder_index_ms = 0;
  std::uint32_t folder_dir_hits = 0;
  std::uint32_t folder_expanded_files = 0;
};

struct SearchResponse {
  std::vector<FileRow> rows;            // result rows, in result order
  // A page cut from rows read ahead lends them instead of moving a thousand
  // rows out: `lent` views rows that `lender` keeps alive, and `rows` stays
  // empty. Readers take the rows through file_rows().
  std::shared_ptr<const void> lender;
  std::span<const FileRow> lent;
  std::vector<std::uint32_t> ordinals;  // each row's position in the index (0 when unknown)
  std::optional<FolderFigures> folder;
  double sql_ms = 0;
  double map_ms = 0;
  double total_ms = 0;
  std::uint64_t index_generation = 0;
  std::optional<OrderedJson> similar_scores;
  std::optional<OrderedJson> similar_facets;  // libraryHits .. tagMembers, already shaped
  // The format filter's parts (request keys) that leave out the sound a
  // search was asked to include and added anyway; empty otherwise.
  std::vector<std::string> ensured_excluded_by;

  std::span<const FileRow> file_rows() const {
    return lender ? lent : std::span<const FileRow>(rows);
  }
};

// {files, perf{sqlMs, mapMs, totalNativeMs[, folderIndexMs, folderDirHits,
// folderExpandedFiles]}, indexGeneration[, ensuredExcludedBy][, similarScores][, similarFacets]}
// as compact JSON text, written directly (thousands of rows); each file is
// serialize_file_row's object with its "ordinal"; a timing that is not a
// finite number is written null.
Result<std::string, std::string> serialize_search_response(const SearchResponse& response);

}  // namespace orvane::domain::search

#pragma once
// The request records of the similarity commands, read strictly from the
// front-end's JSON: each record as an object, or as an array of its values in
// field order (missing trailing optional values take their defaults).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_search/json_reader.h"
#include "domain_search/search_request.h"

namespace orvane::commands::similarity {

using domain::search::Json;

struct SimilarSeed {
  std::uint32_t library_id = 0;  // 0: a scratch item
  std::int64_t file_id = 0;
};

struct SimilarScope {
  std::optional<std::vector<std::uint32_t>> library_ids;
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::string> tag_mode;
};

struct SimilarSearchRequest {
  SimilarSeed seed;
  std::optional<std::uint32_t> limit;
  std::optional<SimilarScope> scope;
  std::optional<domain::search::FormatFiltersDto> format_filters;
};

// search_semantic's request: the description used exactly as given.
struct SemanticSearchRequest {
  std::string query;
  std::optional<std::uint32_t> limit;
  std::optional<domain::search::FormatFiltersDto> format_filters;
  std::optional<SimilarScope> scope;
};

struct FacetKey {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const FacetKey&) const = default;
};

Result<SimilarSeed, std::string> parse_similar_seed(const Json& value);
Result<SimilarScope, std::string> parse_similar_scope(const Json& value);
Result<SimilarSearchRequest, std::string> parse_similar_search_request(const Json& value);
Result<SemanticSearchRequest, std::string> parse_semantic_search_request(const Json& value);
Result<std::vector<FacetKey>, std::string> parse_facet_key_list(const Json& value);

}  // namespace orvane::commands::similarity

/*
 * Builds the JSON text of a search reply by appending to one string, so the order of the appends
 * fixes the member order. File rows go straight into the text, while timings and optional parts
 * pass through JSON values first. Optional members are left out when the response has none.
 */
#include "domain_search/search_response.h"

#include <fmt/format.h>

#include <cmath>

#include "domain_search/json_text.h"

namespace orvane::domain::search {
namespace {

// JSON has no NaN or infinity, so such a time becomes null.
OrderedJson ms_value(double ms) { return std::isfinite(ms) ? OrderedJson(ms) : OrderedJson(nullptr); }

Result<OrderedJson, std::string> perf_of(const SearchResponse& response) {
  OrderedJson perf = OrderedJson::object();
  perf["sqlMs"] = ms_value(response.sql_ms);
  perf["mapMs"] = ms_value(response.map_ms);
  perf[kTotalMsKey] = ms_value(response.total_ms);
  if (response.folder) {
    perf["folderIndexMs"] = ms_value(response.folder->folder_index_ms);
    perf["folderDirHits"] = response.folder->folder_dir_hits;
    perf["folderExpandedFiles"] = response.folder->folder_expanded_files;
  }
  return perf;
}

// A row past the end of the ordinals gets 0.
std::uint32_t ordinal_at(const SearchResponse& r, std::size_t i) {
  return i < r.ordinals.size() ? r.ordinals[i] : 0u;
}

}  // namespace

Result<std::string, std::string> serialize_search_response(const SearchResponse& response) {
  auto perf = perf_of(response);
  if (!perf) return unexpected(std::move(perf).error());
  std::string out;
  const auto rows = response.file_rows();
  // Only a size guess to limit regrowth: 100 rows reserve 42,064 bytes, and longer text still
  // grows.
  out.reserve(64 + rows.size() * 420);
  out += "{\"files\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_file_row(out, rows[i], ordinal_at(response, i));
  }
  out += "],\"perf\":";
  out += dump_json(*perf);
  fmt::format_to(std::back_inserter(out), ",\"indexGeneration\":{}", response.index_generation);
  // Each optional part brings its own leading comma, since indexGeneration always precedes it.
  if (!response.ensured_excluded_by.empty()) {
    OrderedJson parts = OrderedJson::array();
    for (const auto& part : response.ensured_excluded_by) parts.push_back(part);
    out += ",\"ensuredExcludedBy\":";
    out += dump_json(parts);
  }
  if (response.similar_scores) {
    out += ",\"similarScores\":";
    out += dump_json(*response.similar_scores);
  }
  if (response.similar_facets) {
    out += ",\"similarFacets\":";
    out += dump_json(*response.similar_facets);
  }
  out.push_back('}');
  return out;
}

}  // namespace orvane::domain::search

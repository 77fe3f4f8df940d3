#include "domain_search/search_response.h"

#include <cmath>

namespace orvane::domain::search {

Result<OrderedJson, std::string> serialize_search_response(SearchResponse response) {
  for (double ms : {response.sql_ms, response.map_ms, response.total_ms}) {
    // nlohmann would write null for these; the front-end expects numbers.
    if (!std::isfinite(ms)) return unexpected(std::string("timing figure is not a finite number"));
  }
  OrderedJson out = OrderedJson::object();
  OrderedJson files = OrderedJson::array();
  for (auto& row : response.files) files.push_back(std::move(row));
  out["files"] = std::move(files);
  OrderedJson perf = OrderedJson::object();
  perf["sqlMs"] = response.sql_ms;
  perf["mapMs"] = response.map_ms;
  perf[kTotalMsKey] = response.total_ms;
  if (response.folder) {
    perf["folderIndexMs"] = response.folder->folder_index_ms;
    perf["folderDirHits"] = response.folder->folder_dir_hits;
    perf["folderExpandedFiles"] = response.folder->folder_expanded_files;
  }
  out["perf"] = std::move(perf);
  out["indexGeneration"] = response.index_generation;
  if (response.similar_scores) out["similarScores"] = std::move(*response.similar_scores);
  if (response.similar_facets) out["similarFacets"] = std::move(*response.similar_facets);
  return out;
}

}  // namespace orvane::domain::search

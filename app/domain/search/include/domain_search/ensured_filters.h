#pragma once
// Which parts of a search's format filter leave out the sound it was asked to
// include anyway: the window then drops those parts, so a sound it shows in
// its folder is never listed under a filter it does not pass.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_search/index_port.h"
#include "domain_search/index_query.h"

namespace orvane::domain::search {

// The request keys of the filter's parts the row does not pass, each part
// judged alone, in the order of the request record: "formats", "channels",
// "bitDepths", "sampleRates" (with "sampleRateOther"), "hasLoop",
// "lengthBuckets", "ratings". Empty when it passes them all. Error: the
// index's text (a poisoned lock).
Result<std::vector<std::string>, std::string> format_parts_leaving_out(SearchIndexPort& index, IndexReadLease& lease,
                                                                       const FormatFilter& filter, const FileKey& key,
                                                                       std::uint32_t row);

}  // namespace orvane::domain::search

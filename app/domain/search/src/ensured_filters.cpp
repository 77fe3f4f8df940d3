/*
 * Names the parts of a format filter that a given row fails. The filter is split into filters with
 * one restriction each, each is run against the index under the caller's lease, and a part whose
 * result lacks the row is reported by its request key. An unrestricted filter runs no query and
 * gives an empty list.
 */
#include "domain_search/ensured_filters.h"

#include <utility>

namespace orvane::domain::search {
namespace {

// Each restricting part of the filter as a filter of its own, by its request key.
std::vector<std::pair<const char*, FormatFilter>> parts_of(const FormatFilter& f) {
  std::vector<std::pair<const char*, FormatFilter>> out;
  // Starts from a default FormatFilter, so a part carries no restriction but its own.
  const auto part = [&](const char* key, auto fill) {
    FormatFilter alone;
    fill(alone);
    out.emplace_back(key, std::move(alone));
  };
  if (!f.formats.empty()) part("formats", [&](FormatFilter& g) { g.formats = f.formats; });
  if (!f.channels.empty()) part("channels", [&](FormatFilter& g) { g.channels = f.channels; });
  if (!f.bit_depths.empty()) part("bitDepths", [&](FormatFilter& g) { g.bit_depths = f.bit_depths; });
  // The listed rates and the flag share one request key; as separate parts they could put
  // sampleRates in the answer twice.
  if (!f.sample_rates.empty() || f.sample_rate_other) {
    part("sampleRates", [&](FormatFilter& g) {
      g.sample_rates = f.sample_rates;
      g.sample_rate_other = f.sample_rate_other;
    });
  }
  if (f.has_loop) part("hasLoop", [&](FormatFilter& g) { g.has_loop = f.has_loop; });
  if (!f.length_buckets.empty()) part("lengthBuckets", [&](FormatFilter& g) { g.length_buckets = f.length_buckets; });
  if (!f.ratings.empty()) part("ratings", [&](FormatFilter& g) { g.ratings = f.ratings; });
  return out;
}

}  // namespace

Result<std::vector<std::string>, std::string> format_parts_leaving_out(SearchIndexPort& index, IndexReadLease& lease,
                                                                       const FormatFilter& filter, const FileKey& key,
                                                                       std::uint32_t row) {
  std::vector<std::string> out;
  for (auto& [name, alone] : parts_of(filter)) {
    // Only the sound's own library is matched: the answer is about one row.
    IndexQuery query;
    query.library_ids = std::vector<std::uint32_t>{key.library_id};
    query.format_filter = std::move(alone);
    auto passing = index.execute(lease, query);
    // One failed query discards the names found so far; a partial list would read as if the
    // remaining parts had passed.
    if (!passing) return unexpected(std::move(passing).error());
    if (!passing->contains(row)) out.emplace_back(name);
  }
  return out;
}

}  // namespace orvane::domain::search

#pragma once
// The record an assistant's search is kept in: built once by the search tool,
// run by the query evaluation, stored whole in a search handle so the handle
// can be run again after the index changed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain_search/index_port.h"
#include "domain_search/query_scope.h"
#include "domain_search/search_request.h"
#include "mcp_support/arg_values.h"

namespace orvane::mcp_support {

using domain::search::FileKey;

// The sounds an acoustic exclusion compares against: fixed keys captured when
// the search was made (library id 0 names a scratch item), or tree nodes
// whose files are read again at every evaluation; and the reach.
struct ExclusionRefs {
  bool given = false;
  std::vector<FileKey> keys;
  std::vector<domain::search::QueryScope> nodes;
  float threshold = 0.4f;
};

struct McpSearchQuery {
  std::vector<std::string> queries;         // unchanged
  std::vector<std::string> ucs_values;      // normalised
  std::vector<std::uint8_t> formats;        // format codes
  std::vector<std::uint8_t> channels;
  std::vector<std::string> bit_depths;      // stored form
  std::vector<std::uint32_t> sample_rates;
  std::vector<std::uint8_t> ratings;        // exact set
  std::vector<std::uint32_t> tag_ids;
  // The sounds of a base handle, as keys: a rebuild can never turn them into
  // other files. `base_given` stays true for an empty base, so narrowing an
  // empty result matches nothing instead of everything.
  bool base_given = false;
  std::vector<FileKey> base_keys;
  std::optional<std::uint32_t> min_length_ms;
  std::optional<std::uint32_t> max_length_ms;
  std::optional<std::uint8_t> min_rating;
  bool tag_mode_and = false;
  domain::search::SearchFieldsDto fields;   // file name always on
  std::optional<bool> has_loop;
  LibraryScope library_scope = LibraryScope::All;
  ExclusionRefs exclusion;
  // Tree nodes the user named by number: resolved to their files again at
  // every evaluation, so the scope follows the nodes' current contents.
  std::vector<domain::search::QueryScope> scope_nodes;
};

// A term that is not blank after trimming.
bool has_text_term(const McpSearchQuery& q);
// Conditions the index query can start from: a text term, an axis filter, a
// library scope other than all, tag ids.
bool has_selecting_condition(const McpSearchQuery& q);
// Conditions applied to a row set: ratings, lengths, UCS values.
bool has_narrowing_condition(const McpSearchQuery& q);

// Seconds as the tools take them, to whole milliseconds as a sound's length
// is held (audio_core::whole_ms_of_seconds: 2.01 s is 2010 ms): negative or
// not a number is 0, capped at 4294967295 ms.
std::uint32_t seconds_to_ms(double seconds);

}  // namespace orvane::mcp_support

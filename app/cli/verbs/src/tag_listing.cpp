// get tags over the loaded index.
#include "cli_verbs/tag_listing.h"

#include <limits>
#include <set>

#include "cli_verbs/listing_errors.h"
#include "search_index/live_reads.h"

namespace orvane::cli_verbs {
namespace {

namespace si = search_index;
using cli::SortedJson;

// Rows are counted in 64 bits and clamped, so a count above 4294967295 prints as that maximum
// instead of wrapping to a small number. With nothing excluded, the difference set is not built at
// all.
std::uint32_t count_without(const si::RowSet& rows, const si::RowSet& excluded) {
  const std::uint64_t n = excluded.isEmpty() ? rows.cardinality() : (rows - excluded).cardinality();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Builds the record depth first, so the whole subtree hangs under "children". `seen` is shared by
// the entire listing, not by one branch: a tag reachable from two parents appears only under the
// one visited first. An id without a node gives an empty name and no children.
SortedJson tag_record(const si::TagIndex& tags, std::uint32_t id, const SortedJson& parent, const std::string& parent_path,
                      const si::RowSet& excluded, std::set<std::uint32_t>& seen) {
  const si::TagNode* node = tags.node(id);
  const std::string name = node ? node->name : std::string();
  const std::string path = parent_path.empty() ? name : parent_path + "/" + name;
  SortedJson children = SortedJson::array();
  // A damaged tree with a cycle still ends: each tag is listed once.
  if (node)
    for (auto child : node->children)
      if (seen.insert(child).second) children.push_back(tag_record(tags, child, id, path, excluded, seen));
  return SortedJson{{"id", id},
                    {"name", name},
                    {"path", path},
                    {"parent", parent},
                    {"files", count_without(tags.files_with_tag_deep(id), excluded)},
                    {"children", std::move(children)}};
}

// Children are moved out before the record is stored, so flat records carry no "children" key and
// each parent comes before its descendants.
void flatten(SortedJson record, std::vector<SortedJson>& out) {
  SortedJson children = std::move(record["children"]);
  record.erase("children");
  out.push_back(std::move(record));
  for (auto& child : children) flatten(std::move(child), out);
}

cli::CmdError read_failure(const std::string& error) { return read_failure_error("the tags", error); }

}  // namespace

Result<std::vector<SortedJson>, cli::CmdError> tag_listing(si::SearchIndexState& index, const std::vector<std::uint32_t>& deleting,
                                                           bool nested) {
  auto access = index.read();
  if (!access) return unexpected(read_failure("rebuild guard poisoned (read): " + access.error()));
  const std::vector<std::int32_t> gone(deleting.begin(), deleting.end());
  auto excluded = si::rows_whose_library_is(*access, gone);
  if (!excluded) return unexpected(read_failure(excluded.error()));
  std::vector<SortedJson> out;
  auto read = si::read_tag_tree(*access, [&](const si::TagIndex& tags) {
    // Roots are marked before the walk starts, so a root that is also some tag's child stays at
    // the top level and is not repeated below.
    std::set<std::uint32_t> seen(tags.root_tag_ids.begin(), tags.root_tag_ids.end());
    for (auto id : tags.root_tag_ids) {
      SortedJson record = tag_record(tags, id, nullptr, "", *excluded, seen);
      if (nested) out.push_back(std::move(record));
      else flatten(std::move(record), out);
    }
  });
  // Records gathered before a failed read are dropped with `out`; the caller gets the error alone.
  if (!read) return unexpected(read_failure(read.error()));
  return out;
}

}  // namespace orvane::cli_verbs

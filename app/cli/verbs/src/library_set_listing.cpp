// get library-sets over the core database.
#include "cli_verbs/library_set_listing.h"

#include <map>

#include "cli_tree/library_set_reads.h"
#include "cli_verbs/listing_errors.h"
#include "database/libraries.h"

namespace orvane::cli_verbs {
// Lists the library sets as one JSON object each, in the order they load, from three reads of the
// core database. The first read that fails ends the call with its own error, so a partial listing
// is never returned. A database without an active set still lists, with "active" false throughout.
Result<std::vector<cli::SortedJson>, cli::CmdError> library_set_listing(infra::database::Db& db) {
  auto sets = cli::tree::load_library_sets(db);
  if (!sets) return unexpected(read_failure_error("the library sets", cli::tree::library_set_error_text(sets.error())));
  auto active = cli::tree::read_active_library_set(db);
  if (!active) return unexpected(read_failure_error("the active library set", cli::tree::library_set_error_text(active.error())));
  auto libraries = infra::database::load_library_list(db);
  if (!libraries) return unexpected(read_failure_error("the libraries", libraries.error().display()));
  std::map<std::int32_t, std::string> uuid_of;
  for (const auto& e : libraries->entries) uuid_of[static_cast<std::int32_t>(e.id)] = e.uuid;
  // Libraries in the unavailable list are mapped too, so a set still names such a member by uuid.
  for (const auto& e : libraries->unavailable) uuid_of[static_cast<std::int32_t>(e.id)] = e.uuid;
  std::vector<cli::SortedJson> out;
  for (const auto& set : *sets) {
    cli::SortedJson members = cli::SortedJson::array();
    // Member order is kept, and an id found in neither list is dropped without an error: ids 3 and
    // 9 with only 3 mapped give one uuid.
    for (auto id : set.library_ids)
      if (auto it = uuid_of.find(id); it != uuid_of.end()) members.push_back(it->second);
    out.push_back({{"id", static_cast<std::uint32_t>(set.id)},
                   {"uuid", set.uuid},
                   {"name", set.name},
                   {"position", set.sort_order},
                   {"libraries", std::move(members)},
                   {"active", *active && **active == set.uuid}});
  }
  return out;
}

}  // namespace orvane::cli_verbs

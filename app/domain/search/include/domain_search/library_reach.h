#pragma once
// The libraries a read or a change covers, and the one rule every face
// follows where it decides them: a library among them whose catalogue cannot
// be read now (damaged, on a full disk, refused at opening) is left out of
// what the read answers or the change acts on, whatever its index still
// holds; a read says so, and a change counts it among the libraries it could
// not change, as one whose write another program held past the wait.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/db.h"
#include "domain_search/unread_libraries.h"

namespace orvane::domain::search {

// Every registered library, or those of a set (none: nothing).
class LibraryReach {
 public:
  static LibraryReach every() { return LibraryReach(); }
  static LibraryReach only(std::set<std::uint32_t> ids) {
    LibraryReach r;
    r.ids_ = std::move(ids);
    return r;
  }
  static LibraryReach none() { return only({}); }

  bool is_every() const { return !ids_; }
  bool covers(std::uint32_t id) const { return !ids_ || ids_->count(id) > 0; }
  // What either covers (an "any"), and what both do (an "all").
  LibraryReach& unite(const LibraryReach& other);
  LibraryReach& narrow(const LibraryReach& other);

 private:
  std::optional<std::set<std::uint32_t>> ids_;
};

// The reach of a smart collection's stored rule (by the collection's uuid):
// the libraries it names, those of the library folders it names, the
// libraries of the folders on disk it names; every library for a rule that
// names none, or that cannot be read.
LibraryReach smart_rule_reach(infra::database::Db& db, const std::string& collection_uuid);

// The rule: each registered library the reach covers whose catalogue cannot
// be read now, in id order, with its name, why (in English, naming its file)
// and the refusal's own text (`detail`, which a change's failure words read).
// None when the libraries cannot be listed.
std::vector<UnreadLibrary> libraries_out_of_reach(infra::database::Db& db, const LibraryReach& reach);
// Every registered library whose catalogue cannot be read now: the ones whose
// rows a read leaves out of its answer whatever it covers.
std::vector<std::uint32_t> unreadable_library_ids(infra::database::Db& db);

// What a read says of each: "library #<id> cannot be searched, as <reason>"
// on the command line; the assistant, told no path, "library #<id> could not
// be read (<kind>), so its sounds are left out".
std::string left_out_warning(const UnreadLibrary& library);
std::string left_out_warning_for_assistant(const UnreadLibrary& library);

}  // namespace orvane::domain::search

// A change's words for the libraries it could not change.
#include "cli_tree/left_out_libraries.h"

#include <algorithm>

#include "cli_tree/tree_change.h"

#include "database/errors.h"
#include "database/held_database.h"
#include "domain_mutation/mut_error.h"

namespace orvane::cli::tree {

namespace mut = domain::mutation;

// Gives one wording to library failures, for changes that reach some libraries and for those that
// reach none. library_failure_words sorts the error text into a code and a message, testing for a
// full disk first and falling back to internal. The entry functions turn libraries into reply
// rows, and nothing_changed_error folds such rows into a single error. libraries_left_out_error
// covers the partial case, and add_left_out merges lists without repeating a library.
std::pair<std::string, std::string> library_failure_words(std::string_view detail) {
  if (infra::database::is_disk_full_text(detail)) return {"writeFailed", std::string(mut::kDiskFull)};
  if (infra::database::held_database_in(detail)) return {"busy", *mut::library_failure_reason(detail)};
  if (infra::database::damaged_catalogue_in(detail)) return {"damaged", *mut::library_failure_reason(detail)};
  return {"internal", "could not write to this library's database"};
}

SortedJson left_out_library_entry(const domain::search::UnreadLibrary& library) {
  // The fallback message speaks of a failed write, but these libraries failed on reading, so the
  // internal case gets new words below.
  auto [code, message] = library_failure_words(library.detail);
  // A refusal whose cause the failure words do not name says it in its own.
  if (code == "internal") message = "could not read this library's catalogue (" + library.reason + ")";
  return SortedJson{{"code", code}, {"library", library.name}, {"message", message}};
}

// Entries keep the order of the input, which matters because nothing_changed_error takes its
// message from the first one.
SortedJson left_out_library_entries(const std::vector<domain::search::UnreadLibrary>& libraries) {
  SortedJson out = SortedJson::array();
  for (const auto& library : libraries) out.push_back(left_out_library_entry(library));
  return out;
}

// The wording follows the count and the run: one library in a dry run gives "1 library could not
// be read, so the change would not be made there; the rest would be changed".
CmdError libraries_left_out_error(const std::vector<domain::search::UnreadLibrary>& libraries, bool dry_run) {
  const std::size_t n = libraries.size();
  return CmdError::make("partial", std::to_string(n) + (n == 1 ? " library" : " libraries") +
                                       " could not be read, so the change " + (dry_run ? "would not be" : "was not") +
                                       " made there; the rest " + (dry_run ? "would be" : "was") + " changed")
      .with_hint("see failed_libraries; run the command again once the library can be read");
}

CmdError nothing_changed_error(SortedJson failed) {
  std::string code;
  for (const auto& entry : failed) {
    const std::string its = entry.value("code", std::string("internal"));
    // A code survives only if all entries share it. busy, busy stays busy; busy, damaged becomes
    // internal, and a later busy cannot bring it back. An empty list leaves the code empty, which
    // ends in the internal case below.
    code = code.empty() || code == its ? its : "internal";
  }
  // Copied out before failed is moved into the details at the end. The first message can speak for
  // the rest because it is used only when the codes agree.
  const std::string why = failed.empty() ? std::string() : failed.front().value("message", std::string());
  CmdError e = code == "writeFailed" ? disk_full_error()
               : code == "busy"
                   ? CmdError::make("busy", "nothing was changed: " + why)
                         .with_hint("wait until the other program has let go of the library's catalogue, then run the command again")
               : code == "damaged"
                   ? CmdError::make("damaged", "nothing was changed: " + why)
                         .with_hint("quit Orvane and put the library's catalogue back from a backup of the data folder")
                   : CmdError::make("internal", "nothing was changed: no library could be written")
                         .with_hint("see the app's log for the reason; the libraries may be read-only or their databases may be busy");
  e.details = SortedJson{{"failed_libraries", std::move(failed)}};
  return e;
}

// For a change that had nothing to work on because the libraries it needed could not be read;
// create collection returns it in place of an empty collection.
CmdError nothing_reached_error(const std::vector<domain::search::UnreadLibrary>& libraries) {
  return nothing_changed_error(left_out_library_entries(libraries));
}

void add_left_out(std::vector<domain::search::UnreadLibrary>& into,
                  const std::vector<domain::search::UnreadLibrary>& libraries) {
  // Libraries are compared by id, not by name. Since into grows during the loop, a repeat within
  // the incoming list is dropped as well, and the first one seen keeps its reason.
  for (const auto& library : libraries)
    if (std::none_of(into.begin(), into.end(), [&](const auto& seen) { return seen.id == library.id; }))
      into.push_back(library);
}

}  // namespace orvane::cli::tree

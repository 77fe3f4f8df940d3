// A change's words for the libraries it could not change.
#include "cli_tree/left_out_libraries.h"

#include <algorithm>

#include "database/errors.h"
#include "database/held_database.h"
#include "domain_mutation/mut_error.h"

namespace orvane::cli::tree {

namespace mut = domain::mutation;

std::pair<std::string, std::string> library_failure_words(std::string_view detail) {
  if (infra::database::is_disk_full_text(detail)) return {"writeFailed", std::string(mut::kDiskFull)};
  if (infra::database::held_database_in(detail)) return {"busy", *mut::library_failure_reason(detail)};
  if (infra::database::damaged_catalogue_in(detail)) return {"damaged", *mut::library_failure_reason(detail)};
  return {"internal", "could not write to this library's database"};
}

SortedJson left_out_library_entry(const domain::search::UnreadLibrary& library) {
  auto [code, message] = library_failure_words(library.detail);
  // A refusal whose cause the failure words do not name says it in its own.
  if (code == "internal") message = "could not read this library's catalogue (" + library.reason + ")";
  return SortedJson{{"code", code}, {"library", library.name}, {"message", message}};
}

CmdError libraries_left_out_error(const std::vector<domain::search::UnreadLibrary>& libraries, bool dry_run) {
  const std::size_t n = libraries.size();
  return CmdError::make("partial", std::to_string(n) + (n == 1 ? " library" : " libraries") +
                                       " could not be read, so the change " + (dry_run ? "would not be" : "was not") +
                                       " made there; the rest " + (dry_run ? "would be" : "was") + " changed")
      .with_hint("see failed_libraries; run the command again once the library can be read");
}

CmdError nothing_reached_error(const std::vector<domain::search::UnreadLibrary>& libraries) {
  SortedJson entries = SortedJson::array();
  std::string code;
  for (const auto& library : libraries) {
    SortedJson entry = left_out_library_entry(library);
    const std::string its = entry["code"].get<std::string>();
    code = code.empty() || code == its ? its : "internal";
    entries.push_back(std::move(entry));
  }
  const std::string why = entries.empty() ? std::string("no library could be read")
                                          : entries.front()["message"].get<std::string>();
  const char* hint = code == "busy" ? "wait until the other program has let go of the library's catalogue, then run the command again"
                     : code == "damaged" ? "quit Orvane and put the library's catalogue back from a backup of the data folder"
                                         : "see failed_libraries; run the command again once the library can be read";
  CmdError e = CmdError::make(code.empty() ? "internal" : code, "nothing was changed: " + why).with_hint(hint);
  e.details = SortedJson{{"failed_libraries", std::move(entries)}};
  return e;
}

void add_left_out(std::vector<domain::search::UnreadLibrary>& into,
                  const std::vector<domain::search::UnreadLibrary>& libraries) {
  for (const auto& library : libraries)
    if (std::none_of(into.begin(), into.end(), [&](const auto& seen) { return seen.id == library.id; }))
      into.push_back(library);
}

}  // namespace orvane::cli::tree

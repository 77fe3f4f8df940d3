// A change's words for the libraries it could not change.
#include "cli_tree/left_out_libraries.h"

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

}  // namespace orvane::cli::tree

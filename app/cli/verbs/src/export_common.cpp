// The pieces the export verbs' loops share.
#include "export_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvane::cli_verbs::detail {

using cli::CmdError;
using cli::SortedJson;

// Opens an item's source and shapes what the export loops report: the error of one item, the
// totals and the error that closes a partly failed run. The size is taken from the open
// descriptor, so it belongs to the same file that is then read, even if the path is replaced
// meanwhile. A loop counts into ExportTotals as it goes and hands it to json() and
// partial_export_error for the end frame.
Result<OpenSource, CmdError> open_export_source(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    // Saved before close, which may overwrite errno; the value picks notFound or unreadable below.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (error == ENOENT) return unexpected(CmdError::make("notFound", "the file is not on disk"));
    return unexpected(CmdError::make("unreadable", "cannot read the file (" + std::error_code(error, std::generic_category()).message() + ")")
                          .with_hint("the file's permissions may be blocking Orvane"));
  }
  OpenSource out;
  out.file = domain::export_files::FileHandle(fd);
  out.size = info.st_size < 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
  return out;
}

SortedJson item_error_json(const CmdError& e) {
  SortedJson out{{"code", e.code}, {"message", e.message}};
  if (e.hint) out["hint"] = *e.hint;
  return out;
}

SortedJson ExportTotals::json() const {
  return {{"bytes", bytes}, {"failed", failed}, {"renamed", renamed}, {"written", written}};
}

CmdError partial_export_error(const ExportTotals& totals, bool cancelled) {
  // With 3 written and 2 failed this gives "2 of 5 files could not be written"; when cancelled it
  // gives "cancelled after 3 files were written" and leaves the failures to the hint.
  std::string message = cancelled ? "cancelled after " + std::to_string(totals.written) + " files were written"
                                  : std::to_string(totals.failed) + " of " + std::to_string(totals.written + totals.failed) +
                                        " files could not be written";
  // A cancelled run that failed nothing has no failed item to point at.
  std::string hint = !cancelled            ? "see the error of each failed item; the other files were written"
                     : totals.failed == 0 ? "the files already written stay in the folder"
                                          : "see the error of each failed item; the files already written stay in the folder";
  return CmdError::make("partial", std::move(message)).with_hint(std::move(hint));
}

std::string first_flag_value(const cli::FlagMap& flags, const char* name) {
  auto it = flags.find(name);
  return it == flags.end() || it->second.empty() ? std::string() : it->second.front();
}

}  // namespace orvane::cli_verbs::detail

// Destination errors of the export verbs.
#include "cli_queries/export_dest.h"

#include <cerrno>
#include <filesystem>

#include "database/paths.h"

namespace orvane::cli::queries {

namespace ex = domain::export_files;

// Takes the folder from --dest, checks it against the export guard and the disk, and turns what
// went wrong into the errors a command answers with. A refusal travels as a DestinationError until
// export_dest_error gives it a code, the text of dest_rejection_text and a hint, while plain write
// failures go through export_write_error. The two item variants build on these for a single item
// of an export and change some of the codes. Nothing is remembered between calls, so a folder
// check holds only for the moment it was made.
Result<std::string, CmdError> parse_dest_option(const FlagMap& flags, std::string_view command) {
  auto it = flags.find("dest");
  if (it == flags.end() || it->second.empty())
    return unexpected(CmdError::make("badArgs", std::string(command) + " requires --dest <folder>")
                          .with_hint("pass an existing folder outside the libraries, e.g. --dest ~/Desktop/Handoff"));
  // Only the first value counts when the option was given several times.
  const std::string& dest = it->second.front();
  // Refuses an empty value as well as one made of blanks, since the search gives npos for both.
  // Any other text is returned untrimmed, because blanks can be part of a folder's name.
  if (dest.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    return unexpected(CmdError::make("badArgs", "--dest is empty").with_hint("pass an existing folder outside the libraries"));
  return dest;
}

// The guard is asked first and its error is passed on unchanged; the disk is looked at here only
// once the guard has accepted the path.
Result<void, ex::DestinationError> check_dest_folder(const ex::ExportGuard& guard, const std::filesystem::path& folder) {
  if (auto checked = ex::check_output_destination(guard, folder); !checked) return checked;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    // A path that is there but is no folder is told apart from one that is not there.
    ex::DestinationError refused;
    // symlink_status does not follow a link, so a link whose target is gone counts as present and
    // gives NotAFolder. A link to an existing folder never gets here, as is_directory follows it.
    refused.kind = std::filesystem::exists(std::filesystem::symlink_status(folder, ec))
                       ? ex::DestinationErrorKind::NotAFolder
                       : ex::DestinationErrorKind::FolderMissing;
    refused.path = folder;
    return unexpected(std::move(refused));
  }
  return {};
}

std::string dest_rejection_text(const ex::DestinationError& e) {
  using K = ex::DestinationErrorKind;
  const std::string path = infra::database::path_to_display_string(e.path);
  switch (e.kind) {
    case K::Protected:
      return path + " is inside " + (e.library ? "the library \"" + *e.library + "\"" : std::string("the data folder of Orvane"));
    case K::Unverifiable:
      return "whether " + path + " is outside the libraries could not be checked (" + e.detail + ")";
    case K::NotAbsolute: return "not an absolute path: " + path;
    case K::FolderMissing: return "not an existing folder: " + path;
    case K::NotAFolder: return "not a folder: " + path;
    case K::SameNameExists: return "a file with the same name already exists: " + path;
    // An error_code of value 0 converts to false, so an Io error that carries no system code falls
    // back to its detail text.
    case K::Io: return e.io ? e.io.message() : e.detail;
  }
  return e.detail;
}

CmdError export_dest_error(const ex::DestinationError& e) {
  using K = ex::DestinationErrorKind;
  using R = ex::UnverifiableReason;
  // This hint stays for SameNameExists, for Io and for an Unverifiable reason that no branch below
  // names.
  std::string hint = "choose another folder";
  switch (e.kind) {
    case K::Protected:
      hint = e.library ? "choose a folder outside every library (see: orvane get libraries)"
                       : "choose a folder outside the data folder of Orvane";
      break;
    case K::Unverifiable:
      if (e.reason == R::GuardIncomplete)
        hint = "the drive of a library may be disconnected; connect it (Orvane then records where the library is) and retry";
      else if (e.reason == R::AccessDenied)
        hint = "the folder's permissions may be blocking Orvane; choose another folder or check its permissions";
      else if (e.reason == R::NothingExists)
        hint = "the drive may be disconnected or the path may be wrong; pass an existing folder";
      break;
    case K::NotAbsolute:
    case K::FolderMissing: hint = "pass an existing folder (create it first)"; break;
    case K::NotAFolder: hint = "pass a folder, not a file"; break;
    case K::SameNameExists:
    case K::Io: break;
  }
  return CmdError::make("destRejected", "cannot write to this folder: " + dest_rejection_text(e)).with_hint(hint);
}

CmdError export_write_error(const std::error_code& io) {
  if (io == std::errc::permission_denied || io == std::errc::read_only_file_system)
    return CmdError::make("destRejected", "could not write the file to this folder (" + io.message() + ")")
        .with_hint("the folder may be read-only or its permissions may not allow writing; choose another folder or check its permissions");
  // The quota error is compared by its number because std::errc has no name for it.
  if (io == std::errc::no_space_on_device || io.value() == EDQUOT)
    return CmdError::make("internal", "could not write the file (" + io.message() + ")")
        .with_hint("the drive may be full; free some space or choose another folder, then retry");
  return CmdError::make("internal", "could not write the file (" + io.message() + ")")
      .with_hint("the drive may have been disconnected or may be busy; check the folder, then retry");
}

// Keeps the message and hint and changes only the code: a full drive comes back as "internal" and
// leaves as "writeFailed", while a read-only folder stays "destRejected".
CmdError item_write_error(const std::error_code& io) {
  auto error = export_write_error(io);
  if (error.code != "destRejected") error.code = "writeFailed";
  return error;
}

// An Io error is judged by its system code, so its hint fits the cause instead of being the
// general one of export_dest_error.
CmdError item_dest_error(const ex::DestinationError& e) {
  if (e.kind == ex::DestinationErrorKind::Io) return item_write_error(e.io);
  if (e.kind == ex::DestinationErrorKind::SameNameExists)
    return CmdError::make("writeFailed", "internal error: could not write the file: " + dest_rejection_text(e));
  return export_dest_error(e);
}

}  // namespace orvane::cli::queries

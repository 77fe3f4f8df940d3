// One library of export library.
#include "export_library_item.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/logging.h"
#include "database/paths.h"
#include "cli_queries/export_dest.h"
#include "database/db.h"
#include "database/libraries.h"
#include "domain_export/export_guard.h"
#include "domain_transfer/export_naming.h"

namespace orvane::cli_verbs::detail {
namespace {

namespace fs = std::filesystem;
namespace ex = domain::export_files;
namespace dt = domain::transfer;
namespace dbs = infra::database;
namespace q = cli::queries;
using cli::CmdError;
using cli::SortedJson;

// Exports a single library, or plans it in a dry run, and turns whatever goes wrong into an error
// in the command line's words. export_one_library checks the folder, reads the library's current
// name and picks a free path; after that a dry run asks whether the library is busy, while a real
// run calls the bundle writer. It reads the shared LibraryRun and adds to its warnings, but the
// caller must record each finished path in taken before the next call. Errors of the writer pass
// through library_export_item_error, which sorts them by kind and, for system errors, by their
// text.
constexpr const char* kLog = "orvane::cli";

// Leaves name, dest and the counts at their defaults; the caller takes the name for the reply from
// its entry.
LibraryOutcome failed(CmdError error) {
  LibraryOutcome out;
  out.kind = LibraryOutcome::Kind::Failed;
  out.error = std::move(error);
  return out;
}

CmdError library_gone() { return CmdError::make("notFound", "the library no longer exists (it may have been removed)"); }
// Given by the dry run's check and by the writer's own refusal, so both modes report a busy
// library alike.
CmdError library_busy() {
  return CmdError::make("libraryBusy", "the library is being scanned or exported")
      .with_hint("wait for the scan or export to finish, then run the command again for this library");
}

SortedJson progress_detail(const char* stage, std::uint64_t bytes, std::uint64_t total, const std::string& item) {
  return {{"bytes", bytes}, {"item", item}, {"stage", stage}, {"total", total}};
}

// The bundle writer reports a system error by its text only; the kinds that
// decide the reply are found again by that text.
std::optional<std::error_code> io_code_of(const std::string& text) {
  // The match is exact: "No space left on device" finds ENOSPC, but the same words with a prefix
  // or a path around them find nothing. The list has to hold every code that bundle_io_error
  // treats specially.
  for (int e : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, ENOENT, EIO, EEXIST})
    if (std::error_code(e, std::generic_category()).message() == text) return std::error_code(e, std::generic_category());
  return std::nullopt;
}

CmdError bundle_io_error(const std::string& text, const fs::path& folder) {
  const auto code = io_code_of(text);
  // Without a known code there is nothing to sort by, so the text is passed on with a general
  // hint.
  if (!code) {
    return CmdError::make("writeFailed", "could not write the file (" + text + ")")
        .with_hint("the drive may have been disconnected or may be busy; check the folder, then retry");
  }
  const bool refused = *code == std::errc::permission_denied || *code == std::errc::operation_not_permitted ||
                       *code == std::errc::read_only_file_system;
  // Permission was refused although the folder can be written to, so the cause lies elsewhere.
  // Without this case the user would be sent to fix a folder that has no fault.
  if (refused && ::access(folder.c_str(), W_OK) == 0) {
    return CmdError::make("writeFailed", "could not write the .ovlib (" + text + ")")
        .with_hint("the folder itself looks writable; the app's temporary folder or the file system's permissions may be blocking Orvane; "
                   "see the app's log, then retry");
  }
  CmdError error = q::item_write_error(*code);
  // A refusal keeps the code item_write_error chose; for the other system errors the code becomes
  // writeFailed while the message and hint stay.
  if (!refused) error.code = "writeFailed";
  return error;
}

// The bundle writer's guard refusal in the command line's words (its own
// texts are the window's).
CmdError bundle_guard_error(const dt::ExportPathError& error, const fs::path& folder) {
  using K = dt::ExportPathErrorKind;
  // Used where the refusal concerns the chosen folder itself; the other cases show the detail the
  // writer supplied.
  const std::string shown = infra::database::path_to_display_string(folder);
  switch (error.kind) {
    case K::InsideDataFolder:
      return CmdError::make("destRejected", "cannot write to this folder: " + shown + " is inside the data folder of Orvane")
          .with_hint("choose a folder outside the data folder of Orvane");
    case K::InsideLibraryRoot:
      return CmdError::make("destRejected", "cannot write to this folder: " + shown + " is inside a library")
          .with_hint("choose a folder outside every library (see: orvane get libraries)");
    case K::NotAbsolute:
      return CmdError::make("destRejected", "cannot write to this folder: not an absolute path: " + error.detail)
          .with_hint("pass an existing folder (create it first)");
    case K::FolderMissing:
      return CmdError::make("destRejected", "cannot write to this folder: not an existing folder: " + error.detail)
          .with_hint("pass an existing folder (create it first)");
    case K::FileExists:
      return CmdError::make("destRejected", "cannot write to this folder: a file with the same name already exists: " + error.detail)
          .with_hint("choose another folder");
    // Leaves the switch for the general text at the end, which shows just the detail.
    case K::Io: break;
  }
  return CmdError::make("destRejected", "cannot write to this folder: " + error.detail).with_hint("choose another folder");
}

}  // namespace

// Has three results: an error when the database cannot be read, an empty optional when no row has
// this id, and the identity otherwise. Callers must test both levels, as a removed library is not
// an error here.
Result<std::optional<LibraryIdentity>, dbs::DbError> read_library_identity(dbs::Db& db, std::uint32_t id) {
  return dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::optional<LibraryIdentity>, dbs::DbError> {
    auto st = c.prepare("SELECT uuid, display_name FROM libraries WHERE id = ?1");
    if (!st) return unexpected(dbs::DbError(st.error()));
    // Parameters are numbered from 1, while the columns read below are numbered from 0.
    if (auto b = st->bind(1, std::int64_t{id}); !b) return unexpected(dbs::DbError(b.error()));
    auto row = st->step();
    if (!row) return unexpected(dbs::DbError(row.error()));
    if (!*row) return std::optional<LibraryIdentity>();
    auto uuid = st->get_text(0);
    auto name = st->get_text(1);
    if (!uuid) return unexpected(dbs::DbError(uuid.error()));
    if (!name) return unexpected(dbs::DbError(name.error()));
    return std::optional<LibraryIdentity>(LibraryIdentity{std::move(*uuid), std::move(*name)});
  });
}

// Maps the writer's error to the one shown for the item. Most branches log the detail first,
// because the reply may leave it out.
CmdError library_export_item_error(const dt::BundleExportError& error, std::uint32_t library_id, const fs::path& folder) {
  if (std::holds_alternative<dt::LibraryBusy>(error.v)) return library_busy();
  if (const auto* guard = std::get_if<dt::GuardUnavailable>(&error.v)) {
    logging::warn(kLog, "CLI: export library で書き出せません: {} library={}", guard->error.display(), library_id);
    return bundle_guard_error(guard->error, folder);
  }
  // std::get throws for another alternative, so the two others must be handled above; a new
  // alternative in the variant needs its own branch before this line.
  const auto& io = std::get<dt::LibraryIoError>(error.v);
  const std::string text = io.display();
  switch (io.kind()) {
    case dt::LibraryIoErrorKind::Db:
      logging::warn(kLog, "CLI: export library で DB を読めません: {} library={}", text, library_id);
      return CmdError::make("internal", "could not read the library's database")
          .with_hint("see the app's log for the reason; rescan the library in the app, then retry");
    case dt::LibraryIoErrorKind::Io: {
      // io_code_of compares whole messages, so "io error: No space left on device" has to lose its
      // first ten characters before it can match.
      constexpr std::string_view kPrefix = "io error: ";
      const std::string system = text.rfind(kPrefix, 0) == 0 ? text.substr(kPrefix.size()) : text;
      logging::warn(kLog, "CLI: export library の書き込みに失敗: {} library={}", system, library_id);
      return bundle_io_error(system, folder);
    }
    case dt::LibraryIoErrorKind::Zip:
    case dt::LibraryIoErrorKind::Message:
      logging::warn(kLog, "CLI: export library で書き出せません: {} library={}", text, library_id);
      return CmdError::make("writeFailed", "the .ovlib was not written")
          .with_hint("the folder may have changed while writing (a file with the same name, or it became part of a library); "
                     "see the app's log, then retry");
    // export_library_command looks for exactly this code to stop its loop; under another one, the
    // library would count as failed and the loop would carry on.
    case dt::LibraryIoErrorKind::Cancelled: return CmdError::make("cancelled", "cancelled");
    case dt::LibraryIoErrorKind::LibraryNotFound: return library_gone();
  }
  return CmdError::make("writeFailed", "the .ovlib was not written");
}

// The steps run from the cheapest refusal to the write, and each failure returns at once with
// nothing written. The dry run shares them up to the choice of the path, so it reports the same
// folder and name problems as a real run.
LibraryOutcome export_one_library(const LibraryEntry& entry, LibraryRun& run) {
  if (entry.unlisted)
    return failed(CmdError::make("notFound", "the library's database cannot be opened (the library may be being removed)")
                      .with_hint("check the library in the app (orvane get libraries); if it is still listed, rescan it"));
  dbs::Db& db = *run.env.db;
  // The folder and the libraries may have changed since the last bundle.
  auto guard = ex::build_export_guard(db, run.data_folders);
  if (!guard) return failed(CmdError::make("internal", "internal error: " + guard.error()));
  for (const auto& note : guard->notes) q::push_unique_text(run.warnings, note);
  if (auto checked = q::check_dest_folder(*guard, run.folder); !checked) return failed(q::item_dest_error(checked.error()));

  // Read again because the library may have been renamed or removed while earlier ones were
  // written; the bundle takes the name it has now.
  auto identity = read_library_identity(db, entry.id);
  if (!identity) {
    logging::warn(kLog, "CLI: export library で表示名を読めません: {} library={}", identity.error().display(), entry.id);
    return failed(CmdError::make("internal", "could not read the library"));
  }
  if (!*identity) return failed(library_gone());
  const std::string name = (*identity)->name;

  // run.taken matters most in a dry run, where planned bundles are not on disk: two libraries with
  // the same name and stamp would otherwise be given the same path.
  auto dest = dt::free_export_path(run.folder, name, run.stamp, run.taken, ".ovlib");
  if (!dest) {
    logging::warn(kLog, "CLI: export library の置き先を決められません: {} library={}", dest.error().display(), entry.id);
    return failed(CmdError::make("internal", "could not decide the file name"));
  }

  LibraryOutcome out;
  out.dest = *dest;
  out.name = name;
  if (run.dry_run) {
    // A real run learns this from write_library_bundle, which the dry run does not call.
    if (is_library_claimed(*run.env.coordinator, entry.id) || run.env.coordinator->is_clearing()) return failed(library_busy());
    auto list = dbs::load_library_list(db);
    if (!list) {
      logging::warn(kLog, "CLI: export library --dry-run でライブラリを読めません: {}", list.error().display());
      return failed(CmdError::make("internal", "could not read the libraries"));
    }
    // Searched in a list read just now, so the file count is current and a library that has since
    // left it is reported as gone. The bytes stay at their default, as nothing is packed.
    auto it = std::find_if(list->entries.begin(), list->entries.end(), [&](const auto& e) { return e.id == entry.id; });
    if (it == list->entries.end()) return failed(library_gone());
    out.kind = LibraryOutcome::Kind::Planned;
    out.file_count = it->file_count;
    return out;
  }

  auto& reply = run.reply;
  // Kept in a local so that it lasts until the function returns and thus spans the whole write.
  const auto keep_alive = reply.keep_alive();
  reply.set_progress(progress_detail("preparing", 0, 0, name));
  dt::BundleExportContext context;
  context.db = run.env.db.get();
  context.coordinator = run.env.coordinator.get();
  context.signal_analysis = run.env.signal_analysis;
  // Holds reply and name by reference, so the callback must not be used after this function
  // returns.
  const dt::ExportProgress progress = [&reply, &name](dt::ExportPhase phase, std::uint64_t done, std::uint64_t total) {
    reply.set_progress(progress_detail(phase == dt::ExportPhase::Preparing ? "preparing" : "compressing", done, total, name));
  };
  // The last argument lets the writer ask whether the reader has gone. The Cancelled error it then
  // returns becomes the "cancelled" code that ends the caller's loop.
  auto written = dt::write_library_bundle(context, entry.id, *dest, progress, [&reply] { return reply.reader_gone(); });
  // Cleared before the result is looked at, so a failed library does not leave its progress
  // showing.
  reply.set_progress(SortedJson::object());
  if (!written) return failed(library_export_item_error(written.error(), entry.id, run.folder));
  out.kind = LibraryOutcome::Kind::Written;
  out.file_count = written->file_count;
  out.bytes = written->bytes;
  return out;
}

}  // namespace orvane::cli_verbs::detail

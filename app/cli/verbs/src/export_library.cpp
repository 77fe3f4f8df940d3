// export library: the request, the choice and order of the libraries, the
// name stamp, the loop and the end of the reply. One library's work is in
// export_library_item.cpp.
#include "cli_verbs/export_library.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "base/logging.h"
#include "cli/ready_errors.h"
#include "cli_queries/export_dest.h"
#include "cli_queries/refs.h"
#include "cli_queries/tree_names.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "domain_export/export_guard.h"
#include "domain_search/catalogue_db.h"
#include "domain_transfer/export_naming.h"
#include "export_common.h"
#include "export_library_item.h"
#include "search_index/text.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
namespace ex = domain::export_files;
namespace q = cli::queries;
namespace dbs = infra::database;
using cli::CmdError;
using cli::SortedJson;
using detail::LibraryEntry;
using detail::LibraryOutcome;

// Turns the references of a request into an ordered list of library ids without repeats, then
// exports them one by one under a single time stamp. The ids become entries by look-up in a
// library list read at the start; export_one_library does the work of each entry, and its outcome
// is counted and sent before the next one begins. LibraryRun carries the state shared across the
// loop: the paths already taken and the warnings. A failed library does not stop the loop, whereas
// a reader that has gone does, and both are reported in the end frame.
constexpr const char* kLog = "orvane::cli";

// Trims by code point rather than by byte, so that white space of several bytes is removed whole.
// Text made of white space alone gives an empty string.
std::string trimmed(std::string_view text) {
  auto cps = search_index::decode_utf8(text);
  std::size_t first = 0, last = cps.size();
  while (first < last && search_index::is_unicode_whitespace(cps[first])) ++first;
  while (last > first && search_index::is_unicode_whitespace(cps[last - 1])) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) search_index::append_utf8(out, cps[i]);
  return out;
}

CmdError internal(const std::string& text) { return CmdError::make("internal", "internal error: " + text); }

CmdError wrong_kind(const std::string& ref) {
  return CmdError::make("wrongKind", "export library takes libraries (library:…) or library folders (libfolder:…), got: " + ref)
      .with_hint("export the sounds of other ranges with: orvane export files --in … --dest …");
}

// Keeps the first position of an id, so the export follows the order of the request and a library
// that is named and also lies in a named folder is written once.
void append_once(std::vector<std::uint32_t>& ids, std::uint32_t id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The libraries whose own database opens, as tree items for name look-up.
Result<std::vector<q::TreeItem>, CmdError> listed_libraries(dbs::Db& db) {
  auto list = dbs::load_library_list(db);
  if (!list) return unexpected(internal(list.error().display()));
  std::vector<q::TreeItem> out;
  for (const auto& e : list->entries)
    out.push_back({e.uuid, e.display_name, {e.display_name}, static_cast<std::int32_t>(e.id), false});
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// One reference into the id list: a library, or every library below a library folder.
Result<void, CmdError> add_reference(dbs::Db& db, std::string_view raw, std::vector<std::uint32_t>& ids, std::vector<std::string>& warnings) {
  const std::string ref = trimmed(raw);
  // Tested before the parsers, so a tag gets wrongKind whatever they would make of it.
  if (ref.rfind("tag:", 0) == 0) return unexpected(wrong_kind(ref));
  auto range = q::parse_range_ref(ref);
  if (!range) {
    // A reference to a sound is well formed but of the wrong kind; text that neither parser
    // accepts is badArgs, with the range parser's hint, or its message when there is no hint.
    if (q::parse_sound_ref(ref)) return unexpected(wrong_kind(ref));
    return unexpected(CmdError::make("badArgs", "expected library:<name> or libfolder:<name>, got: " + ref)
                          .with_hint(range.error().hint.value_or(range.error().message)));
  }
  if (range->kind == q::RangeRef::Kind::Library) {
    auto candidates = listed_libraries(db);
    ORVANE_TRY(candidates);
    auto found = q::resolve_tree_name(*candidates, range->name, "library");
    ORVANE_TRY(found);
    append_once(ids, static_cast<std::uint32_t>(found->id));
    return {};
  }
  if (range->kind != q::RangeRef::Kind::LibFolder) return unexpected(wrong_kind(ref));
  auto folders = q::library_folder_lookup(db);
  ORVANE_TRY(folders);
  auto folder = q::resolve_tree_name(*folders, range->name, "libfolder");
  ORVANE_TRY(folder);
  auto scope = domain::search::organizing_folder_scope_ids(db, static_cast<std::uint32_t>(folder->id));
  if (!scope) return unexpected(internal(scope.error().display()));
  // A folder without libraries is a warning and not an error, so the other references are still
  // exported.
  if (!*scope || (*scope)->empty()) {
    q::push_unique_text(warnings, "libfolder:" + joined(folder->path) + " has no libraries");
    return {};
  }
  std::vector<std::uint32_t> found = **scope;
  // Sorted so that the order within a folder does not depend on the look-up. With ids holding 7
  // and a folder of 9, 3 and 7, the result is 7, 3, 9.
  std::sort(found.begin(), found.end());
  for (auto id : found) append_once(ids, id);
  return {};
}

// A failed outcome may carry no name or destination, so its item takes the name from the entry and
// a null dest. A planned one has a null bytes, because no bundle exists to measure.
SortedJson item_json(const LibraryEntry& entry, const LibraryOutcome& outcome) {
  SortedJson item{{"id", entry.id}, {"uuid", entry.uuid}};
  switch (outcome.kind) {
    case LibraryOutcome::Kind::Failed:
      item["library"] = entry.name;
      item["dest"] = nullptr;
      item["error"] = detail::item_error_json(outcome.error);
      break;
    case LibraryOutcome::Kind::Planned:
    case LibraryOutcome::Kind::Written:
      item["library"] = outcome.name;
      item["dest"] = dbs::path_to_display_string(outcome.dest);
      item["file_count"] = outcome.file_count;
      item["bytes"] = outcome.kind == LibraryOutcome::Kind::Written ? SortedJson(outcome.bytes) : SortedJson(nullptr);
      break;
  }
  return item;
}

// The combined case has to come first, or a cancelled dry run would be reported as failures. With
// 3 ok and 1 failed, a cancelled dry run says 4 were checked, a cancelled real run says 3 were
// written, and a finished real run says "1 of 4 libraries could not be written".
CmdError partial_error(bool dry_run, bool cancelled, std::uint64_t ok, std::uint64_t failed) {
  const std::uint64_t total = ok + failed;
  if (dry_run && cancelled)
    return CmdError::make("partial", fmt::format("cancelled after {} libraries were checked (--dry-run: nothing was written)", total))
        .with_hint("run the command again to see the whole plan");
  if (dry_run)
    return CmdError::make("partial", fmt::format("{} of {} libraries would fail (--dry-run: nothing was written)", failed, total))
        .with_hint("see the error of each failed item");
  if (cancelled)
    return CmdError::make("partial", fmt::format("cancelled after {} libraries were written", ok))
        .with_hint("the .ovlib files already written stay in the folder");
  return CmdError::make("partial", fmt::format("{} of {} libraries could not be written", failed, total))
      .with_hint("see the error of each failed item; the other .ovlib files were written");
}

}  // namespace

// export_one_library asks this in a dry run, to report a busy library without trying to write it.
bool is_library_claimed(infra::scan::ScanCoordinator& coordinator, std::uint32_t library_id) {
  return coordinator.is_library_scan_busy(library_id);
}

// Shifts the time by the local offset and formats the sum as if it were UTC. At nine hours ahead,
// 0 becomes 32400, then "19700101-090000" and finally "1970-01-01-090000". Times before 1970 are
// raised to 0, and without a local time the stamp stays in UTC.
std::string local_export_stamp(std::int64_t unix_seconds) {
  std::int64_t seconds = std::max<std::int64_t>(unix_seconds, 0);
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) != nullptr) {
    seconds += local.tm_gmtoff;
  } else {
    logging::warn(kLog, "CLI: 現地時刻の差を取れないため、.ovlib の名前の日時を UTC にします");
  }
  const std::string compact = ex::format_export_timestamp(seconds);  // YYYYMMDD-HHMMSS
  // Index 8 is the hyphen of the compact form, so the time starts at 9.
  return compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2) + "-" + compact.substr(9, 6);
}

Result<void, CmdError> export_library_command(const LibraryExportEnvironment& env, const cli::CmdRequest& request, q::QueryReply& reply) {
  auto dest = q::parse_dest_option(request.flags, "export library");
  ORVANE_TRY(dest);
  const bool dry_run = request.flags.count("dry-run") > 0;
  if (!env.db || !env.coordinator)
    return unexpected(cli::app_not_started_error());
  dbs::Db& db = *env.db;
  const std::vector<fs::path> data_folders = env.data_folders ? env.data_folders() : ex::data_folder_guard_paths();
  {
    // Refuses a bad folder before any reference is resolved. This guard is dropped with the block,
    // as export_one_library builds a fresh one for each library.
    auto guard = ex::build_export_guard(db, data_folders);
    if (!guard) return unexpected(internal(guard.error()));
    if (auto checked = q::check_dest_folder(*guard, *dest); !checked) return unexpected(q::export_dest_error(checked.error()));
  }
  if (request.refs.empty())
    return unexpected(CmdError::make("badArgs", "export library needs the libraries to write")
                          .with_hint("give library:<name>, library:#<id> or libfolder:<name> (every library in that library folder)"));
  // Read before the references are resolved. An id that is resolved but absent from this list is
  // looked up in the database below, to tell a removed library from one that is merely not listed.
  auto starting = dbs::load_library_list(db);
  if (!starting) return unexpected(internal(starting.error().display()));

  std::vector<std::string> warnings;
  std::vector<std::uint32_t> ids;
  for (const auto& ref : request.refs)
    if (auto added = add_reference(db, ref, ids, warnings); !added) return added;

  std::vector<LibraryEntry> entries;
  for (auto id : ids) {
    auto listed = std::find_if(starting->entries.begin(), starting->entries.end(), [id](const auto& e) { return e.id == id; });
    if (listed != starting->entries.end()) {
      entries.push_back({listed->uuid, listed->display_name, id, false});
      continue;
    }
    auto identity = detail::read_library_identity(db, id);
    if (!identity) return unexpected(internal(identity.error().display()));
    // A library removed in between is skipped with a warning and does not count as failed. If this
    // leaves no entry, the reply is an empty list with zero totals.
    if (!*identity) {
      warnings.push_back(fmt::format("library:#{} was removed while the command was starting; it was skipped", id));
      logging::warn(kLog, "CLI: export library: 解いた後にライブラリが消えました library={}", id);
      continue;
    }
    // The row exists but the list did not have it; the unlisted mark makes export_one_library
    // return a failed item, so the library still appears in the reply.
    entries.push_back({(*identity)->uuid, (*identity)->name, id, true});
  }

  // Taken once, so all bundles of the run carry the same stamp however long the run lasts.
  const std::string stamp =
      env.stamp ? env.stamp()
                : local_export_stamp(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  detail::LibraryRun run{env, fs::path(*dest), dry_run, stamp, data_folders, reply, {}, std::move(warnings)};

  reply.start_list();
  std::uint64_t ok = 0, renamed = 0, failed = 0, bytes = 0;
  bool cancelled = false;
  for (const auto& entry : entries) {
    if (reply.reader_gone()) {
      cancelled = true;
      break;
    }
    LibraryOutcome outcome = detail::export_one_library(entry, run);
    reply.mark_activity();
    // The library being written when the reader left is neither counted as failed nor sent as an
    // item. The code is compared as text and must match the one library_export_item_error gives.
    if (outcome.kind == LibraryOutcome::Kind::Failed && outcome.error.code == "cancelled") {
      cancelled = true;
      break;
    }
    if (outcome.kind == LibraryOutcome::Kind::Failed) {
      ++failed;
      logging::warn(kLog, "CLI: export library で書き出せませんでした: {} library={} code={}", outcome.error.message, entry.id,
                    outcome.error.code);
    } else {
      ++ok;
      bytes += outcome.bytes;
      // The name the bundle would have with no clash; a destination that differs from it was
      // renamed.
      const std::string plain = domain::transfer::safe_export_base_name(outcome.name) + "_" + stamp + ".ovlib";
      if (outcome.dest.filename().string() != plain) ++renamed;
      // The real run too: a name differing only in case from one written in
      // this run is taken, as the dry run says, whatever the folder's file system.
      run.taken.push_back(outcome.dest);
    }
    // If sending or flushing fails, the command returns that error without an end frame.
    if (auto sent = reply.item(item_json(entry, outcome)); !sent) return sent;
    if (auto sent = reply.flush_items(); !sent) return sent;
  }
  if (cancelled)
    logging::warn(kLog, "CLI: export library を取り消しました。書き終えた分は残します written={} failed={} dry_run={}", ok, failed, dry_run);

  // A dry run counts its successes as planned and reports written and bytes as 0, so the totals
  // cannot be read as files on disk.
  SortedJson totals = dry_run ? SortedJson{{"bytes", 0}, {"failed", failed}, {"planned", ok}, {"renamed", renamed}, {"written", 0}}
                              : SortedJson{{"bytes", bytes}, {"failed", failed}, {"renamed", renamed}, {"written", ok}};
  SortedJson end{{"dry_run", dry_run}, {"totals", std::move(totals)}};
  if (cancelled) end["cancelled"] = true;
  if (!run.warnings.empty()) end["warnings"] = run.warnings;
  // A cancelled run carries an error even when nothing failed, since the list is then incomplete.
  if (cancelled || failed > 0) end["error"] = detail::item_error_json(partial_error(dry_run, cancelled, ok, failed));
  reply.end_meta(end);
  return {};
}

}  // namespace orvane::cli_verbs

// show sound and show similar: checks, catalogue matches and the launch request.
#include "cli_verbs/show_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "cli/scratch_add.h"
#include "cli_tree/library_set_reads.h"
#include "cli_tree/tree_change.h"
#include "domain_search/catalogue_db.h"
#include "domain_export/export_guard.h"
#include "domain_library/launch_options.h"
#include "registered_file.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
using cli::CmdError;
using cli::CmdRequest;
using cli::SortedJson;
using scratch_cli::CliRange;
using scratch_cli::ScratchCliRequest;

constexpr const char* kRangeHint = "--range <start>-<end> in seconds, e.g. --range 1.5-3";

CmdError bad_args(std::string message) { return CmdError::make("badArgs", std::move(message)); }

Result<std::string, CmdError> the_one_path(const CmdRequest& request) {
  if (request.refs.size() != 1) return unexpected(bad_args("give exactly one path"));
  const std::string& path = request.refs.front();
  if (!fs::path(path).is_absolute()) return unexpected(bad_args("not an absolute path: " + path));
  return path;
}

std::optional<std::string> range_value(const CmdRequest& request) {
  auto it = request.flags.find("range");
  if (it == request.flags.end()) return std::nullopt;
  return it->second.empty() ? std::string() : it->second.front();
}

// The parser of the window's own --range option, so both read a value alike.
Result<CliRange, CmdError> parse_range(const std::string& value) {
  auto parsed = domain::library::parse_range_seconds(value);
  if (!parsed)
    return unexpected(bad_args(domain::library::fmt_startup_option(
                                   {domain::library::StartupOptionErrorKind::BadRange, value}))
                          .with_hint(kRangeHint));
  CliRange range;
  range.start_ms = static_cast<std::uint64_t>(parsed->start_ms);
  if (parsed->end_ms) range.end_ms = static_cast<std::uint64_t>(*parsed->end_ms);
  return range;
}

// The matches the window can show: those in the active library set's
// libraries (every match when no set is active). Refused when the set hides
// them all, as the window would then select nothing.
Result<cli::queries::SoundKeys, CmdError> shown_by_active_set(infra::database::Db& db, const cli::queries::SoundKeys& matches,
                                                             const std::string& path) {
  auto active = cli::tree::read_active_library_set(db);
  if (!active) return unexpected(internal_error(cli::tree::library_set_error_text(active.error())));
  if (!*active) return matches;
  auto set = cli::tree::library_set_by_uuid(db, **active);
  if (!set) return unexpected(internal_error(set.error()));
  if (!*set) return matches;
  std::vector<domain::search::FileKey> keys;
  for (const auto& m : matches) keys.push_back({static_cast<std::uint32_t>(m.library_id), m.file_id});
  auto rows = domain::search::fetch_files_by_keys(db, keys);
  if (!rows) return unexpected(internal_error(rows.error().display()));
  cli::queries::SoundKeys shown;
  std::string library;
  for (const auto& row : *rows) {
    library = row.display_name;
    if (std::find((*set)->members.begin(), (*set)->members.end(), row.uuid) != (*set)->members.end())
      shown.push_back({row.library_id, static_cast<std::int64_t>(row.id)});
  }
  if (!shown.empty()) return shown;
  return unexpected(CmdError::make("notFound", "the window would not show it: its library \"" + library +
                                                   "\" is not in the active library set \"" + (*set)->name + "\": " + path)
                        .with_hint("choose a library set that holds it (or none) in the window, then ask again"));
}

// A range the window could not select in this sound: past its end as the
// catalogue knows its length.
std::optional<CmdError> range_outside_sound(infra::database::Db& db, const cli::queries::SoundKey& key, const CliRange& range,
                                            const std::string& value) {
  const std::vector<domain::search::FileKey> keys{{static_cast<std::uint32_t>(key.library_id), key.file_id}};
  auto rows = domain::search::fetch_files_by_keys(db, keys);
  if (!rows || rows->empty() || !rows->front().duration_ms) return std::nullopt;  // the window measures it itself
  const auto length_ms = static_cast<std::uint64_t>(*rows->front().duration_ms);
  const bool outside = range.start_ms >= length_ms || (range.end_ms && *range.end_ms > length_ms);
  if (!outside) return std::nullopt;
  return bad_args(fmt::format("--range {} lies outside the sound, which is {:.3f} s long, so the window would select "
                              "nothing",
                              value, static_cast<double>(length_ms) / 1000.0))
      .with_hint(fmt::format("--range <start>-<end> within 0-{:.3f}, or --range <start>- to the end",
                             static_cast<double>(length_ms) / 1000.0));
}

// The file on disk and its matches in the catalogue.
Result<cli::queries::SoundKeys, CmdError> registered_sound(infra::database::Db& db, const ShowFileSources& sources,
                                                          const std::string& path) {
  if (auto refused = sources.file_access(path)) return unexpected(std::move(*refused));
  auto matches = registered_matches(db, path);
  if (!matches) return unexpected(std::move(matches.error()));
  if (matches->empty() && sources.scan_refusal)
    if (auto reason = sources.scan_refusal(path))
      return unexpected(CmdError::make("notFound", "not in any library: " + path +
                                                       " (the scan leaves it out: Orvane cannot read it as audio: " +
                                                       *reason + ")")
                            .with_hint(cli::probe_hint()));
  if (matches->empty())
    return unexpected(
        CmdError::make("notFound", "not in any library: " + path)
            .with_hint(std::string("the file is matched by its path, or by the same name, size and "
                                   "modified time") +
                       (cli::show_unreleased() ? " (see: orvane search sounds <path>)" : "")));
  return std::move(*matches);
}

// The id of the first match the window can show, with the number matched; a
// range is checked against that sound's length. These refusals queue
// nothing: the window could not say them.
Result<SortedJson, CmdError> shown_sound_reply(infra::database::Db& db, const cli::queries::SoundKeys& matches,
                                               const std::string& path, const std::optional<CliRange>& range,
                                               const std::string& range_text) {
  auto shown = shown_by_active_set(db, matches, path);
  if (!shown) return unexpected(std::move(shown.error()));
  if (range)
    if (auto outside = range_outside_sound(db, shown->front(), *range, range_text)) return unexpected(std::move(*outside));
  auto id = registered_sound_id_text(db, shown->front(), path);
  if (!id) return unexpected(std::move(id.error()));
  return SortedJson{{"id", *id}, {"matched", matches.size()}};
}

}  // namespace

Result<SortedJson, CmdError> show_sound_command(const CmdRequest& request,
                                                const ShowFileSources& sources) {
  auto path = the_one_path(request);
  if (!path) return unexpected(std::move(path.error()));
  const bool no_focus = cli::flag_is_true(request.flags, "no-focus");
  std::optional<CliRange> range;
  if (auto value = range_value(request)) {
    auto parsed = parse_range(*value);
    if (!parsed) return unexpected(std::move(parsed.error()));
    if (parsed->end_ms && *parsed->end_ms <= parsed->start_ms)
      return unexpected(
          bad_args("the end of --range must be after its start: " + *value).with_hint(kRangeHint));
    range = *parsed;
  }
  if (!sources.db) return unexpected(sources.not_ready("database"));

  auto matches = registered_sound(*sources.db, sources, *path);
  Result<SortedJson, CmdError> reply = matches ? Result<SortedJson, CmdError>(SortedJson{})
                                               : Result<SortedJson, CmdError>(unexpected(std::move(matches.error())));
  if (matches) {
    reply = shown_sound_reply(*sources.db, *matches, *path, range, range_value(request).value_or(""));
    if (!reply) return reply;
  }
  // Without a window nothing would ever take the request: the file's own
  // refusal stands, a file it could show is refused as unusable here.
  if (!sources.window) {
    if (!reply) return reply;
    return unexpected(cli::window_unavailable_error("show sound", "to find it without the window: orvane search sounds <path>"));
  }
  // The window comes forward even for a file it cannot show and says why
  // there (not found on disk, not in a library); asked to stay where it is,
  // it hears only of a file it can show.
  if (reply || !no_focus)
    sources.submit(ScratchCliRequest{*path, "show-in-library", range, false, false, no_focus});
  return reply;
}

Result<SortedJson, CmdError> show_similar_command(const CmdRequest& request,
                                                  const ShowFileSources& sources) {
  auto path = the_one_path(request);
  if (!path) return unexpected(std::move(path.error()));
  const auto range_text = range_value(request);
  auto deletion = cli::read_delete_source_flags(request.flags, request.typed);
  if (!deletion) return unexpected(std::move(deletion.error()));
  if (range_text && deletion->delete_source)
    return unexpected(bad_args("--delete-source cannot be used together with --range")
                          .with_hint("the file of a ranged search is kept; drop one of the two"));
  if (!sources.db) return unexpected(sources.not_ready("database"));
  // The window checks the order of a ranged search itself.
  std::optional<CliRange> range;
  if (range_text) {
    auto parsed = parse_range(*range_text);
    if (!parsed) return unexpected(std::move(parsed.error()));
    range = *parsed;
  }

  auto matches = registered_matches(*sources.db, *path);
  if (!matches) return unexpected(std::move(matches.error()));
  const bool registered = !matches->empty();
  std::vector<std::string> warnings;
  if (registered) {
    if (auto refused = sources.file_access(*path)) return unexpected(std::move(*refused));
    // A seed the analysis could not read (or cannot read here) is said at
    // once: the window would have nothing to show for it. A missing model is
    // the program's, said only where the verb could run.
    if (sources.seed_problem)
      if (auto problem = sources.seed_problem(matches->front(), sources.window)) {
        problem->message += ": " + *path;
        return unexpected(std::move(*problem));
      }
    if (deletion->delete_source)
      warnings.push_back(cli::delete_source_warning(deletion->option,
          "the file is a registered sound, so it is not copied into scratch and is never deleted"));
  } else {
    // The window copies it into scratch first, so it must read as audio.
    if (auto reason = sources.audio_unfit(*path))
      return unexpected(
          CmdError::make("unreadable", "cannot read as audio: " + *path + " (" + *reason + ")")
              .with_hint(cli::probe_hint()));
    // The window makes the copy after this reply has gone: a disk that cannot
    // take it is said here, as the add itself says it. An excerpt's size is
    // known only once decoded.
    std::error_code size_error;
    const std::uintmax_t size = range ? 0 : fs::file_size(*path, size_error);
    if (sources.scratch_room && !sources.scratch_room(size_error ? 0 : size)) return unexpected(cli::tree::disk_full_error());
    // The copy the window would make could not be written: said here, with
    // the system's reason, as the window says it once it tries.
    if (sources.scratch_unwritable)
      if (auto reason = sources.scratch_unwritable())
        return unexpected(CmdError::make("writeFailed", "cannot copy the file into the scratch: " + *reason)
                              .with_hint("make the data folder writable again (it may be mounted read-only), then retry"));
    if (deletion->delete_source) {
      auto folders = sources.data_folders ? sources.data_folders()
                                          : domain::export_files::data_folder_guard_paths();
      warnings = delete_source_fence_warnings(*sources.db, *path, folders, deletion->option);
    }
  }

  // A file outside the libraries is a seed only once it is in the scratch.
  if (!sources.window)
    return unexpected(cli::window_unavailable_error(
        "show similar", registered ? "to search without the window: orvane search sounds --similar-to <path>"
                                   : "to search without the window, bring the file into the scratch first: orvane update "
                                     "collection scratch: --add <path>, then orvane search sounds --similar-to scratch:#<n>"));
  sources.submit(ScratchCliRequest{*path, "find-similar", range, deletion->delete_source,
                                   deletion->delete_source_dir, false});
  SortedJson result = {{"registered", registered}};
  if (!warnings.empty()) result["warnings"] = warnings;
  return result;
}

}  // namespace orvane::cli_verbs

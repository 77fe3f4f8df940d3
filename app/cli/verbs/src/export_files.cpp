// export files: copies of the selected sounds' files, or clips of them.
#include "cli_verbs/export_files.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/logging.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/export_dest.h"
#include "cli_queries/sound_rows.h"
#include "cli_verbs/export_clips.h"
#include "database/write_gate.h"
#include "domain_export/export_guard.h"
#include "domain_export/output_naming.h"
#include "domain_export/pending_output.h"
#include "export_common.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
namespace ex = domain::export_files;
namespace q = cli::queries;
using cli::CmdError;
using cli::SortedJson;
using detail::ExportTotals;
using detail::first_flag_value;
using detail::item_error_json;
using detail::OpenSource;

// Runs one export from the parsed flags to the end frame. The sound query is evaluated to a list
// of keys, whose rows are loaded in batches; each row's source is opened and then either copied
// through a pending output or, in a dry run, given a planned name. A range or a speed that makes
// the job more than a copy hands the evaluated query to export_clips instead. Problems with the
// request or the folder fail the command before the list starts, while a problem with one sound
// becomes that item's error and the loop goes on.
constexpr std::size_t kBatch = 1000;
constexpr std::size_t kCopyBuffer = 8192;

// Copies from the current position of one descriptor to the other until read returns 0. An empty
// source therefore succeeds with no write at all, and both descriptors stay open for the caller.
Result<void, std::error_code> copy_bytes(int from, int to) {
  char buffer[kCopyBuffer];
  for (;;) {
    auto n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts the call is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      return unexpected(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    // write may take fewer bytes than asked. If 8192 were read and the first write takes 5000, the
    // next one sends the remaining 3192 from buffer + 5000.
    for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
      auto w = ::write(to, buffer + done, static_cast<std::size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return unexpected(std::error_code(errno, std::generic_category()));
      }
      done += static_cast<std::size_t>(w);
    }
  }
  // Flushed before copy_into publishes the name, so a write error that the system reports late
  // still fails the item instead of leaving a named file.
  if (::fsync(to) != 0) return unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

// Shared by the dry run and the real copy, so that running out of names reads the same in both.
CmdError name_taken_error(const fs::path& path) {
  return CmdError::make("writeFailed", "internal error: could not write the file: a file with the same name already exists: " +
                                           path.string());
}

// Where a dry run would put the file: the first free numbered name that no
// earlier item of the run has planned.
Result<fs::path, CmdError> plan_dry_run_name(const ex::ExportGuard& guard, const fs::path& folder, const std::string& name,
                                             const std::set<std::string>& planned) {
  const std::string safe = ex::safe_output_name(name);
  // Checked again for each item, since the folder may have changed since the command began.
  if (auto checked = q::check_dest_folder(guard, folder); !checked)
    return unexpected(q::export_dest_error(checked.error()));
  for (std::uint32_t n = 1; n <= 9999; ++n) {
    const std::string candidate = ex::numbered_output_name(safe, n);
    // A dry run creates nothing on disk, so the folder alone cannot show a clash inside the run.
    // With a/kick.wav and b/kick.wav, the second finds the first one's name in planned and moves
    // on to n = 2.
    if (planned.count(candidate)) continue;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a taken name.
    if (!fs::exists(fs::symlink_status(folder / candidate, ec))) return folder / candidate;
  }
  return unexpected(name_taken_error(folder / safe));
}

// The copy itself: a new output that has no name in the folder until it is
// whole (a kill leaves nothing there), then published under the first free
// name; a failure discards it.
Result<fs::path, CmdError> copy_into(const ex::ExportGuard& guard, const fs::path& folder, const std::string& name,
                                     OpenSource& source) {
  const std::string safe = ex::safe_output_name(name);
  if (auto checked = q::check_dest_folder(guard, folder); !checked)
    return unexpected(q::export_dest_error(checked.error()));
  auto out = ex::PendingOutput::create(guard, folder, folder / ex::temp_output_name(safe));
  if (!out) return unexpected(q::export_dest_error(out.error()));
  if (auto copied = copy_bytes(source.file.get(), out->fd()); !copied) return unexpected(q::item_write_error(copied.error()));
  auto published = out->publish(safe, true);
  if (!published) {
    // For a taken name the error carries a path; the other kinds are reported from their io code.
    if (published.error().kind == ex::OutputPublishErrorKind::NameTaken) return unexpected(name_taken_error(published.error().path));
    return unexpected(q::item_write_error(published.error().io));
  }
  return *published;
}

}  // namespace

Result<void, CmdError> export_files_command(const q::QueryEnvironment& env, const cli::CmdRequest& request,
                                            q::QueryReply& reply) {
  auto query = q::build_sound_query(request.refs, request.flags);
  ORVANE_TRY(query);
  RangeSpec spec;
  const std::string range = first_flag_value(request.flags, "range");
  if (!range.empty()) {
    auto parsed = parse_range_option(range);
    ORVANE_TRY(parsed);
    spec = *parsed;
  }
  if (auto speed = first_flag_value(request.flags, "speed"); !speed.empty()) {
    auto parsed = parse_speed_option(speed);
    ORVANE_TRY(parsed);
    spec.speed = *parsed;
  }
  // A range makes this a clip job whatever its values; without one, the speed decides through
  // spec.copy().
  const bool clip = !range.empty() || !spec.copy();
  auto dest = q::parse_dest_option(request.flags, "export files");
  ORVANE_TRY(dest);
  auto dry = request.flags.find("dry-run");
  // The flag counts when it has no value or its first value is "true"; with another value, such as
  // "false", the files are written.
  const bool dry_run = dry != request.flags.end() && (dry->second.empty() || dry->second.front() == "true");
  auto services = env.services();
  ORVANE_TRY(services);
  // What the export leaves out is judged as a change's: everything else is written.
  services->exporting = true;
  auto guard = ex::build_export_guard(*services->db, env.data_folders ? env.data_folders() : ex::data_folder_guard_paths());
  if (!guard) return unexpected(CmdError::make("internal", "internal error: " + guard.error()));
  const fs::path folder(*dest);
  // A refused folder ends the command here, before the query is evaluated, rather than failing
  // every item in turn.
  if (auto checked = q::check_dest_folder(*guard, folder); !checked)
    return unexpected(q::export_dest_error(checked.error()));
  // The gate is held just while the query is evaluated. It is released before the rows are loaded
  // and the files copied, so a long export does not keep it; an early return releases it through
  // the destructor.
  std::optional<SharedGateGuard> gate;
  if (env.gate) gate.emplace(env.gate->fair_gate());
  auto evaluation = q::evaluate_sound_query(*services, *query);
  ORVANE_TRY(evaluation);
  gate.reset();
  auto loader = q::SoundRowLoader::load(*services->db, services->scratch);
  ORVANE_TRY(loader);
  if (clip) return export_clips({*guard, folder, dry_run, spec}, *evaluation, *loader, reply);

  reply.start_list();
  ExportTotals totals;
  std::set<std::string> planned;
  const auto& keys = evaluation->keys;
  // 2500 keys are loaded as 0–999, 1000–1999 and 2000–2499; the min keeps the last batch inside
  // the list.
  for (std::size_t start = 0; start < keys.size(); start += kBatch) {
    q::SoundKeys batch(keys.begin() + static_cast<std::ptrdiff_t>(start),
                       keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), start + kBatch)));
    auto rows = loader->rows(batch);
    ORVANE_TRY(rows);
    for (auto& row : *rows) {
      SortedJson item{{"id", row.fields.contains("id") ? row.fields["id"] : SortedJson(nullptr)}, {"dest", nullptr}};
      const SortedJson& path_value = row.fields.contains("path") ? row.fields["path"] : SortedJson(nullptr);
      const std::string source = path_value.is_string() ? path_value.get<std::string>() : std::string();
      item["source"] = path_value.is_string() ? SortedJson(source) : SortedJson(nullptr);
      const std::string name = fs::path(source).filename().string();
      // Starts as a failure, so a row without a path, or with a path that ends in a slash and so
      // has no file name, keeps this error.
      Result<std::pair<fs::path, std::uint64_t>, CmdError> done =
          unexpected(CmdError::make("notFound", "the sound has no file path"));
      if (!source.empty() && !name.empty()) {
        // The dry run opens the source too, so a missing or unreadable file shows up in the plan,
        // and the planned byte count comes from the same call.
        auto opened = detail::open_export_source(source);
        if (!opened) {
          done = unexpected(opened.error());
        } else if (dry_run) {
          auto target = plan_dry_run_name(*guard, folder, name, planned);
          if (target) done = std::make_pair(*target, opened->size);
          else done = unexpected(target.error());
        } else {
          auto target = copy_into(*guard, folder, name, *opened);
          if (target) {
            // The size reported is that of the written file; if it cannot be read, the size the
            // source had when opened stands in and the item still succeeds.
            std::error_code ec;
            auto size = fs::file_size(*target, ec);
            done = std::make_pair(*target, ec ? opened->size : static_cast<std::uint64_t>(size));
          } else {
            done = unexpected(target.error());
          }
        }
      }
      if (done) {
        const std::string written_name = done->first.filename().string();
        // Read by plan_dry_run_name; the real copy finds its free name when it publishes.
        planned.insert(written_name);
        item["dest"] = done->first.string();
        item["bytes"] = done->second;
        ++totals.written;
        totals.bytes += done->second;
        // Compared with the source's own file name, so a name changed by safe_output_name counts
        // as renamed just as a numbered one does.
        if (written_name != name) ++totals.renamed;
      } else {
        item["error"] = item_error_json(done.error());
        ++totals.failed;
        logging::warn("orvane::cli", "CLI: export files でコピーできませんでした: {} source={} code={}", done.error().message,
                      source, done.error().code);
      }
      // A reply that cannot be sent ends the run at once, without an end frame; the files already
      // published stay.
      if (auto sent = reply.item(item); !sent) return sent;
    }
  }

  std::vector<std::string> warnings = q::warnings_with_unmatched(*evaluation);
  for (auto& w : loader->take_warnings()) q::push_unique_text(warnings, std::move(w));
  for (auto& w : guard->notes) q::push_unique_text(warnings, std::move(w));
  SortedJson end{{"dry_run", dry_run}, {"totals", totals.json()}};
  if (!warnings.empty()) end["warnings"] = warnings;
  // Failed items do not fail the command: it still returns success, and the end frame carries the
  // partial error.
  if (totals.failed > 0) end["error"] = item_error_json(detail::partial_export_error(totals, false));
  reply.end_meta(end);
  return {};
}

}  // namespace orvane::cli_verbs

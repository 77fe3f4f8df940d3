/*
 * Takes away the files Orvane placed for its available DAW hosts and tells the outcome on the
 * console, in a log and through the exit code. run_link_removal reads the stored settings, hands
 * them to remove_host_links, and turns the resulting HostRemoval records into console lines and
 * report lines. Trouble with the database, with one host or with the log becomes a line of text
 * and does not stop the remaining steps. The exit code is settled before the report is written,
 * because the report ends with it.
 */
#include "daw/link_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/durable_file.h"
#include "daw/catalogue.h"
#include "daw/install.h"
#include "daw/status.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "platform/data_paths.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;

// Where the report is, as the console lines name it.
const std::string kLogShown = "logs/" + std::string(kRemovalLogName);

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : std::string()) + parts[i];
  return out;
}

// ["a", "b\\c"]: each entry quoted, with backslash, quote and control
// characters escaped.
std::string quoted_list(const std::vector<std::string>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    // The bytes are read as unsigned char, so UTF-8 bytes from 0x80 up are not negative and pass
    // through unchanged instead of landing in the c < 0x20 case.
    for (unsigned char c : entries[i]) {
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char b[12];
            std::snprintf(b, sizeof b, "\\u{%x}", c);
            out += b;
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    out += '"';
  }
  return out + "]";
}

std::string error_kind_name(int error) {
  switch (error) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case EROFS: return "ReadOnlyFilesystem";
    case ENOSPC:
    case EDQUOT: return "StorageFull";
    case EINTR: return "Interrupted";
    default: return "Other";
  }
}

// Empty when the block was appended, else the kind of the failure.
std::string append_report(const fs::path& logs, const std::string& block) {
  if (auto ec = create_owner_only_folders(logs)) return error_kind_name(ec.value());
  const fs::path file = logs / std::string(kRemovalLogName);
  // O_APPEND puts the block after whatever the log already holds. Mode 0600 counts only when this
  // call creates the file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return error_kind_name(errno);
  ssize_t n;
  do {
    // An interrupted write that returned -1 wrote nothing, so repeating it cannot double the
    // block.
    n = ::write(fd, block.data(), block.size());
  } while (n < 0 && errno == EINTR);
  // errno is saved before close, which may overwrite it.
  const int error = n < 0 ? errno : 0;
  ::close(fd);
  if (n < 0) return error_kind_name(error);
  if (static_cast<size_t>(n) != block.size()) return "WriteZero";
  return {};
}

struct StoredSettings {
  json::Json prefs = json::Json::object();
  std::vector<std::string> library_roots;
  std::vector<std::string> notes;
};

// Has no failure result: what cannot be read adds a note for the report and leaves its field at
// the default, and the removal goes on with that.
StoredSettings read_settings(const std::optional<fs::path>& db_dir) {
  StoredSettings out;
  struct stat st {};
  // A missing core.db ends here with a note, before open_databases is called.
  if (!db_dir || ::stat((*db_dir / "core.db").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.notes.push_back("データベースが無いため、DAW の既定の設定フォルダだけを見ます");
    return out;
  }
  auto db = dbs::open_databases(*db_dir, false);
  if (!db) {
    out.notes.push_back("データベースを開けないため、DAW の既定の設定フォルダだけを見ます (" +
                        dbs::path_to_display_string(*db_dir) + "): " + db.error().display());
    return out;
  }
  auto prefs = load_daw_prefs(*db);
  if (!prefs) {
    out.notes.push_back("DAW 連携の設定を読めないため、DAW の既定の設定フォルダだけを見ます: " + prefs.error());
  } else if (*prefs) {
    // The Result wraps an optional: settings that hold no value add no note and leave prefs an
    // empty object.
    out.prefs = std::move(**prefs);
  }
  auto list = dbs::load_library_list(*db);
  if (!list) {
    // An unreadable list does not discard the settings loaded above, and both outcomes run on to
    // close_databases.
    out.notes.push_back("ライブラリ一覧を読めません: " + list.error().display());
  } else {
    for (const auto& e : list->entries) {
      if (!e.root_path.empty()) out.library_roots.push_back(e.root_path);
    }
  }
  dbs::close_databases(*db);
  return out;
}

}  // namespace

// Builds one record per available host. A host that fails keeps its error in its own record, and
// the loop moves on to the next.
std::vector<HostRemoval> remove_host_links(const json::Json& prefs, const std::vector<std::string>& library_roots,
                                           const std::optional<fs::path>& profile, HostRunningCheck running) {
  std::vector<HostRemoval> out;
  StatusInputs where;
  where.profile = profile;
  for (const auto& host : daw_hosts()) {
    if (!host.available) continue;
    HostRemoval r;
    // The record points at the host entry, so the host table must outlive the records.
    r.host = &host;
    const auto default_dir = default_config_dir(host, where);
    // A configured folder wins over the default one. With neither, ext_dir stays unset and nothing
    // is purged below.
    if (auto configured = configured_host_dir(prefs, host.id)) {
      r.ext_dir = fs::path(*configured) / std::string(host.ext_folder);
    } else if (default_dir) {
      r.ext_dir = *default_dir / std::string(host.ext_folder);
    }
    auto done = uninstall_host_files(host, prefs, library_roots, default_dir);
    if (done) {
      r.removed = std::move(done->removed);
      if (r.ext_dir) {
        // The purge runs only after uninstall_host_files has succeeded, once for each of the two
        // file names. The results add up: 1 for the first and 0 for the second give one more
        // leftover.
        for (const auto name : {host.ext_file, host.ext_config_file}) {
          r.leftovers += purge_evacuated_extension(*r.ext_dir / std::string(name));
        }
      }
    } else {
      r.error = done.error();
    }
    // Asked for failed hosts too, since both the exit code and the wording of the lines depend on
    // it.
    r.running = running(host);
    out.push_back(std::move(r));
  }
  return out;
}

// 10 needs a running host that still has leftovers or an error. Two leftovers with the host closed
// give 0; the same two with the host running give 10.
int removal_exit_code(const std::vector<HostRemoval>& removals) {
  for (const auto& r : removals) {
    if (r.running && (r.leftovers > 0 || r.error)) return 10;
  }
  return 0;
}

// The error form returns early and shows only the code; the full message goes into the report
// line.
std::string removal_console_line(const HostRemoval& r) {
  const std::string name(r.host->display_name);
  if (r.error) {
    return "DAW link (" + name + "): could not remove the files Orvane placed (" + std::string(text_form(r.error->code)) +
           "). They were left in place. See " + kLogShown + ".";
  }
  std::string line = "DAW link (" + name + "): " + (r.removed.empty() ? "nothing to remove" : "removed " + joined(r.removed, ", "));
  if (r.leftovers > 0) {
    line += "; " + std::to_string(r.leftovers) + " file(s) were left in place because " +
            (r.running ? name + " is running and still has it loaded" : std::string("it could not be deleted"));
  }
  return line;
}

std::string removal_report_line(const HostRemoval& r) {
  const std::string name(r.host->display_name);
  const std::string folder = r.ext_dir ? dbs::path_to_display_string(*r.ext_dir) : "(場所が決まらないため何もしていません)";
  if (r.error) {
    return name + ": 外せませんでした (" + folder + ") [" + std::string(text_form(r.error->code)) + "] " + r.error->message;
  }
  std::string line = name + ": 消したもの " + quoted_list(r.removed) + " (" + folder + ") / " + name +
                     " の起動中=" + (r.running ? "true" : "false");
  if (r.leftovers > 0) {
    line += " / 読み込み中などで消せずに残ったもの " + std::to_string(r.leftovers) +
            " 件 (先頭が . で始まる .old- の名前。DAW を閉じた後に手で消せます)";
  }
  return line;
}

// The heading marks where a run starts in the appended log, and its lines are indented by two
// spaces. A negative time is written as 0.
std::string removal_report_block(std::int64_t unix_seconds, const std::vector<std::string>& lines) {
  std::string block = "[unix " + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + "] Orvane " +
                      std::string(kProgramExtVersion) + " アンインストーラーから DAW 連携を外す\n";
  for (const auto& line : lines) block += "  " + line + "\n";
  return block;
}

// An override serves as both the data root and the shared root. With no data root, db_dir and
// logs_dir stay unset, and the run then uses neither database nor log.
LinkRemovalFolders link_removal_folders() {
  LinkRemovalFolders out;
  out.profile = platform::data_root_override();
  const std::optional<fs::path> data = out.profile ? out.profile : platform::data_root();
  if (!data) return out;
  const std::optional<fs::path> shared = out.profile ? out.profile : platform::shared_data_root();
  if (shared) out.db_dir = *shared / "db_v5";
  std::error_code ec;
  // Only an existing data folder gets a log. append_report creates missing folders, so without
  // this test it would create a data folder during removal.
  if (fs::is_directory(*data, ec)) out.logs_dir = *data / "logs";
  return out;
}

LinkRemovalRun run_link_removal(const LinkRemovalFolders& folders, std::int64_t unix_seconds, HostRunningCheck running) {
  StoredSettings settings = read_settings(folders.db_dir);
  const auto removals = remove_host_links(settings.prefs, settings.library_roots, folders.profile, running);
  LinkRemovalRun run;
  run.exit_code = removal_exit_code(removals);
  std::vector<std::string> report = settings.notes;
  for (const auto& r : removals) {
    run.console.push_back(removal_console_line(r));
    report.push_back(removal_report_line(r));
  }
  report.push_back("終了コード " + std::to_string(run.exit_code));
  // A missing or unwritable log only adds a console line; the exit code stays as computed above.
  if (!folders.logs_dir) {
    run.console.push_back("DAW link: no log folder (Orvane data folder not found)");
  } else if (auto failed = append_report(*folders.logs_dir, removal_report_block(unix_seconds, report)); !failed.empty()) {
    run.console.push_back("DAW link: could not write " + kLogShown + " (" + failed + ")");
  }
  return run;
}

int uninstall_daw_links() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const LinkRemovalRun run = run_link_removal(link_removal_folders(), now.count(), &is_host_running);
  for (const auto& line : run.console) {
    const std::string text = line + "\n";
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
  return run.exit_code;
}

}  // namespace orvane::daw

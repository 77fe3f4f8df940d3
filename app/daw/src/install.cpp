/*
 * Puts a DAW extension and its settings file into the host's configuration folder, and takes them
 * out again. Installing finds the folder, refuses destinations inside a sound library or behind a
 * link, and then replaces files through a synced temporary file. Uninstalling applies the same
 * library and link checks before it deletes by name. The updated preferences are handed back to
 * the caller and are not stored here.
 */
#include "daw/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/logging.h"
#include "text_rules.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "orvane::daw";

// stat follows links, so a linked marker counts, but its type must be the one the host expects.
bool has_marker(const fs::path& folder, const DawHost& host) {
  struct stat st {};
  if (::stat((folder / std::string(host.config_marker)).c_str(), &st) != 0) return false;
  return host.marker_is_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// A folder given by the caller is final: if it does not fit, the result is ConfigDirInvalid and
// the saved and default folders are not tried. Without one, the saved folder is tried and then the
// default, so a saved folder that has lost its marker does not block the install.
Result<fs::path, DawCommandError> config_folder(const DawHost& host, const InstallInputs& in) {
  const std::string given = in.config_dir ? trim_white_space(*in.config_dir) : std::string();
  if (!given.empty()) {
    const fs::path g(given);
    if (has_marker(g, host)) return g;
    // Accepts the extension folder itself: for REAPER, choosing .../REAPER/UserPlugins leads back
    // to .../REAPER if the marker is there.
    if (g.filename() == std::string(host.ext_folder) && has_marker(g.parent_path(), host)) return g.parent_path();
    std::optional<fs::path> found;
    int matches = 0;
    std::error_code ec;
    for (fs::directory_iterator it(g, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      if (fs::is_directory(it->path(), e2) && has_marker(it->path(), host)) {
        found = it->path();
        ++matches;
      }
    }
    // The search goes one level down and needs exactly one match. With two matching subfolders the
    // choice would be a guess, so it is refused, as is a listing that broke off with an error.
    if (ec || matches != 1) {
      return unexpected(DawCommandError{DawErrorCode::ConfigDirInvalid,
                                        std::string(host.config_marker) + " が見つかりません: " + given});
    }
    return *found;
  }
  if (auto configured = configured_host_dir(in.status.prefs, host.id); configured && has_marker(*configured, host)) {
    return fs::path(*configured);
  }
  if (auto d = default_config_dir(host, in.status); d && has_marker(*d, host)) return *d;
  return unexpected(DawCommandError{DawErrorCode::ConfigDirNotFound,
                                    std::string(host.display_name) + " の設定フォルダが見つかりません"});
}

// Compares component by component, so /music2 is not inside /music, while a folder does count as
// being within itself.
bool within(const fs::path& path, const std::string& root) {
  std::error_code ec;
  // Resolves links and dots in the part that exists and keeps the rest, so it also works for an
  // extension folder that has not been created yet.
  const fs::path p = fs::weakly_canonical(path, ec);
  const fs::path r = fs::weakly_canonical(fs::path(root), ec);
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    // A root written with a trailing slash can end in an empty component, which must not be
    // matched against the path.
    if (ri->empty()) continue;
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

// Empty when fine; a link (or a folder, for a file) in the way is refused.
std::string refuse_link(const fs::path& p, bool file) {
  struct stat st {};
  // lstat looks at the entry itself, not at the target of a link. Nothing being there is fine,
  // since the caller may be about to create it.
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return (file ? "symlink には書き込みません: " : "symlink のフォルダには書き込みません: ") + p.string();
  if (file && S_ISDIR(st.st_mode)) return "フォルダがあるため書き込めません: " + p.string();
  return {};
}

enum class Read { Ok, Missing, Failed };
// Missing is kept apart from Failed because install_host treats them differently for the settings
// file: a missing one is created, an unreadable one stops the install so that its members are not
// overwritten. Bytes are appended to out, so it should start empty.
Read read_file(const fs::path& p, std::string& out, std::string& error) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Read::Missing;
    error = std::strerror(errno);
    return Read::Failed;
  }
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return Read::Failed;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return Read::Ok;
}

// A dot, the name, ".tmp-", the process id; created new, synced, renamed over.
std::string write_file_atomic(const fs::path& p, const std::string& bytes) {
  // Returns an empty string on success and the reason otherwise.
  if (!p.has_parent_path() || !p.has_filename()) return "書き込み先が不正です: " + p.string();
  if (auto refused = refuse_link(p, true); !refused.empty()) return refused;
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and readers see either the old file or the new one, never a half-written one.
  const fs::path tmp = p.parent_path() / ("." + p.filename().string() + ".tmp-" + std::to_string(::getpid()));
  // Clears a leftover of the same name, which would otherwise make the exclusive open below fail.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return std::strerror(errno);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  std::string error;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "failed to write whole buffer";
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so the final name is not given to content that has yet
  // to reach the disk. The error text is taken before close can change errno.
  if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
  ::close(fd);
  if (error.empty() && ::rename(tmp.c_str(), p.c_str()) != 0) error = std::strerror(errno);
  // Reached with an error from any step above, when the target has not been replaced; just the
  // temporary file has to go.
  if (!error.empty() && ::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
    logging::warn(kLog, "DAW 連携: 一時ファイルを消せません file={} error={}", tmp.string(), std::strerror(errno));
  }
  return error;
}

// Two blanks of indent and the members by name, whatever order the file
// that was read held them in.
std::string indented(const json::Json& object) { return nlohmann::json(object).dump(2) + "\n"; }

}  // namespace

// Answers for REAPER alone and returns false for other hosts, so false there does not show that
// the host is closed. It also returns false when /proc cannot be opened.
bool is_host_running(const DawHost& host) {
  if (host.id != "reaper") return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool running = false;
  while (dirent* e = ::readdir(proc)) {
    // Process folders in /proc are named by number; the other entries are skipped.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    struct stat st {};
    // Processes of other users do not count, since the question is whether this user's host is
    // open.
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "reaper") {
      running = true;
      break;
    }
  }
  ::closedir(proc);
  return running;
}

Result<InstallOutcome, DawCommandError> install_host(std::string_view host_id, const InstallInputs& in) {
  const DawHost* host = find_daw_host(host_id);
  if (!host || !host->available) {
    return unexpected(DawCommandError{DawErrorCode::HostNotFound, "連携先の DAW を知らないか、使えません: " + std::string(host_id)});
  }
  const auto own = own_extension_copy(*host, in.status);
  // The checks from here to the creation of the folder write nothing, so a refusal among them
  // leaves the disk as it was.
  auto folder = config_folder(*host, in);
  ORVANE_TRY(folder);
  const fs::path ext_dir = *folder / std::string(host->ext_folder);
  for (const auto& root : in.library_roots) {
    if (within(ext_dir, root)) {
      return unexpected(DawCommandError{DawErrorCode::Io, "インストール先がライブラリフォルダの中にあるため書き込みません: " + root});
    }
  }
  if (!own) {
    return unexpected(DawCommandError{DawErrorCode::ExtNotBundled,
                                      "この Orvane には " + std::string(host->display_name) + " 用の部品が同梱されていません"});
  }
  auto fail = [&](const std::string& why) {
    return unexpected(DawCommandError{DawErrorCode::Io, "書き込めません (" + ext_dir.string() + "): " + why});
  };
  if (auto refused = refuse_link(ext_dir, false); !refused.empty()) return fail(refused);
  std::error_code ec;
  fs::create_directories(ext_dir, ec);
  if (ec) return fail(ec.message());
  InstallOutcome out;
  const fs::path plugin = ext_dir / std::string(host->ext_file);
  if (auto refused = refuse_link(plugin, true); !refused.empty()) return fail(refused);
  std::string current, error;
  switch (read_file(plugin, current, error)) {
    case Read::Missing: out.action = "installed"; break;
    case Read::Failed: out.action = "updated"; break;
    case Read::Ok:
      // Equal fingerprints mean the plugin file is not rewritten. An unreadable file cannot be
      // compared, so it is replaced and reported as updated.
      out.action = extension_fingerprint(current) == extension_fingerprint(*own) ? "unchanged" : "updated";
      break;
  }
  // The extension is the program's own file: an update replaces it whole,
  // and leaves nothing beside it that removal would have to know about.
  if (out.action != "unchanged") {
    // The plugin is written before the settings. If the settings then fail, the plugin stays, and
    // a repeated install can find it unchanged and go on to the settings.
    if (auto e = write_file_atomic(plugin, *own); !e.empty()) return fail(e);
  }
  const fs::path settings = ext_dir / std::string(host->ext_config_file);
  std::string text;
  json::Json object = json::Json::object();
  const Read r = read_file(settings, text, error);
  if (r == Read::Failed) return fail(error);
  if (r == Read::Ok) {
    auto parsed = json::parse_strict(text);
    if (parsed && parsed->is_object()) {
      object = *parsed;
    } else {
      logging::warn(kLog, "DAW 連携: 拡張の設定ファイルが JSON のオブジェクトでないため作り直します file={}", settings.string());
    }
  }
  // Replaces just this member, so the extension is pointed at the current launcher while other
  // settings survive.
  object["orvane_cli"] = in.status.launcher;
  // Every member the file held is kept, so replacing it loses nothing.
  const std::string body = indented(object);
  // Compares bytes, so an install with nothing new leaves the file alone. For a missing file text
  // is empty and body is not, so it gets written.
  if (body != text) {
    if (auto e = write_file_atomic(settings, body); !e.empty()) return fail(e);
  }
  out.config_dir = folder->string();
  // Works on a copy of the preferences, which the caller must save for the chosen folder to be
  // remembered. A value that is not an object is replaced by an empty one.
  out.prefs = in.status.prefs.is_object() ? in.status.prefs : json::Json::object();
  if (!out.prefs.contains("hosts") || !out.prefs["hosts"].is_object()) out.prefs["hosts"] = json::Json::object();
  json::Json entry = json::Json::object();
  entry["configDir"] = out.config_dir;
  // Replaces the whole entry of this host and leaves the entries of other hosts as they are.
  out.prefs["hosts"][std::string(host->id)] = entry;
  out.host_running = is_host_running(*host);
  logging::info(kLog, "DAW 連携: インストールしました host={} action={} host_running={}", host->id, out.action,
                out.host_running);
  return out;
}

// Deletes files set aside beside the given one: for reaper_orvane.so, names that begin with
// ".reaper_orvane.so.old-". Returns how many could not be deleted; a folder that cannot be opened
// gives 0.
size_t purge_evacuated_extension(const fs::path& file) {
  const fs::path folder = file.parent_path();
  const std::string prefix = "." + file.filename().string() + ".old-";
  if (folder.empty() || file.filename().empty()) return 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  size_t left = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0 || e->d_type == DT_DIR || e->d_type == DT_LNK) continue;
    const fs::path old = folder / name;
    if (::unlink(old.c_str()) == 0) {
      logging::info(kLog, "DAW 連携: 退かしておいた古い拡張を消しました file={}", old.string());
    } else {
      logging::warn(kLog, "DAW 連携: 退かしておいた古い拡張が残っています: 消せません file={} error={}", old.string(),
                    std::strerror(errno));
      ++left;
    }
  }
  ::closedir(dir);
  return left;
}

Result<UninstallOutcome, DawCommandError> uninstall_host_files(const DawHost& host, const json::Json& prefs,
                                                               const std::vector<std::string>& library_roots,
                                                               const std::optional<fs::path>& default_dir) {
  UninstallOutcome out;
  std::optional<fs::path> folder;
  // A configured folder is used without looking for the marker, so files can still be removed
  // after the host's own files are gone. With neither a configured nor a default folder nothing is
  // deleted and the call still succeeds.
  if (auto configured = configured_host_dir(prefs, host.id)) {
    folder = fs::path(*configured);
  } else {
    folder = default_dir;
  }
  if (folder) {
    const fs::path ext_dir = *folder / std::string(host.ext_folder);
    for (const auto& root : library_roots) {
      if (within(ext_dir, root)) {
        return unexpected(
            DawCommandError{DawErrorCode::Io, "インストール先がライブラリフォルダの中にあるため書き込みません: " + root});
      }
    }
    auto fail = [&](const std::string& why) {
      return unexpected(DawCommandError{DawErrorCode::Io, "消せません (" + ext_dir.string() + "): " + why});
    };
    // A linked extension folder leads elsewhere: nothing there is ours to delete.
    if (auto refused = refuse_link(ext_dir, false); !refused.empty()) return fail(refused);
    std::vector<std::string> names{std::string(host.ext_file), std::string(host.ext_config_file)};
    for (const auto& name : names) {
      const fs::path p = ext_dir / name;
      // Comes before the look at the file itself, so copies set aside are cleared even when the
      // main file is already gone.
      purge_evacuated_extension(p);
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) {
        // An absent file or parent folder is not an error, so uninstalling twice works.
        if (errno == ENOENT || errno == ENOTDIR) continue;
        return fail(std::strerror(errno));
      }
      if (S_ISDIR(st.st_mode)) {
        logging::warn(kLog, "DAW 連携: 同じ名前のフォルダがあるため消しません file={}", p.string());
        continue;
      }
      // Removes a link itself rather than what it points to. A failure ends the call, and files
      // deleted before it stay deleted.
      if (::unlink(p.c_str()) != 0) return fail(std::strerror(errno));
      out.removed.push_back(name);
    }
    // Hosts whose files sit in a folder of their own: that folder goes when
    // nothing else is left in it.
    const std::string first = std::string(host.ext_file).substr(0, std::string(host.ext_file).find('/'));
    // For "Orvane/__init__.py" first is "Orvane", a folder that may go. For "reaper_orvane.so"
    // there is no slash, first equals the whole name, and the shared extension folder is left in
    // place.
    if (first != host.ext_file) {
      const fs::path own = ext_dir / first;
      struct stat st {};
      if (::lstat(own.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
          logging::warn(kLog, "DAW 連携: Orvane のフォルダの場所がフォルダではないため触れません dir={}", own.string());
        } else if (::rmdir(own.c_str()) != 0) {
          // rmdir refuses a folder that still has content, so files that others put there are kept
          // and just a warning is logged.
          if (errno != ENOTEMPTY && errno != EEXIST) return fail(std::strerror(errno));
          logging::warn(kLog, "DAW 連携: Orvane のフォルダにほかのファイルがあるため、フォルダは残します dir={}",
                        own.string());
        }
      }
    }
  }
  out.host_running = is_host_running(host);
  logging::info(kLog, "DAW 連携: アンインストールしました host={} removed={} host_running={}", host.id,
                out.removed.size(), out.host_running);
  return out;
}

}  // namespace orvane::daw

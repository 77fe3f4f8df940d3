// Data folders of the standard, portable and test editions.
#include "platform/data_paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/environment_folder.h"
#include "base/unicode.h"
#include "platform/process.h"

namespace orvane::platform {
namespace {

// Picks the data folders from the environment and from where the executable lies. The data folder
// getters ask in a fixed order: test override, then portable root, then standard folder, and the
// first answer wins. The override is decided again from the environment on each call, while the
// portable root is worked out once and kept. Apart from the web view folder and a probe file that
// is removed again, nothing here touches the disk except to look.
const char* env(const char* name) { return std::getenv(name); }

// Resolves what exists and normalises the rest, so "tmp/x/../../etc" cannot pass
// for a folder inside the temporary folder.
fs::path canonical_or_normal(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(p, ec);
  if (!ec) return c;
  // Reached when the system cannot resolve the path, for example on a loop of links. This form
  // works on the text alone, so links in it stay unresolved.
  return fs::absolute(p, ec).lexically_normal();
}

// Compares whole path components, not characters: /tmp/e2e is inside /tmp, /tmpfile is not. A
// folder counts as inside itself. Both paths must already be normalised, as ".." is compared like
// any other name.
bool is_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<fs::path> portable_local(const fs::path& root) { return root / "local" / "linux"; }

}  // namespace

std::string display_path(const fs::path& path) {
  const std::string& s = path.native();
  if (orvane::is_valid_utf8(s)) return s;
  std::string out;
  for (unsigned char c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

OverrideDecision decide_override(const char* dir_value, const char* allow_value,
                                 const fs::path& temp_dir) {
  OverrideDecision d;
  if (!dir_value) return d;
  // Only the exact text "1" allows the override; "true" or "01" leaves it ignored.
  if (!allow_value || std::string_view(allow_value) != "1") {
    d.verdict = OverrideVerdict::NotAllowed;
    return d;
  }
  fs::path given(dir_value);
  fs::path canon = canonical_or_normal(given);
  fs::path temp = canonical_or_normal(temp_dir);
  // An allowed but empty value is never honoured; it ends as OutsideTemp.
  if (!given.empty() && is_inside(canon, temp)) {
    d.verdict = OverrideVerdict::Honoured;
    d.folder = given;
    return d;
  }
  d.verdict = OverrideVerdict::OutsideTemp;
  d.folder = canon;
  d.canonical_temp = temp;
  return d;
}

std::optional<fs::path> data_root_override() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // temp_directory_path fails when TMPDIR, say, names something that is not a folder.
  if (ec) temp = "/tmp";
  auto d = decide_override(env("ORVANE_E2E_DATA_DIR"), env("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE"),
                           temp);
  switch (d.verdict) {
    case OverrideVerdict::Unset:
      return std::nullopt;
    case OverrideVerdict::NotAllowed:
      std::fputs(
          "orvane: ORVANE_E2E_DATA_DIR is set but ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1 is not, so it is ignored "
          "(the real data folder is used)\n",
          stderr);
      return std::nullopt;
    case OverrideVerdict::Honoured: {
      std::string line = "orvane: the test data folder of ORVANE_E2E_DATA_DIR is in use: " + display_path(d.folder) + "\n";
      std::fputs(line.c_str(), stderr);
      return d.folder;
    }
    case OverrideVerdict::OutsideTemp:
      break;
  }
  // A test's data folder outside the temporary folder could be a user's real
  // one: refused as a bad argument, before anything is opened.
  std::string line = "orvane: ORVANE_E2E_DATA_DIR must name a folder inside the system's temporary folder (" +
                     display_path(d.canonical_temp) + "), not " + display_path(d.folder) + "\n";
  std::fputs(line.c_str(), stderr);
  // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
  // pushed out first.
  std::fflush(stderr);
  std::_Exit(2);
}

// For /opt/x/app/linux/orvane, `dir` is /opt/x/app/linux, `app` is /opt/x/app and the root is
// /opt/x. The executable's own name is not checked.
std::optional<fs::path> portable_root_for_executable(const fs::path& exe) {
  fs::path dir = exe.parent_path();
  fs::path app = dir.parent_path();
  if (!equals_ignore_ascii_case(dir.filename().native(), "linux") ||
      !equals_ignore_ascii_case(app.filename().native(), "app"))
    return std::nullopt;
  fs::path root = app.parent_path();
  std::error_code ec;
  // is_directory follows links: a link to a folder counts, a dangling one does not.
  if (fs::is_directory(root / "shared", ec)) return root;
  if (fs::is_directory(root / "local" / "linux", ec)) return root;
  return std::nullopt;
}

const std::optional<fs::path>& detect_portable_root() {
  // A function-local static: concurrent first callers wait for one computation, and folders made
  // or removed later do not change the answer.
  static const std::optional<fs::path> root = [] () -> std::optional<fs::path> {
    auto exe = executable_path();
    if (!exe) return std::nullopt;
    std::error_code ec;
    // Links are resolved first, so a program started through a link elsewhere is still judged by
    // its real place. If that fails, the path is used as reported.
    fs::path canon = fs::canonical(*exe, ec);
    return portable_root_for_executable(ec ? *exe : canon);
  }();
  return root;
}

std::optional<fs::path> standard_data_folder() {
  for (const char* var : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
    if (const char* v = folder_variable(var)) return fs::path(v) / kAppIdentifier;
  }
  // Unlike the two variables above, HOME only has to be non-empty.
  if (const char* home = env("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / kAppIdentifier;
  return std::nullopt;
}

std::string data_root_chosen_by() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // Asks decide_override directly because data_root_override would print its notice and could end
  // the process. The order of the checks must stay that of data_root, or the hint would name the
  // wrong source.
  if (decide_override(env("ORVANE_E2E_DATA_DIR"), env("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE"), temp).verdict ==
      OverrideVerdict::Honoured)
    return "chosen by ORVANE_E2E_DATA_DIR";
  if (detect_portable_root()) return "the portable edition's, beside the program";
  for (const char* var : {"LOCALAPPDATA", "XDG_DATA_HOME"})
    if (folder_variable(var)) return std::string("chosen by ") + var;
  return "chosen by HOME, as neither LOCALAPPDATA nor XDG_DATA_HOME is set to a full path";
}

std::optional<fs::path> data_root() {
  if (auto o = data_root_override()) return o;
  if (const auto& root = detect_portable_root()) return portable_local(*root);
  return standard_data_folder();
}

std::optional<fs::path> shared_data_root() {
  if (auto o = data_root_override()) return o;
  if (const auto& root = detect_portable_root()) return *root / "shared";
  return standard_data_folder();
}

Result<fs::path, std::string> data_root_in_effect() {
  if (auto root = data_root()) return *root;
  // Reached when there is no override, no portable root and no usable variable, HOME included.
  return unexpected(std::string("the local data folder cannot be determined"));
}

std::optional<fs::path> webview_data_dir() {
  if (const auto& root = detect_portable_root()) return *root / "local" / "linux" / "webview";
  return std::nullopt;
}

std::optional<fs::path> data_root_paths() {
  if (data_root_override()) return std::nullopt;
  if (!detect_portable_root()) return std::nullopt;
  auto folder = standard_data_folder();
  if (!folder) return std::nullopt;
  std::error_code ec;
  // Either the layout file or the db_v5 folder is enough; a standard folder holding neither gives
  // none.
  if (fs::is_regular_file(*folder / "config.json", ec)) return folder;
  if (fs::is_directory(*folder / "db_v5", ec)) return folder;
  return std::nullopt;
}

namespace {
// Filled only once the folder is known to exist, so it stays empty before the announcement, after
// a failed first one and in the standard edition.
std::optional<fs::path> g_announced_webview_dir;
}

Result<void, fs::path> announce_webview_data_dir() {
  auto dir = webview_data_dir();
  if (!dir) return {};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec || !fs::is_directory(*dir, ec)) {
    std::string line = "[portable] WebView データ置き場を作成できません: " + display_path(*dir) + "\n";
    std::fputs(line.c_str(), stderr);
    return unexpected(*dir);
  }
  g_announced_webview_dir = *dir;
  return {};
}

const std::optional<fs::path>& webview_data_dir_announced() { return g_announced_webview_dir; }

Result<void, std::string> check_folder_writable(const fs::path& folder) {
  // mkstemp overwrites the six X's in this buffer with a name not yet taken, so no existing file
  // is touched, simultaneous checks do not collide, and the removal below uses the real name.
  std::string name = (folder / ".write-check-XXXXXX").string();
  int fd = ::mkstemp(name.data());
  if (fd < 0) return unexpected(std::string(std::strerror(errno)));
  ::close(fd);
  ::unlink(name.c_str());
  return {};
}

}  // namespace orvane::platform

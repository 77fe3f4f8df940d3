/*
 * Reports, for each available DAW host, whether its extension is installed and current, and picks
 * the host that sends go to. For each host the folder is taken from the preferences or the
 * default, the installed extension is compared by fingerprint with the app's own copy, and its
 * config file is checked for naming this launcher. The results are collected into one JSON object
 * along with the chosen target. Files are only read here, and problems show up as a state or a log
 * line, not as an error to the caller.
 */
#include "daw/status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/logging.h"
#include "text_rules.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;

enum class ReadOutcome { Read, NotFound, Failed };

// Separates "not there" from "there but unreadable", which callers report differently. An empty
// file is a successful read with empty text.
ReadOutcome read_whole(const fs::path& path, std::string& out, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadOutcome::NotFound;
    error = std::strerror(errno);
    return ReadOutcome::Failed;
  }
  // Checked before opening, because opening a pipe could block and a directory has no content to
  // read.
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return ReadOutcome::Failed;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return ReadOutcome::Failed;
  }
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return ReadOutcome::Read;
}

// Canonical when the path resolves, else as written; then component-wise.
std::vector<std::string> comparable(const fs::path& p) {
  std::error_code ec;
  fs::path resolved = fs::canonical(p, ec);
  if (ec) resolved = p;
  std::vector<std::string> parts;
  for (const auto& part : resolved) {
    const std::string s = part.string();
    // A trailing slash yields an empty component and "." adds nothing, so "/a/b/" and "/a/./b"
    // compare equal even when the path does not exist.
    if (s.empty() || s == ".") continue;
    parts.push_back(s);
  }
  return parts;
}

// Starts from "upToDate" and lowers the state at the first check that fails; the config file is
// read only if the extension itself passed.
json::Json host_link_status(const DawHost& host, const StatusInputs& in) {
  json::Json out = json::Json::object();
  out["id"] = std::string(host.id);
  out["name"] = std::string(host.display_name);
  out["guideKey"] = std::string(host.guide_key);
  const auto default_dir = default_config_dir(host, in);
  const auto own = own_extension_copy(host, in);
  std::optional<fs::path> folder;
  if (auto configured = configured_host_dir(in.prefs, host.id)) folder = fs::path(*configured);
  // The configured folder wins, and the default only fills in. With neither there is nowhere to
  // look, and the host counts as not installed.
  if (!folder) folder = default_dir;
  if (!folder) {
    out["state"] = "notInstalled";
    out["configDir"] = "";
    out["isDefaultDir"] = true;
    out["bundled"] = own.has_value();
    return out;
  }
  const fs::path ext_dir = *folder / std::string(host.ext_folder);
  std::string state = "upToDate";
  std::string installed, error;
  switch (read_whole(ext_dir / std::string(host.ext_file), installed, error)) {
    case ReadOutcome::NotFound: state = "notInstalled"; break;
    // A file that exists but can't be read is reported as outdated, not as missing.
    case ReadOutcome::Failed:
      logging::warn("orvane::daw", "DAW 連携: 入っている拡張を読めません dir={} error={}", ext_dir.string(), error);
      state = "outdated";
      break;
    case ReadOutcome::Read:
      // Without an own copy there is nothing to compare with, so the installed file passes this
      // step.
      if (own && extension_fingerprint(*own) != extension_fingerprint(installed)) state = "outdated";
      break;
  }
  if (state == "upToDate") {
    std::string config_text;
    std::optional<std::string> named;
    if (read_whole(ext_dir / std::string(host.ext_config_file), config_text, error) == ReadOutcome::Read) {
      auto parsed = json::parse_strict(config_text);
      if (parsed && parsed->is_object() && parsed->contains("orvane_cli") && (*parsed)["orvane_cli"].is_string()) {
        named = (*parsed)["orvane_cli"].get<std::string>();
      }
    }
    // A missing, unreadable or malformed config, or one without a text entry for the launcher,
    // leaves the name unset and counts as outdated. Comparing components lets different spellings
    // of one path match.
    if (!named || comparable(*named) != comparable(in.launcher)) state = "outdated";
  }
  out["state"] = state;
  out["configDir"] = folder->string();
  out["isDefaultDir"] = default_dir.has_value() && comparable(*folder) == comparable(*default_dir);
  out["bundled"] = own.has_value();
  return out;
}

}  // namespace

// The prefix names the hash, so fingerprints made by different algorithms would not compare equal.
std::string extension_fingerprint(std::string_view bytes) { return "fnv1a64:" + fnv1a64_hex(bytes); }

// A profile takes the place of the host's own default, giving each host id its own subfolder
// there.
std::optional<fs::path> default_config_dir(const DawHost& host, const StatusInputs& in) {
  if (in.profile) return *in.profile / "daw-hosts" / std::string(host.id);
  return host.default_config_dir ? host.default_config_dir() : std::nullopt;
}

// Checks the type at each level, so damaged preferences read as "not configured". A folder of
// blanks does too; otherwise the trimmed text is returned.
std::optional<std::string> configured_host_dir(const json::Json& prefs, std::string_view host_id) {
  if (!prefs.is_object()) return std::nullopt;
  auto hosts = prefs.find("hosts");
  if (hosts == prefs.end() || !hosts->is_object()) return std::nullopt;
  auto entry = hosts->find(std::string(host_id));
  if (entry == hosts->end() || !entry->is_object()) return std::nullopt;
  auto dir = entry->find("configDir");
  if (dir == entry->end() || !dir->is_string()) return std::nullopt;
  std::string t = trim_white_space(dir->get<std::string>());
  if (t.empty()) return std::nullopt;
  return t;
}

// A host that can render its extension does so, and no file is searched. Otherwise candidates are
// tried in order: the profile, next to the running executable, then the built copy.
std::optional<std::string> own_extension_copy(const DawHost& host, const StatusInputs& in) {
  if (host.render_ext) return host.render_ext();
  if (host.id != "reaper") return std::nullopt;
  std::vector<fs::path> candidates;
  if (in.profile) candidates.push_back(*in.profile / "daw-bundle" / "reaper_orvane.so");
  std::error_code ec;
  const auto self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path() / "daw" / "reaper_orvane.so");
  if (in.built_extension) candidates.push_back(*in.built_extension);
  for (const auto& c : candidates) {
    struct stat st {};
    // Missing candidates are skipped, but the first regular file found decides: if it can't be
    // read, the search ends without a copy instead of going on to the next.
    if (::stat(c.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string bytes, error;
    if (read_whole(c, bytes, error) == ReadOutcome::Read) return bytes;
    logging::warn("orvane::daw", "DAW 連携: 同梱の拡張を読めません file={} error={}", c.string(), error);
    return std::nullopt;
  }
  return std::nullopt;
}

json::Json collect_daw_status(const StatusInputs& in) {
  json::Json hosts = json::Json::array();
  for (const auto& host : daw_hosts()) {
    if (host.available) hosts.push_back(host_link_status(host, in));
  }
  std::optional<std::string> stored;
  if (in.prefs.is_object() && in.prefs.contains("sendTarget") && in.prefs["sendTarget"].is_string()) {
    stored = in.prefs["sendTarget"].get<std::string>();
  }
  json::Json target = nullptr;
  // A stored "none" leaves the target null on purpose; an absent choice does not.
  if (!stored || *stored != "none") {
    for (const auto& h : hosts) {
      if (h["state"] == "notInstalled") continue;
      if (stored && h["id"] == *stored) {
        target = h["id"];
        break;
      }
      // Holds the first installed host as a fallback while the search for the stored one goes on.
      // With A and B installed and B stored, the target is first A, then B. If B is not installed
      // it stays A. Outdated hosts qualify as well.
      if (target.is_null()) target = h["id"];
    }
  }
  // True only if each listed host has an own copy, and also true when no host is listed.
  bool bundled = true;
  for (const auto& h : hosts) bundled = bundled && h["bundled"].get<bool>();
  json::Json out = json::Json::object();
  out["hosts"] = hosts;
  out["sendTarget"] = target;
  out["bundled"] = bundled;
  return out;
}

}  // namespace orvane::daw

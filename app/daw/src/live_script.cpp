/*
 * Turns the script template embedded in the program into its final text and works out where
 * Ableton Live keeps the user library. The two jobs are independent and share no state. The
 * library search goes from the newest Live settings folder to older ones and takes the first
 * usable entry. When none names a folder, it answers with a default place under HOME.
 */
#include "daw/live_script.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/logging.h"
#include "base/unicode.h"
#include "daw/ext_client.h"
#include "text_rules.h"

// The script's template is linked into the program as read-only data.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global orvane_live_script_begin\n"
    "orvane_live_script_begin:\n"
    ".incbin \"" ORVANE_LIVE_SCRIPT_TEMPLATE "\"\n"
    ".global orvane_live_script_end\n"
    "orvane_live_script_end:\n"
    ".byte 0\n"
    ".previous\n");
// The length of the template is the distance between the two labels. The zero byte after the end
// label is not part of it.
extern "C" const char orvane_live_script_begin[];
extern "C" const char orvane_live_script_end[];

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kPlaceholder = "@ORVANE_VERSION@";

// Unset, empty and relative values are treated alike, as no value.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// The value of attribute `name` in `section`: what follows `<name Value="`
// up to the next double quote.
std::optional<std::string> attribute_value(std::string_view section, std::string_view name) {
  // This is a text search, not an XML parse, so the spelling and the single space must match
  // exactly, and the first match counts.
  const std::string opening = "<" + std::string(name) + " Value=\"";
  const size_t at = section.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t from = at + opening.size();
  const size_t to = section.find('"', from);
  if (to == std::string_view::npos) return std::nullopt;
  return std::string(section.substr(from, to - from));
}

// The user library a Library.cfg names, when it names an absolute one.
std::optional<fs::path> user_library_in(std::string_view text) {
  const size_t begin = text.find("<UserLibrary>");
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t end = text.find("</UserLibrary>", begin);
  // Both lookups stay inside this section, so a ProjectPath elsewhere in the file is not taken.
  // Without a closing tag the section runs to the end of the text.
  const std::string_view section = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  const auto path = attribute_value(section, "ProjectPath");
  const auto name = attribute_value(section, "ProjectName");
  // Trimming serves only the blank test; the values are joined as written, so /home/u/Music and
  // Lib give /home/u/Music/Lib.
  if (!path || !name || trim_white_space(*path).empty() || trim_white_space(*name).empty()) return std::nullopt;
  const fs::path joined = fs::path(*path) / *name;
  if (!joined.is_absolute()) return std::nullopt;
  return joined;
}

bool is_file_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string render_live_script() {
  std::string text(orvane_live_script_begin, static_cast<size_t>(orvane_live_script_end - orvane_live_script_begin));
  for (size_t at = text.find(kPlaceholder); at != std::string::npos; at = text.find(kPlaceholder, at)) {
    text.replace(at, kPlaceholder.size(), kProgramExtVersion);
    // The search resumes behind the inserted version, so it does not scan its own replacement.
    at += kProgramExtVersion.size();
  }
  return text;
}

std::optional<fs::path> find_live_user_library() {
  std::optional<fs::path> prefs = absolute_env("XDG_CONFIG_HOME");
  if (!prefs) {
    if (auto home = absolute_env("HOME")) prefs = *home / ".config";
  }
  if (prefs) {
    struct Candidate {
      fs::path folder;
      std::string version;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    // A missing Ableton folder sets ec and leaves the list empty; an error partway keeps the
    // candidates found so far.
    for (fs::directory_iterator it(*prefs / "Ableton", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The prefix has five characters with its space, so a folder "Live 11.3.4" gives the version
      // 11.3.4.
      if (name.rfind("Live ", 0) == 0) candidates.push_back({it->path(), name.substr(5)});
    }
    // Newest first; equal versions keep their listing order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return version_older_than(b.version, a.version); });
    for (const auto& c : candidates) {
      fs::path cfg = c.folder / "Library.cfg";
      if (!is_file_following_links(cfg)) cfg = c.folder / "Preferences" / "Library.cfg";
      if (!is_file_following_links(cfg)) continue;
      std::ifstream in(cfg, std::ios::binary);
      std::stringstream text;
      if (in) text << in.rdbuf();
      const char* error = !in || in.bad() ? std::strerror(errno) : !is_valid_utf8(text.str()) ? "not UTF-8" : nullptr;
      if (error != nullptr) {
        logging::record(logging::Level::Warn, "orvane::daw", "DAW 連携: Live の Library.cfg を読めません",
                        {{"file", cfg.string()}, {"error", error}});
        continue;
      }
      // A file without a usable entry lets the loop go on to the next older version.
      if (auto found = user_library_in(text.str())) return found;
    }
  }
  // This default is returned without a check that the folder exists. With no usable HOME there is
  // no answer.
  if (auto home = absolute_env("HOME")) return *home / "Music" / "Ableton" / "User Library";
  return std::nullopt;
}

}  // namespace orvane::daw

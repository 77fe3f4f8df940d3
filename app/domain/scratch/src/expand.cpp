// Folder expansion of a scratch add.
#include "domain_scratch/expand.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/logging.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {
namespace {

// Replaces each folder among the add requests with the audio files found beneath it and limits the
// result to kMaxFilesPerAdd. Files named directly pass through with all their settings and are not
// filtered by extension or hidden name; those tests apply only inside walk. Trouble while listing
// a folder is logged and added to the failed count instead of ending the expansion.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool audio_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  // Lowers ASCII letters only, independent of the locale, so ".WAV" becomes "wav".
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static const char* kKinds[] = {"wav", "aif", "aiff", "mp3", "ogg", "m4a", "aac", "flac"};
  return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return ext == k; });
}

bool hidden(const fs::path& p) {
  const std::string name = p.filename().string();
  return !name.empty() && name[0] == '.';
}

void warn_walk(const fs::path& dir, const fs::path& path, const std::error_code& ec, std::uint32_t& failed) {
  logging::record(logging::Level::Warn, kLog, "スクラッチ取り込みのフォルダ列挙に失敗 (その分だけ失敗に数えて続行)",
                  {{"dir", dir.string()}, {"path", path.string()}, {"error", ec.message()}});
  add_saturating(failed);
}

void walk(const fs::path& top, std::vector<std::string>& found, std::uint32_t& failed) {
  // A hidden folder given directly yields no files and is not counted as a failure.
  if (hidden(top)) return;
  std::error_code ec;
  fs::recursive_directory_iterator it(top, fs::directory_options::none, ec);
  if (ec) {
    warn_walk(top, top, ec, failed);
    return;
  }
  for (const fs::recursive_directory_iterator end; it != end;) {
    const fs::path path = it->path();
    std::error_code type_ec;
    // Does not follow links, so the test below can leave out symlinks and a link cannot bring in
    // files from outside the folder.
    const auto status = it->symlink_status(type_ec);
    if (hidden(path)) {
      // Must be called before increment, which would otherwise descend and collect visible files
      // inside the hidden folder.
      if (!type_ec && fs::is_directory(status)) it.disable_recursion_pending();
    } else if (type_ec) {
      warn_walk(top, path, type_ec, failed);
    } else if (!fs::is_directory(status) && !fs::is_symlink(status) && audio_extension(path)) {
      found.push_back(path.string());
    }
    it.increment(ec);
    if (ec) {
      warn_walk(top, path, ec, failed);
      ec.clear();
    }
  }
}

}  // namespace

Expansion expand_scratch_requests(std::vector<ScratchAddRequest> requests) {
  Expansion out;
  const bool any_folder = std::any_of(requests.begin(), requests.end(), [](const auto& r) { return is_folder(r.path); });
  if (!any_folder) {
    if (requests.size() > kMaxFilesPerAdd) {
      requests.resize(kMaxFilesPerAdd);
      out.capped = true;
    }
    out.requests = std::move(requests);
    return out;
  }
  for (auto& r : requests) {
    if (!is_folder(r.path)) {
      if (out.requests.size() < kMaxFilesPerAdd) out.requests.push_back(std::move(r));
      else out.capped = true;
      continue;
    }
    // Once the list is full a folder is not even walked, so capped is set without knowing whether
    // it held any audio.
    if (out.requests.size() >= kMaxFilesPerAdd) {
      out.capped = true;
      continue;
    }
    std::vector<std::string> found;
    walk(r.path, found, out.failed);
    // Sorted before the cut, so what is kept does not depend on directory order: with room for 2,
    // c, a, b gives a and b.
    std::sort(found.begin(), found.end());
    const std::size_t room = kMaxFilesPerAdd - out.requests.size();
    if (found.size() > room) {
      found.resize(room);
      out.capped = true;
    }
    for (auto& f : found) {
      // Only the path and source_app carry over. A range, name or delete request on the folder
      // does not reach the files found in it.
      ScratchAddRequest file;
      file.path = std::move(f);
      file.source_app = r.source_app;
      out.requests.push_back(std::move(file));
    }
  }
  return out;
}

}  // namespace orvane::domain::scratch

/*
 * Looks for the folder on disk that best fits a library's recorded relative paths. The caller
 * prepares options, optionally adding the roots of registered libraries, and condenses the file
 * samples into a small probe. The search then walks folders breadth first, applies a cheap test to
 * each candidate, and scores those that pass by how many probe paths exist below them. Registered
 * roots steer the walk: taken ones are skipped, and those of older copies serve as a fallback.
 */
#include "domain_transfer/root_search.h"

#include <sys/stat.h>

#include <deque>
#include <set>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "domain_library/path_containment.h"
#include "domain_library/storage_roots.h"
#include "domain_transfer/library_replacement.h"

namespace orvane::domain::transfer {
namespace fs = std::filesystem;

Result<MatchPrecision, LibraryIoError> parse_match_precision(std::string_view text) {
  if (text == "exists") return MatchPrecision::Exists;
  if (text == "size") return MatchPrecision::Size;
  if (text == "header") return MatchPrecision::Header;
  return unexpected(LibraryIoError::message("unknown match precision: " + std::string(text)));
}

// Without a portable root the default limits of RootSearchOptions stay in force. With one, depth
// is unlimited, so the cap on folders bounds the walk, and links are not followed, which keeps
// link cycles out of it.
RootSearchOptions root_search_options(const fs::path& search_root, const std::optional<fs::path>& portable_root) {
  RootSearchOptions o;
  if (!portable_root) {
    o.start = search_root;
    return o;
  }
  o.start = library::portable_search_start(*portable_root, library::read_mount_points());
  o.depth_limited = false;
  o.max_dirs = 200'000;
  o.follow_links = false;
  return o;
}

// Sorts the registered roots into two lists: libraries that list_older_copies names go to
// older_copy_roots, the others to taken_roots. Existing entries in options are kept. A library
// without a root path is skipped, having no folder to compare.
Result<RootSearchOptions, infra::database::DbError> with_registered_roots(RootSearchOptions options,
                                                                        infra::database::Db& db,
                                                                        const std::optional<std::string>& fingerprint,
                                                                        const std::string& original_uuid) {
  ORVANE_TRY_ASSIGN(const auto libraries, infra::database::load_library_roots(db));
  ORVANE_TRY_ASSIGN(const auto older, list_older_copies(db, fingerprint, original_uuid));
  std::set<std::uint32_t> replaced;
  for (const OlderCopy& copy : older) replaced.insert(copy.library_id);
  for (const auto& library : libraries) {
    if (!library.root_path || library.root_path->empty()) continue;
    (replaced.count(library.id) ? options.older_copy_roots : options.taken_roots).emplace_back(*library.root_path);
  }
  return options;
}

// Turns the samples into paths to test. "a/b/c.wav" gives the file itself and the folders "a" and
// "a/b"; the set removes folders shared by several files. A file directly in the root adds no
// folder.
RootProbe build_root_probe(const std::vector<FileSample>& samples, const std::optional<std::string>& root_name) {
  std::set<std::string> dirs;
  std::vector<std::string> files;
  for (const auto& s : samples) {
    files.push_back(s.relative_path);
    auto slash = s.relative_path.rfind('/');
    if (slash == std::string::npos) continue;
    std::string chain;
    std::string_view parent(s.relative_path.data(), slash);
    std::size_t start = 0;
    // For the parent "a/b", start goes 0, 2, 4 and the pieces are "a" and "b"; 4 is past the size
    // and ends the loop. Empty pieces from doubled slashes are dropped.
    while (start <= parent.size()) {
      std::size_t end = parent.find('/', start);
      if (end == std::string_view::npos) end = parent.size();
      auto piece = parent.substr(start, end - start);
      if (!piece.empty()) {
        chain += chain.empty() ? std::string(piece) : "/" + std::string(piece);
        dirs.insert(chain);
      }
      start = end + 1;
    }
  }
  RootProbe probe;
  probe.dir_paths = pick_evenly(std::vector<std::string>(dirs.begin(), dirs.end()), 20);
  probe.file_paths = pick_evenly(files, 20);
  probe.anchors = pick_evenly(probe.dir_paths, 3);
  // Too few folders are made up for with files: one folder leaves room for two file anchors, so a
  // library without subfolders can still be recognised.
  if (probe.anchors.size() < 3) {
    for (auto& f : pick_evenly(probe.file_paths, 3 - probe.anchors.size())) probe.anchors.push_back(f);
  }
  // The search converts folder names the same way, so names differing only in case or in composed
  // and decomposed accents compare equal.
  if (root_name) probe.root_name = to_lower(to_nfc(*root_name));
  return probe;
}

namespace {

enum class Kind { Missing, Folder, Other };

// A link met on the way never counts as a hit: it could point anywhere.
Kind kind_at(const fs::path& folder, const std::string& relative) {
  fs::path p = infra::database::locate_library_file(folder, relative);
  struct stat st {};
  // lstat reports a link itself where stat would report its target. Any failure, not only absence,
  // counts as Missing.
  if (::lstat(p.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISLNK(st.st_mode)) return Kind::Missing;
  return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// Follows links, unlike kind_at. It only decides whether a folder is worth scoring, so a hit here
// adds nothing to the score.
bool exists_followed(const fs::path& folder, const std::string& relative) {
  struct stat st {};
  return ::stat(infra::database::locate_library_file(folder, relative).c_str(), &st) == 0;
}

namespace lib = domain::library;

// How a folder stands to the registered libraries: apart from them all, in
// (or at) the root of one or holding one; an older copy's counts apart from
// the others.
enum class Standing { Free, Inside, Holds, OlderCopy };

// Splits the registered roots into components once, so that each visited folder needs only its own
// conversion.
class RegisteredRoots {
 public:
  explicit RegisteredRoots(const RootSearchOptions& options) {
    for (const auto& root : options.taken_roots) taken_.push_back(components(root));
    for (const auto& root : options.older_copy_roots) older_.push_back(components(root));
  }
  Standing of(const fs::path& folder) const {
    if (taken_.empty() && older_.empty()) return Standing::Free;
    const auto at = components(folder);
    bool holds = false;
    // Taken roots come first, so a folder inside both kinds is Inside. Containing a root is only
    // noted, since a later root may still enclose the folder, and that outranks Holds.
    for (const auto& root : taken_) {
      const auto overlap = lib::compare_folders(at, root);
      if (overlap == lib::Overlap::Same || overlap == lib::Overlap::Inside) return Standing::Inside;
      holds = holds || overlap == lib::Overlap::Contains;
    }
    for (const auto& root : older_) {
      const auto overlap = lib::compare_folders(at, root);
      if (overlap == lib::Overlap::Same || overlap == lib::Overlap::Inside) return Standing::OlderCopy;
      holds = holds || overlap == lib::Overlap::Contains;
    }
    return holds ? Standing::Holds : Standing::Free;
  }

 private:
  static std::vector<std::string> components(const fs::path& p) {
    return lib::path_components(lib::canonical_or_normal(p).string());
  }
  std::vector<std::vector<std::string>> taken_, older_;
};

}  // namespace

// Returns the first folder outside the registered libraries that fits whole. Failing that, it
// returns the best fallback found, or an empty value when nothing scored.
Result<std::optional<fs::path>, LibraryIoError> search_candidate_roots(const RootSearchOptions& options,
                                                                      const RootProbe& probe,
                                                                      const SearchProgress& progress,
                                                                      const std::function<bool()>& cancel) {
  if (probe.file_paths.empty()) return std::optional<fs::path>();
  const RegisteredRoots registered(options);
  std::deque<std::pair<fs::path, std::uint32_t>> queue{{options.start, 0}};
  std::uint64_t count = 0, stop_mark = 0, best_score = 0;
  bool hit = false;
  std::optional<fs::path> best;
  // An older copy's root that fits, taken when no other folder does.
  std::optional<fs::path> older_whole, older_best;
  std::uint64_t older_score = 0;
  while (!queue.empty()) {
    auto [folder, depth] = std::move(queue.front());
    queue.pop_front();
    ++count;
    if (count % 200 == 0) {
      if (cancel && cancel()) return unexpected(LibraryIoError::cancelled());
      if (progress) progress(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu)));
    }
    // Reaching the cap is not an error: the loop ends and the best folder so far is still
    // returned.
    if (count > options.max_dirs) {
      logging::warn("orvane::domain::library_io::import",
                    "候補ルート探索がディレクトリ数上限 ({}) に達したため打ち切りました", options.max_dirs);
      break;
    }
    if (hit && count > stop_mark) break;
    const Standing standing = registered.of(folder);
    if (standing == Standing::Inside) continue;  // neither it nor a folder below it
    bool name_match = false;
    if (probe.root_name && !folder.filename().empty()) {
      name_match = to_lower(to_nfc(infra::database::path_to_display_string(folder.filename()))) == *probe.root_name;
    }
    // A matching name skips the anchor test; otherwise one existing anchor is enough to go on to
    // scoring.
    bool evaluate = name_match;
    for (std::size_t i = 0; !evaluate && i < probe.anchors.size(); ++i) {
      evaluate = exists_followed(folder, probe.anchors[i]);
    }
    // A folder that holds a registered root is not a candidate itself, but its subfolders are
    // still queued below.
    if (evaluate && standing != Standing::Holds) {
      std::uint64_t dir_hits = 0, file_hits = 0;
      for (const auto& d : probe.dir_paths) dir_hits += kind_at(folder, d) == Kind::Folder;
      for (const auto& f : probe.file_paths) file_hits += kind_at(folder, f) == Kind::Other;
      // All probed folders must exist, and normally all files. A matching name relaxes the files
      // to at least one, so 5 of 5 folders with 3 of 20 files passes. That needs some probed
      // folder, or a single file would be enough.
      const bool whole = dir_hits == probe.dir_paths.size() &&
                         (file_hits == probe.file_paths.size() || (name_match && file_hits > 0 && !probe.dir_paths.empty()));
      std::uint64_t score = dir_hits + file_hits;
      if (standing == Standing::OlderCopy) {
        if (whole && !older_whole) older_whole = folder;
        if (score > 0 && (!older_best || score > older_score)) {
          older_best = folder;
          older_score = score;
        }
      } else if (whole) {
        return std::optional<fs::path>(folder);
      }
      if (score > 0) {
        // Ties keep the earlier folder, which in this breadth-first order is never deeper.
        if (standing != Standing::OlderCopy && (!best || score > best_score)) {
          best = folder;
          best_score = score;
        }
        if (!hit) {
          hit = true;
          // Set once, by the first hit of either kind. A hit at folder 40 with extra_after_hit 100
          // gives 140, so folder 141 ends the search; later hits do not extend it.
          stop_mark = count + options.extra_after_hit < count ? UINT64_MAX : count + options.extra_after_hit;
        }
      }
    }
    // Checked after scoring, so a folder at max_depth is still judged but not listed.
    if (options.depth_limited && depth >= options.max_depth) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code kind_ec;
      bool is_link = it->is_symlink(kind_ec);
      // is_directory follows links, so a link to a folder must be ruled out separately when links
      // are not followed.
      bool is_dir = options.follow_links ? it->is_directory(kind_ec) : (!is_link && it->is_directory(kind_ec));
      if (kind_ec || !is_dir) continue;
      queue.emplace_back(it->path(), depth + 1);
    }
  }
  // A whole older copy outranks a partial match elsewhere, and a partial older copy comes last.
  if (older_whole) return older_whole;
  return best ? best : older_best;
}

}  // namespace orvane::domain::transfer

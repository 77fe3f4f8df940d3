// Where a catalogued file is on disk. The catalogue keeps paths in NFC; a
// library copied from another system may hold its names decomposed (NFD) or
// partly decomposed, letter by letter. Names are compared byte for byte after
// NFC: a Linux folder is case-sensitive, so nothing is case-folded.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/unicode.h"
#include "database/paths.h"
#include "text.h"

namespace orvane::infra::database {
namespace {

namespace fs = std::filesystem;

// A listing is reused only while its folder is unchanged, and only when it was
// taken a while after the folder last changed: a change within the same tick
// of the file system's clock would otherwise leave the stamp as it was. A
// stamp with a fraction of a second comes from a clock of a few milliseconds;
// one in whole seconds may come from a clock of two (FAT).
constexpr std::int64_t kQuietFineNs = 50'000'000;
constexpr std::int64_t kQuietCoarseNs = 2'000'000'000;
constexpr std::size_t kMaxFolders = 512;
constexpr std::size_t kMaxNames = 262'144;

std::int64_t ns_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stamp_of(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

bool present(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The names of one folder that are not in NFC, by their NFC form, each list in
// the order the file system returns them. NFC and ASCII names are left out:
// they are found by their own spelling.
struct Listing {
  Stamp stamp;
  std::int64_t listed_ns = 0;
  std::unordered_map<std::string, std::vector<std::string>> by_nfc;
  std::size_t names = 0;
};

std::shared_ptr<const Listing> read_listing(const fs::path& dir, const Stamp& stamp) {
  auto out = std::make_shared<Listing>();
  out->stamp = stamp;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  out->listed_ns = ns_of(now);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || is_ascii(name) || !is_valid_utf8(name) || is_nfc(name)) continue;
    out->by_nfc[to_nfc(name)].emplace_back(name);
    ++out->names;
  }
  ::closedir(d);
  return out;
}

// Folder listings shared by every caller, so a scan or a page of rows lists a
// folder once, not once per file. Bounded; the oldest listing goes first.
class ListingCache {
 public:
  std::shared_ptr<const Listing> names_of(const fs::path& dir) {
    auto stamp = stamp_of(dir);
    if (!stamp) return nullptr;
    const std::string key = dir.native();
    {
      std::lock_guard lock(mutex_);
      if (auto it = listings_.find(key); it != listings_.end() && trusted(*it->second, *stamp)) {
        return it->second;
      }
    }
    auto fresh = read_listing(dir, *stamp);  // outside the lock: a folder may be large
    std::lock_guard lock(mutex_);
    if (auto it = listings_.find(key); it != listings_.end()) {
      names_ -= it->second->names;
      it->second = fresh;
    } else {
      listings_.emplace(key, fresh);
      order_.push_back(key);
    }
    names_ += fresh->names;
    while (!order_.empty() && (listings_.size() > kMaxFolders || names_ > kMaxNames)) {
      if (auto it = listings_.find(order_.front()); it != listings_.end()) {
        names_ -= it->second->names;
        listings_.erase(it);
      }
      order_.pop_front();
    }
    return fresh;
  }

 private:
  static bool trusted(const Listing& listing, const Stamp& now) {
    const std::int64_t changed = std::max(now.mtime_ns, now.ctime_ns);
    const bool fine = now.mtime_ns % 1'000'000'000 != 0 || now.ctime_ns % 1'000'000'000 != 0;
    return listing.stamp == now && listing.listed_ns - changed >= (fine ? kQuietFineNs : kQuietCoarseNs);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Listing>> listings_;
  std::deque<std::string> order_;
  std::size_t names_ = 0;
};

ListingCache& listing_cache() {
  // Never destroyed: scans and the analysis may still run while the program exits.
  static ListingCache* const cache = new ListingCache();
  return *cache;
}

std::vector<std::string> segments_of(std::string_view relative_path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= relative_path.size()) {
    std::size_t end = relative_path.find('/', start);
    if (end == std::string_view::npos) end = relative_path.size();
    if (end > start) out.push_back(to_nfc(relative_path.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// The first existing path below `dir` whose names match `rest` after NFC.
// Each name is tried as stored, then decomposed, then as every other name of
// the folder with that NFC form in the folder's own order, going back a step
// when a branch leads nowhere.
std::optional<fs::path> descend(const fs::path& dir, std::span<const std::string> rest) {
  if (rest.empty()) return dir;
  const std::string& name = rest.front();
  const auto tail = rest.subspan(1);
  auto attempt = [&](const std::string& spelling) -> std::optional<fs::path> {
    fs::path next = dir / spelling;
    if (tail.empty()) return present(next) ? std::optional<fs::path>(std::move(next)) : std::nullopt;
    return descend(next, tail);
  };
  if (auto found = attempt(name)) return found;
  if (is_ascii(name)) return std::nullopt;
  const std::string decomposed = to_nfd(name);
  if (decomposed == name) return std::nullopt;  // no other spelling
  if (auto found = attempt(decomposed)) return found;
  auto listing = listing_cache().names_of(dir);
  if (!listing) return std::nullopt;
  auto it = listing->by_nfc.find(name);
  if (it == listing->by_nfc.end()) return std::nullopt;
  for (const std::string& spelling : it->second) {
    if (spelling == decomposed) continue;
    if (auto found = attempt(spelling)) return found;
  }
  return std::nullopt;
}

}  // namespace

fs::path locate_library_file(const fs::path& root, std::string_view relative_path) {
  fs::path stored = join_relative_path(root, relative_path);
  // No root, no file: a relative path alone would be looked up in the working folder.
  if (root.empty() || is_ascii(relative_path)) return stored;
  // A name without a letter that decomposes has no other spelling to find: the
  // common case stays pure string work.
  const std::string decomposed = to_nfd(relative_path);
  if (decomposed == relative_path) return stored;
  if (present(stored)) return stored;
  fs::path whole = join_relative_path(root, decomposed);
  if (present(whole)) return whole;
  const auto segments = segments_of(relative_path);
  if (auto found = descend(root, segments)) return std::move(*found);
  return stored;
}

}  // namespace orvane::infra::database

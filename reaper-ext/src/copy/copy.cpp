/*
 * Places a sound file in a folder under a free name and tells where a path lies among other
 * folders. copy_media_file tries numbered names in turn, creating a file exclusively or settling
 * for one whose bytes already match, and records its choice in the caller's cache so the same
 * source is not copied again. Path comparison is a separate route: a path is normalised as text,
 * resolved through links as far as it exists, then split into components. No state is kept here
 * between calls, and copy failures travel back as text.
 */
#include "copy/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "log.h"
#include "private_dir.h"

namespace orvane::reaper {
namespace {

bool is_absolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

// Empty parts are dropped, so "/a//b/" and "a/b" both give {a, b}. The leading slash is lost,
// which is why join has to be told whether the path was absolute.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    const size_t j = path.find('/', i);
    const std::string part = path.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!part.empty()) parts.push_back(part);
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "/";
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string lexical_normal(const std::string& path) {
  std::vector<std::string> kept;
  for (auto& part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing left to remove, so "/../a" becomes "/a"; "/a/./b/../c"
      // becomes "/a/c".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  return join(kept, is_absolute(path));
}

// Owns one descriptor and closes it on every way out of a scope. A failed open leaves a negative
// value, which is not closed; copying is forbidden so that no descriptor is closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string copy_failed(const std::string& folder, const std::string& why) {
  return "copy failed (" + folder + "): " + why;
}

// Builds each prefix from the root, so "/a/b" makes "/a" and then "/a/b"; the folder has to be
// absolute. err is set only when the result is false.
bool make_dirs(const std::string& folder, int& err) {
  std::string path;
  for (const auto& part : split(folder)) {
    path += "/" + part;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      err = errno;
      return false;
    }
  }
  // EEXIST above is also given for a plain file of that name, so the final path is checked here.
  // stat follows links, so a link to a folder is accepted.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    return false;
  }
  return true;
}

// Reads until the buffer is full or the file ends; -1 on an error.
ssize_t read_full(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool identical(const std::string& source, const std::string& candidate) {
  struct stat a {}, b {};
  // The source may be a link, but the candidate may not: lstat and O_NOFOLLOW both turn away a
  // link standing under the candidate name.
  if (::stat(source.c_str(), &a) != 0 || ::lstat(candidate.c_str(), &b) != 0) return false;
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode)) return false;
  if (a.st_size != b.st_size) return false;
  Fd fa(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  Fd fb(::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fa.fd < 0 || fb.fd < 0) return false;
  constexpr size_t kChunk = 256 * 1024;
  auto ba = std::make_unique<char[]>(kChunk);
  auto bb = std::make_unique<char[]>(kChunk);
  for (;;) {
    const ssize_t na = read_full(fa.fd, ba.get(), kChunk);
    const ssize_t nb = read_full(fb.fd, bb.get(), kChunk);
    // read_full stops short only at the end of a file, so differing counts mean differing lengths
    // and not merely a short read.
    if (na < 0 || nb < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.get(), bb.get(), static_cast<size_t>(na)) != 0) return false;
  }
}

// Empty on success, else the error text.
std::string copy_bytes(int from, int to) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error_text(errno);
    if (n == 0) break;
    size_t done = 0;
    // write may take fewer bytes than asked, so the rest is sent again from where it stopped.
    while (done < static_cast<size_t>(n)) {
      const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return os_error_text(errno);
      if (w == 0) return "failed to write whole buffer";
      done += static_cast<size_t>(w);
    }
  }
  // Some write errors surface only when the data reaches the disk, so the copy counts as done only
  // after the sync.
  if (::fsync(to) != 0) return os_error_text(errno);
  return {};
}

void restore_modified_time(int source, int copy, const std::string& copy_path) {
  struct stat st {};
  std::string error;
  if (::fstat(source, &st) != 0) {
    error = os_error_text(errno);
  } else {
    // Only the modification time: show-in-library matches by it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::futimens(copy, times) != 0 || ::fsync(copy) != 0) error = os_error_text(errno);
  }
  if (!error.empty()) {
    log_line("コピーの更新日時を元に合わせられない (" + copy_path + "): " + error + "。Show in library が当たらないことがある");
  }
}

}  // namespace

FolderDecision decide_copy_folder(const std::string& copy_dir, const std::string& project_media_folder) {
  if (!copy_dir.empty()) {
    if (is_absolute(copy_dir)) return {copy_dir, {}};
    return {{}, "the copy folder must be an absolute path: " + copy_dir};
  }
  if (!is_absolute(project_media_folder)) return {{}, "REAPER has no media folder to copy into"};
  return {project_media_folder, {}};
}

std::string resolve_for_compare(const std::string& path) {
  const std::string normal = lexical_normal(path);
  if (!is_absolute(normal)) return normal;
  std::vector<std::string> parts = split(normal);
  std::vector<std::string> missing;
  // realpath needs an existing path, so trailing components are set aside until the rest resolves.
  // With "/link" pointing to "/data" and no "new" inside it, "/link/new/a.wav" gives
  // "/data/new/a.wav".
  for (;;) {
    const std::string probe = join(parts, true);
    char resolved[PATH_MAX];
    if (::realpath(probe.c_str(), resolved) != nullptr) {
      std::string out = resolved;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out += (out == "/" ? "" : "/") + *it;
      return out;
    }
    if (parts.empty()) return normal;
    missing.push_back(parts.back());
    parts.pop_back();
  }
}

std::vector<std::string> path_key(const std::string& resolved) { return split(resolved); }

std::optional<std::string> find_library_folder(const std::string& path, const std::vector<std::string>& libraries) {
  const auto key = path_key(resolve_for_compare(path));
  for (const auto& library : libraries) {
    if (!is_absolute(library)) continue;
    const auto lib = path_key(resolve_for_compare(library));
    // Whole components are compared, so "/lib" holds "/lib/a.wav" but not "/library/a.wav". This
    // check also keeps std::equal from reading past the end of the shorter key.
    if (lib.size() > key.size()) continue;
    if (std::equal(lib.begin(), lib.end(), key.begin())) return library;
  }
  return std::nullopt;
}

// The counter goes before the last extension: for 2, "kick.wav" gives "kick (2).wav". A name whose
// only dot comes first has no extension here, so ".wav" gives ".wav (2)".
std::string candidate_name(const std::string& file_name, int n) {
  if (n == 1) return file_name;
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return file_name + " (" + std::to_string(n) + ")";
  return file_name.substr(0, dot) + " (" + std::to_string(n) + ")" + file_name.substr(dot);
}

std::variant<CopiedFile, std::string> copy_media_file(const std::string& source, const std::string& folder,
                                                      CopyCache& cache) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string("file not found");
  if (folder.empty()) return CopiedFile{source, true};
  // A hit is reported as reused even if this same request wrote the file earlier, so each new file
  // is reported as new just once.
  if (auto hit = cache.find(source); hit != cache.end()) return CopiedFile{hit->second, true};
  const auto slash = source.find_last_of('/');
  const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return copy_failed(folder, "no file name");
  Fd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.fd < 0) return copy_failed(folder, os_error_text(errno));
  int err = 0;
  if (!make_dirs(folder, err)) return copy_failed(folder, os_error_text(err));
  for (int n = 1; n <= 9999; ++n) {
    const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + candidate_name(name, n);
    // O_EXCL makes the check for a free name and the creation one step, so an existing file is
    // never overwritten, even if another program takes the name meanwhile.
    Fd to(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (to.fd >= 0) {
      std::string error = copy_bytes(from.fd, to.fd);
      // A partial file is removed; left behind, it would hold the name and never match the source.
      if (!error.empty()) {
        ::unlink(candidate.c_str());
        return copy_failed(folder, error);
      }
      // Has to follow the last write, as writing sets a new modification time. A failure here is
      // only logged and the copy is still used.
      restore_modified_time(from.fd, to.fd, candidate);
      cache[source] = candidate;
      return CopiedFile{candidate, false};
    }
    if (errno != EEXIST) return copy_failed(folder, os_error_text(errno));
    // Only a taken name gets this far; other errors have already ended the loop, as another number
    // would not cure them. A match is used as it is, otherwise the next number is tried.
    if (identical(source, candidate)) {
      cache[source] = candidate;
      return CopiedFile{candidate, true};
    }
  }
  return copy_failed(folder, "too many files named " + name + " in " + folder);
}

}  // namespace orvane::reaper

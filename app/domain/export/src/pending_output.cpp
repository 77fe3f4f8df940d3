// Export files that get their name only when whole.
#include "domain_export/pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "base/logging.h"
#include "platform/data_paths.h"

namespace orvane::domain::export_files {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "orvane::domain::output_sink";
constexpr std::string_view kRecordSuffix = ".part-path";

std::error_code errno_code(int err) { return {err, std::generic_category()}; }

void sync_folder(const fs::path& folder) {
  FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.is_open()) (void)::fsync(dir.get());
}

// Named by the temporary's path, so whoever removes the temporary finds it.
std::string record_name(const fs::path& temp) {
  // The hash covers the exact path text, so a record is found again when the temporary is written
  // the same way. A relative and an absolute spelling of one file give different records.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : temp.string()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Highest four bits first, leading zeros kept: the name is a fixed 16 digits plus the suffix.
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(hash >> shift) & 0xF]);
  return out + std::string(kRecordSuffix);
}

// Through /proc (no privilege needed); where /proc is not mounted, by the
// descriptor itself, which some systems allow only to privileged processes.
bool link_unnamed(int fd, const std::string& self, const fs::path& target) {
  // The entry under /proc/self/fd is a symbolic link to the open file. Without AT_SYMLINK_FOLLOW
  // the call would try to link that entry itself.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // ENOENT is ambiguous: /proc may be missing or the target folder may be. If /proc is there, the
  // folder is the cause and the second way would not help. Callers read errno after a false
  // return.
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return false;
  return ::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
}

// Accepts names ending in either temporary suffix with at least one character before it. The sweep
// uses this as one of its tests before deleting a path read from a record.
bool is_temporary_name(const std::string& name) {
  auto ends = [&](std::string_view suffix) {
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends(".part") || ends(".orvane-part");
}

}  // namespace

// Writes the temporary's path into a small file of its own, so an interrupted export can be
// cleaned up later by sweep_recorded_export_parts. Failure is a warning, not an error: the export
// can go on, it merely loses the later cleanup.
void record_export_part(const fs::path& temp, const std::optional<fs::path>& records) {
  if (!records) return;
  std::error_code ec;
  // The error is not looked at here, because a folder that could not be made shows up as a failed
  // open below.
  fs::create_directories(*records, ec);
  const fs::path record = *records / record_name(temp);
  FileHandle out(::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  const std::string text = temp.string();
  // A short write counts as failure, since a cut path would name another file. The sync and the
  // close are checked too, and any failure removes the half-made record.
  if (!out.is_open() || ::write(out.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(out.get()) != 0 || out.reset() != 0) {
    logging::warn(kLog, "書き出し中の一時ファイルを記録できませんでした (中断時は残ります): {}: {}",
                  temp.string(), errno_code(errno).message());
    (void)::unlink(record.c_str());
  }
}

void forget_export_part(const fs::path& temp, const std::optional<fs::path>& records) {
  if (!records) return;
  const fs::path record = *records / record_name(temp);
  // A missing record is normal: removing the temporary and PendingOutput::publish can both ask to
  // forget the same file.
  if (::unlink(record.c_str()) != 0 && errno != ENOENT) {
    logging::warn(kLog, "書き出し中の記録を消せませんでした: {}: {}", record.string(),
                  errno_code(errno).message());
  }
}

bool is_temp_output_path(const fs::path& path) {
  const std::string name = path.filename().string();
  constexpr std::string_view kSuffix = ".orvane-part";
  // Requires the leading dot, the suffix and at least one character between them: ".a.orvane-part"
  // passes, ".orvane-part" alone does not.
  return name.size() > kSuffix.size() + 1 && name[0] == '.' &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

std::optional<fs::path> export_parts_record_folder() {
  auto data = platform::data_root();
  if (!data) return std::nullopt;
  return *data / "export-parts";
}

// Opens the output in one of two ways. Preferred is a file without a name, which the kernel
// discards if the process dies. Otherwise a named temporary is created and recorded. publish() and
// discard() tell the two apart by unnamed_ and temp_.
Result<PendingOutput, DestinationError> PendingOutput::create(const ExportGuard& guard, const fs::path& folder,
                                                              const fs::path& fallback_temp,
                                                              const std::optional<fs::path>& records,
                                                              bool allow_unnamed) {
  // The guard is asked before either way is tried, because the unnamed open below does not consult
  // it.
  if (auto ok = check_output_destination(guard, fallback_temp); !ok) return unexpected(ok.error());
  PendingOutput out;
  out.folder_ = folder;
  if (allow_unnamed) {
    // O_TMPFILE takes the folder, not a file name. O_EXCL is left out because with it the file
    // could not be linked to a name later.
    FileHandle unnamed(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (unnamed.is_open()) {
      out.file_ = std::move(unnamed);
      out.unnamed_ = true;
      return out;
    }
    // Any refusal here (no such support, a missing folder, no permission)
    // is met again, and told as before, by the named way.
  }
  // Recorded before it exists, so no kill can leave a temporary the list
  // does not name.
  record_export_part(fallback_temp, records);
  out.records_ = records;
  auto created = create_file_guarded(guard, fallback_temp);
  if (!created) {
    // Nothing was created, so the record written just before must go too.
    forget_export_part(fallback_temp, records);
    out.done_ = true;
    return unexpected(created.error());
  }
  out.file_ = std::move(*created);
  // Set only once creation has succeeded. Until then discard() has no path to remove, so a refused
  // create does not delete a file that was already there.
  out.temp_ = fallback_temp;
  return out;
}

// The source is marked done and loses its temporary, so its destructor neither removes the file
// nor drops the record that now belong to the new object.
PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      unnamed_(other.unnamed_),
      done_(std::exchange(other.done_, true)),
      temp_(std::exchange(other.temp_, std::nullopt)),
      records_(std::exchange(other.records_, std::nullopt)) {}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    // The output held so far is given up first; otherwise its temporary would stay behind with no
    // owner.
    discard();
    file_ = std::move(other.file_);
    folder_ = std::move(other.folder_);
    unnamed_ = other.unnamed_;
    done_ = std::exchange(other.done_, true);
    temp_ = std::exchange(other.temp_, std::nullopt);
    records_ = std::exchange(other.records_, std::nullopt);
  }
  return *this;
}

// An output that was not published disappears with the object, which covers early returns and
// exceptions during an export.
PendingOutput::~PendingOutput() { discard(); }

// Gives the finished content its final name, and can succeed once. If the named way fails, the
// descriptor is already closed, so another call gets EBADF and the destructor removes the
// temporary. If the unnamed way finds the name taken, the file is still open and another name can
// be tried.
Result<fs::path, OutputPublishError> PendingOutput::publish(std::string_view final_name, bool numbered) {
  if (done_ || !file_.is_open()) {
    return unexpected(OutputPublishError{OutputPublishErrorKind::Io, folder_ / std::string(final_name),
                                         errno_code(EBADF)});
  }
  if (!unnamed_) {
    // Closed before the name is given because close() can report a delayed write error, and such a
    // file must not appear as a finished export.
    if (const int err = file_.reset(); err != 0) {
      return unexpected(OutputPublishError{OutputPublishErrorKind::Io, *temp_, errno_code(err)});
    }
    auto published = publish_without_overwrite(*temp_, folder_, final_name, numbered);
    ORVANE_TRY(published);
    forget_export_part(*temp_, records_);
    // The path no longer belongs to this object; clearing it keeps later cleanup away from it.
    temp_.reset();
    done_ = true;
    return *published;
  }
  // The unnamed file is reached through its descriptor, so it must stay open until the link is
  // made.
  const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
  const std::uint32_t last = numbered ? 9999 : 1;
  for (std::uint32_t n = 1; n <= last; ++n) {
    const fs::path candidate = folder_ / numbered_output_name(final_name, n);
    if (link_unnamed(file_.get(), self, candidate)) {
      sync_folder(folder_);
      // Here the close comes after the link, so an error it reports means taking the new name
      // back.
      if (const int err = file_.reset(); err != 0) {
        (void)::unlink(candidate.c_str());
        return unexpected(OutputPublishError{OutputPublishErrorKind::Io, candidate, errno_code(err)});
      }
      done_ = true;
      return candidate;
    }
    // Saved at once, before other calls can change errno. Anything but EEXIST would fail the same
    // way for each number, so it ends the loop.
    const int err = errno;
    if (err != EEXIST) return unexpected(OutputPublishError{OutputPublishErrorKind::Io, candidate, errno_code(err)});
    if (!numbered) return unexpected(OutputPublishError{OutputPublishErrorKind::NameTaken, candidate, {}});
  }
  return unexpected(
      OutputPublishError{OutputPublishErrorKind::NameTaken, folder_ / std::string(final_name), {}});
}

void PendingOutput::discard() {
  if (auto left = discard_telling()) {
    logging::warn(kLog, "書き出しの一時ファイルを消せませんでした (残ります): {}: {}", left->path.string(),
                  left->error.message());
  }
}

std::optional<PendingOutput::LeftBehind> PendingOutput::discard_telling() {
  if (done_) return std::nullopt;
  // Set before the work, so cleanup runs once even when the destructor follows an explicit
  // discard. An unnamed file needs no more than the close below.
  done_ = true;
  (void)file_.reset();
  std::optional<LeftBehind> left;
  if (temp_) {
    if (const std::error_code err = try_remove_temp_output(*temp_)) left = LeftBehind{*temp_, err};
    forget_export_part(*temp_, records_);
  }
  temp_.reset();
  return left;
}

// Removes temporaries left by interrupted exports and returns how many were deleted. Each record
// is tested before its path is acted on; an entry that fails the tests is dropped without touching
// the file it names.
std::uint32_t sweep_recorded_export_parts(const fs::path& records) {
  std::uint32_t removed = 0;
  std::error_code ec;
  // A missing or unreadable folder means there is nothing to sweep.
  fs::directory_iterator it(records, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path record = it->path();
    const std::string name = record.filename().string();
    if (name.size() <= kRecordSuffix.size() ||
        name.compare(name.size() - kRecordSuffix.size(), kRecordSuffix.size(), kRecordSuffix) != 0) {
      continue;
    }
    std::string text;
    {
      std::ifstream in(record, std::ios::binary);
      // One byte more than the longest path accepted. A read that fills the buffer is therefore
      // known to be too long and is refused below, instead of being used as a cut path.
      char buffer[4097];
      in.read(buffer, sizeof buffer);
      text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    }
    const fs::path temp(text);
    struct stat st {};
    // Deletion needs an absolute path, a temporary's name, a regular file and this user as owner.
    // lstat looks at the entry itself, so a symbolic link put in its place is refused.
    if (!text.empty() && text.size() < 4097 && temp.is_absolute() && is_temporary_name(temp.filename().string()) &&
        ::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      if (::unlink(temp.c_str()) == 0) {
        ++removed;
        logging::warn(kLog, "前回中断された書き出しの一時ファイルを削除しました: {}", temp.string());
      } else {
        logging::warn(kLog, "前回中断された書き出しの一時ファイルを消せませんでした: {}: {}", temp.string(),
                      errno_code(errno).message());
        continue;  // kept in the list for the next start
      }
    }
    (void)::unlink(record.c_str());
  }
  return removed;
}

}  // namespace orvane::domain::export_files

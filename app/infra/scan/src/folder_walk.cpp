/*
 * Lists the audio files and folders below a library root, either the whole tree or just a given
 * set of folders. For the tree, Walker checks the root and then recurses through visit and
 * visit_folder on TBB threads; each call fills its own FolderWalk, and append joins these in
 * listing order, so no lock is needed. Things that cannot be read raise error counts, which lets
 * the caller tell an incomplete listing from files that are gone. Symbolic links and folders on
 * another device are not followed, and names that are not UTF-8 are counted but not listed.
 */
#include "scan/folder_walk.h"

#include <array>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/logging.h"
#include "base/unicode.h"

namespace orvane::infra::scan {
namespace {

constexpr std::string_view kLog = "orvane::scan";

// Stays at the maximum instead of wrapping to 0, which would read as no errors at all.
void bump(std::uint32_t& counter) {
  if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// An empty parent means the root, so "a.wav" stays "a.wav", while the parent "fx" gives "fx/a.wav"
// and no path starts with a slash.
std::string join_rel(const std::string& parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out = parent;
  out += '/';
  out += name;
  return out;
}

// Catalogue paths use '/' as separator; a backslash is an ordinary name
// character on Linux and stays as it is.
std::string rel_text(std::string_view raw) { return lossy_utf8(raw); }

void merge_count(std::uint32_t& into, std::uint32_t add) {
  // Compares against the room that is left, since adding first could already have wrapped.
  into = add > std::numeric_limits<std::uint32_t>::max() - into
             ? std::numeric_limits<std::uint32_t>::max()
             : into + add;
}

// Appends a subtree's listing, in order, to the listing of its parent.
void append(FolderWalk& into, FolderWalk&& part) {
  // Moved over only when that keeps a reservation: growing by doubling would
  // hold the old and the new array of a large listing at once.
  if (into.files.empty() && into.files.capacity() <= part.files.size()) {
    // With 500 slots reserved and a first part of 3 files, the files are inserted below and the
    // reservation stays; a part that holds all 500 itself is taken over whole.
    into.files = std::move(part.files);
  } else {
    into.files.insert(into.files.end(), std::make_move_iterator(part.files.begin()),
                      std::make_move_iterator(part.files.end()));
  }
  into.folders.insert(into.folders.end(), std::make_move_iterator(part.folders.begin()),
                      std::make_move_iterator(part.folders.end()));
  merge_count(into.error_count, part.error_count);
  into.root_unreadable = into.root_unreadable || part.root_unreadable;
  merge_count(into.invalid_name_count, part.invalid_name_count);
  // Only the names are capped; invalid_name_count goes on counting, so it can exceed the number of
  // names kept.
  for (auto& name : part.invalid_names) {
    if (into.invalid_names.size() >= kMaxReportedNames) break;
    into.invalid_names.push_back(std::move(name));
  }
  merge_count(into.foreign_mounts, part.foreign_mounts);
}

// Folders and the files in them are read on the thread pool; every folder's
// items are put together in the listing's order afterwards, so the result is
// the same as a one-thread depth-first walk.
class Walker {
 public:
  // Keeps a reference to `fs`, which must outlive the walker.
  Walker(const std::filesystem::path& root, const FileSystem& fs) : root_(root), fs_(fs) {}

  FolderWalk run() {
    FolderWalk walk;
    auto root_info = fs_.stat(root_, true);
    if (!root_info || root_info->kind != NodeKind::Directory) {
      std::string err = root_info ? "not a directory" : root_info.error();
      // Depth 0 marks the root itself as unreadable, so this empty listing is not mistaken for an
      // empty library.
      walk_error(walk, 0, root_.string(), err);
      return walk;
    }
    // Must be set before the walk starts: the worker threads compare folders with it and only read
    // it.
    root_dev_ = root_info->dev;
    // visit does not list the folder it reads, so the root is added here and the others in
    // visit_folder. Its relative path is empty.
    walk.folders.push_back({true, root_info->ino, ""});
    append(walk, visit(root_, "", 0));
    return walk;
  }

 private:
  void walk_error(FolderWalk& walk, std::size_t depth, const std::string& path,
                  const std::string& error) const {
    bump(walk.error_count);
    if (depth == 0) walk.root_unreadable = true;
    logging::record(logging::Level::Warn, kLog,
                    "ディレクトリ列挙エラー (部分列挙 = 差分同期は中止される)",
                    {{"root", root_.string()}, {"path", path}, {"error", error}});
  }

  void skipped_error(const std::string& path, const std::string& error) const {
    logging::record(logging::Level::Warn, kLog,
                    "UTF-8 として読めない名前のフォルダ内を列挙できません (カタログ対象外のため同期は続行)",
                    {{"root", root_.string()}, {"path", lossy_utf8(path)}, {"error", error}});
  }

  // The lossy path serves for messages only: two different raw names can turn into the same text,
  // so it cannot identify a file.
  void invalid_name(FolderWalk& walk, const std::string& parent_rel, std::string_view raw) const {
    bump(walk.invalid_name_count);
    std::string lossy = join_rel(parent_rel, lossy_utf8(raw));
    if (walk.invalid_names.size() < kMaxReportedNames) walk.invalid_names.push_back(lossy);
    logging::record(logging::Level::Warn, kLog,
                    "UTF-8 として読めない名前のためカタログに登録できません (名前を変更してください)",
                    {{"root", root_.string()}, {"path", lossy}});
  }

  // `outside`: the folder lies below a name that is not UTF-8, so nothing in
  // it can be catalogued; its audio files are counted and named, and what
  // cannot be read there only logged, since no catalogue row depends on it.
  FolderWalk visit(const std::filesystem::path& dir, const std::string& rel,
                   std::size_t depth, bool outside = false) const {
    FolderWalk walk;
    auto items = fs_.list(dir);
    if (!items) {
      if (outside) {
        skipped_error(dir.string(), items.error());
      } else {
        walk_error(walk, depth, dir.string(), items.error());
      }
      return walk;
    }
    // Each item writes to its own slot, so the threads need no lock, and going through the slots
    // by index later restores the listing's order.
    std::vector<FolderWalk> parts(items->size());
    auto visit_item = [&](std::size_t i) {
      const DirItem& item = (*items)[i];
      FolderWalk& part = parts[i];
      const std::filesystem::path abs = dir / item.name;
      NodeKind kind = item.kind;
      // Costs an extra stat only where the listing gave no type. A failure is reported at depth +
      // 1, so a bad entry directly below the root does not mark the root unreadable.
      if (kind == NodeKind::Unknown) {
        auto info = fs_.stat(abs, false);
        if (!info) {
          if (outside) {
            skipped_error(abs.string(), info.error());
          } else {
            walk_error(part, depth + 1, abs.string(), info.error());
          }
          return;
        }
        kind = info->kind;
      }
      // Links are skipped whatever they point to, which also keeps the walk out of cycles.
      if (kind == NodeKind::Symlink) return;
      if (kind == NodeKind::Directory) {
        visit_folder(part, abs, rel, item.name, depth + 1, outside);
        return;
      }
      if (outside) {
        if (kind == NodeKind::File && !audio_extension_of(lossy_utf8(item.name)).empty()) {
          invalid_name(part, rel, item.name);
        }
        return;
      }
      visit_file(part, abs, rel, item.name);
    };
    // Folders with at most 16 items are not split, which saves the overhead of tiny tasks.
    // Subfolders start loops of their own inside this one.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, items->size(), 16),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) visit_item(i);
                      });
    std::size_t file_count = 0;
    for (const auto& part : parts) file_count += part.files.size();
    // Reserves the exact total, so joining the parts does not grow the array step by step.
    walk.files.reserve(file_count);
    for (auto& part : parts) {
      append(walk, std::move(part));
      part = FolderWalk();  // freed at once: the listing is held only once
    }
    return walk;
  }

  void visit_folder(FolderWalk& walk, const std::filesystem::path& abs,
                    const std::string& parent_rel, const std::string& name,
                    std::size_t depth, bool outside) const {
    // Needed even when the listing already said folder: only stat gives the device and inode used
    // below, and the entry may have changed since.
    auto info = fs_.stat(abs, false);
    if (!info) {
      if (outside) {
        skipped_error(abs.string(), info.error());
      } else {
        walk_error(walk, depth, abs.string(), info.error());
      }
      return;
    }
    if (info->kind != NodeKind::Directory) return;  // replaced by a link meanwhile
    // A folder on another device than the root is a mount point; its content is left out and
    // counted in foreign_mounts, not as an error.
    if (info->dev != root_dev_) {
      if (outside) return;
      bump(walk.foreign_mounts);
      logging::record(logging::Level::Info, kLog,
                      "別のファイルシステムのマウントポイントは辿りません",
                      {{"root", root_.string()}, {"path", join_rel(parent_rel, lossy_utf8(name))}});
      return;
    }
    // Such a folder is not added to `folders`. The flag is passed down, so a valid name below an
    // invalid one is left out as well.
    if (outside || !is_valid_utf8(name)) {
      // Every audio file below such a folder is left out, each one counted.
      append(walk, visit(abs, join_rel(parent_rel, lossy_utf8(name)), depth, true));
      return;
    }
    const std::string rel = join_rel(parent_rel, name);
    // Added before its subtree, so a parent always precedes its children in `folders`.
    walk.folders.push_back({true, info->ino, rel});
    append(walk, visit(abs, rel, depth));
  }

  void visit_file(FolderWalk& walk, const std::filesystem::path& abs,
                  const std::string& parent_rel, const std::string& name) const {
    // Tested before the UTF-8 check, so a badly named file that is not audio raises no warning and
    // no count.
    if (audio_extension_of(lossy_utf8(name)).empty()) return;
    if (!is_valid_utf8(name)) {
      invalid_name(walk, parent_rel, name);
      return;
    }
    auto info = fs_.stat(abs, false);
    if (!info) {
      logging::record(logging::Level::Warn, kLog,
                      "オーディオファイルの metadata 取得に失敗 (列挙不完全として同期を中止させる)",
                      {{"path", abs.string()}, {"error", info.error()}});
      // Counted as an error rather than skipped quietly, since a file merely missing from the
      // listing would look deleted.
      bump(walk.error_count);
      return;
    }
    if (info->kind != NodeKind::File) return;
    ScanEntry e;
    e.relative_path = join_rel(parent_rel, name);
    e.size_bytes = info->size_bytes;
    // Times before 1970 are stored as 0, so modified_at is never negative.
    e.modified_at = info->mtime_secs > 0 ? info->mtime_secs : 0;
    walk.files.push_back(std::move(e));
  }

  std::filesystem::path root_;
  const FileSystem& fs_;
  std::uint64_t root_dev_ = 0;
};

}  // namespace

// Replaces each byte that starts no valid character with U+FFFD and keeps the rest. The bytes 'a',
// 0xFF, 'b' give 'a', one replacement and 'b'; a three-byte character cut after two bytes gives
// two replacements, as each byte is tried anew.
std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Find the longest valid prefix sequence of 1..4 bytes at i.
    std::size_t len = 0;
    // Lengths are tried from 1 upwards and the first valid one wins, so each round takes exactly
    // one character.
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
      if (is_valid_utf8(bytes.substr(i, n))) {
        len = n;
        break;
      }
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::optional<std::string> accepted_audio_extension(std::string_view name) {
  const std::string_view ext = audio_extension_of(name);
  if (ext.empty()) return std::nullopt;
  return std::string(ext);
}

FolderWalk walk_library_root(const std::filesystem::path& root, const FileSystem& fs) {
  return Walker(root, fs).run();
}

// Reads a single path into an entry. Returning `out` with its kind untouched means the path does
// not belong in the catalogue, for instance for its extension or type; Failure means it could not
// be judged.
ReadEntryResult read_scan_entry(const std::filesystem::path& root,
                                const std::filesystem::path& path, const FileSystem& fs) {
  ReadEntryResult out;
  const std::string name = path.filename().string();
  if (name.empty()) return out;
  if (audio_extension_of(name).empty()) return out;
  std::filesystem::path base = root.lexically_normal();
  // A root given as "/lib/" keeps its trailing slash when normalised and would count as having an
  // empty last component; its parent path is "/lib". The root "/" itself is left alone.
  if (!base.has_filename() && base.has_parent_path() && base != base.root_path()) {
    base = base.parent_path();
  }
  // Works on the text alone without touching the disk. Below "/lib", "/lib/fx/a.wav" gives
  // "fx/a.wav", while "/other/a.wav" gives "../other/a.wav" and is refused. The result is empty
  // when the two cannot be related, such as an absolute and a relative path.
  auto rel = path.lexically_normal().lexically_relative(base);
  // Only the component ".." itself leads out: "..take.wav" is an ordinary name.
  if (rel.empty() || rel == "." || *rel.begin() == "..") {
    out.kind = ReadEntryResult::Kind::Failure;
    out.error = "path is not below the library root";
    return out;
  }
  auto info = fs.stat(path, false);
  if (!info) {
    logging::record(logging::Level::Warn, kLog,
                    "オーディオファイルの metadata 取得に失敗 (列挙不完全として同期を中止させる)",
                    {{"path", path.string()}, {"error", info.error()}});
    out.kind = ReadEntryResult::Kind::Failure;
    out.error = info.error();
    return out;
  }
  if (info->kind != NodeKind::File) return out;
  if (!is_valid_utf8(rel.native())) return out;  // counted by the caller's listing
  out.kind = ReadEntryResult::Kind::Entry;
  out.entry.relative_path = rel_text(rel.generic_string());
  out.entry.size_bytes = info->size_bytes;
  out.entry.modified_at = info->mtime_secs > 0 ? info->mtime_secs : 0;
  return out;
}

// Lists only the direct content of each folder in `dirs`. It stops at the first folder with a
// problem and sets incomplete, in which case the entries gathered so far do not cover all the
// folders asked for.
DirtyListing enumerate_dirty_dirs(const std::filesystem::path& root,
                                  const std::set<std::string>& dirs,
                                  const std::function<bool()>& cancelled, const FileSystem& fs) {
  DirtyListing out;
  for (const std::string& dir_rel : dirs) {
    // The empty name stands for the root; joining it would add a trailing separator to the path.
    const std::filesystem::path dir = dir_rel.empty() ? root : root / dir_rel;
    auto items = fs.list(dir);
    if (!items) {
      logging::record(logging::Level::Warn, kLog,
                      "dirty ディレクトリの再列挙に失敗 (全列挙差分スキャンへ昇格される)",
                      {{"dir", dir.string()}, {"error", items.error()}});
      out.incomplete = true;
      return out;
    }
    for (const DirItem& item : *items) {
      NodeKind kind = item.kind;
      if (kind == NodeKind::Unknown) {
        // The listing could not tell the entry's type, and asking for it failed.
        auto info = fs.stat(dir / item.name, false);
        if (!info) {
          logging::record(logging::Level::Warn, kLog, "dirty ディレクトリ内のエントリ列挙エラー",
                          {{"dir", dir.string()}, {"error", info.error()}});
          bump(out.error_count);
          continue;
        }
        kind = info->kind;
      }
      // Subfolders are not entered; a changed one has to be in `dirs` itself.
      if (kind == NodeKind::Directory || kind == NodeKind::Symlink || kind == NodeKind::Other) {
        continue;
      }
      if (audio_extension_of(lossy_utf8(item.name)).empty()) continue;
      // Counted here because read_scan_entry drops such names without a word.
      if (!is_valid_utf8(item.name)) {
        bump(out.invalid_name_count);
        continue;
      }
      // A file replaced by something else since the listing comes back as neither Entry nor
      // Failure and is left out without an error.
      ReadEntryResult r = read_scan_entry(root, dir / item.name, fs);
      if (r.kind == ReadEntryResult::Kind::Entry) {
        out.entries.push_back(std::move(r.entry));
      } else if (r.kind == ReadEntryResult::Kind::Failure) {
        bump(out.error_count);
      }
    }
    // Checked after the whole folder, so all of its unreadable entries are logged before the
    // listing is given up.
    if (out.error_count > 0) {
      out.incomplete = true;
      return out;
    }
    // Asked once per folder, after its entries are in, so a cancel takes effect between folders
    // and an error in the same folder is reported instead.
    if (cancelled && cancelled()) {
      out.cancelled = true;
      return out;
    }
  }
  return out;
}

}  // namespace orvane::infra::scan

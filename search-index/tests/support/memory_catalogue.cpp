/*
 * Keeps libraries, files and tag links in memory and serves them through the catalogue interface
 * that a build reads. The methods that fill it take no lock, while the three reading methods lock
 * the mutex and copy what they need, so a caller that edits during a build must hold the mutex
 * itself. Marks set on the object turn reads into errors, including one that strikes after some
 * rows were already delivered. A separate function makes varied but repeatable file records from a
 * seed.
 */
#include "support/memory_catalogue.h"

#include <algorithm>

namespace orvane::search_index::testing {

// Calling it again with a known id replaces the library's info but keeps its files and links. The
// returned reference stays valid when more libraries are added, since a map does not move its
// entries.
MemoryLibrary& MemoryCatalogue::add_library(std::uint32_t id, std::string uuid, std::string name,
                                            std::string path) {
  auto& lib = libs[id];
  lib.info = CatalogueLibrary{id, std::move(uuid), path.empty() ? "/data/" + name : path, name, 1};
  return lib;
}

// The library must exist, as `at` throws otherwise. The returned reference holds only until the
// next change to that library's file vector.
CatalogueFile& MemoryCatalogue::add_file(std::uint32_t library_id, std::int64_t file_id,
                                         std::string relative_path) {
  auto& files = libs.at(library_id).files;
  CatalogueFile f;
  f.id = file_id;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name;
  // "d/door.wav" gives "door.wav". This has to come before the path is moved from below.
  f.file_name = relative_path.substr(relative_path.rfind('/') + 1);
  auto dot = f.file_name.rfind('.');
  if (dot != std::string::npos) f.extension = f.file_name.substr(dot + 1);
  f.relative_path = std::move(relative_path);
  // Inserting at the lower bound keeps the files ascending by id whatever order they are added in.
  // A repeated id is not replaced: the new record goes in front of the old one.
  auto at = std::lower_bound(files.begin(), files.end(), file_id,
                             [](const CatalogueFile& x, std::int64_t id) { return x.id < id; });
  return *files.insert(at, std::move(f));
}

void MemoryCatalogue::add_tag(std::uint32_t id, std::string name, std::optional<std::uint32_t> parent,
                              std::uint32_t sort_order) {
  tag_rows.push_back(CatalogueTag{id, std::move(name), parent, std::nullopt, sort_order});
  // Tags without a parent come first, then children grouped by parent id; inside a group
  // sort_order decides, then id. So a root with id 9 stands before a child with id 2.
  std::stable_sort(tag_rows.begin(), tag_rows.end(), [](const CatalogueTag& a, const CatalogueTag& b) {
    if (a.parent_id.has_value() != b.parent_id.has_value()) return !a.parent_id.has_value();
    if (a.parent_id != b.parent_id) return a.parent_id < b.parent_id;
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    return a.id < b.id;
  });
}

// An unknown library throws, but the file and tag ids are stored unchecked.
void MemoryCatalogue::link(std::uint32_t library_id, std::int64_t file_id, std::uint32_t tag_id) {
  libs.at(library_id).tags.emplace_back(file_id, tag_id);
}

MemoryLibrary& MemoryCatalogue::library(std::uint32_t id) { return libs.at(id); }

Result<std::vector<CatalogueLibrary>, CatalogueError> MemoryCatalogue::libraries() {
  std::lock_guard lock(mutex);
  if (fail_libraries) return unexpected(CatalogueError{CatalogueErrorKind::Other, "db is locked"});
  std::vector<CatalogueLibrary> out;
  for (const auto& [id, lib] : libs) out.push_back(lib.info);
  return out;
}

Result<std::vector<CatalogueTag>, CatalogueError> MemoryCatalogue::tags() {
  std::lock_guard lock(mutex);
  return tag_rows;
}

// Rows are copied under the lock and sent after it is released, so the sink runs with the mutex
// free and later edits do not affect this read.
Result<void, CatalogueError> MemoryCatalogue::read_files(const std::string& uuid, LibraryRowSink& sink) {
  std::vector<CatalogueFile> files;
  std::vector<std::pair<std::int64_t, std::uint32_t>> tags;
  {
    std::lock_guard lock(mutex);
    if (missing.count(uuid)) {
      return unexpected(CatalogueError{CatalogueErrorKind::LibraryMissing,
                                       "library not found (deleted): " + uuid});
    }
    const MemoryLibrary* found = nullptr;
    for (const auto& [id, lib] : libs) {
      if (lib.info.uuid == uuid) found = &lib;
    }
    if (!found) {
      return unexpected(CatalogueError{CatalogueErrorKind::LibraryMissing,
                                       "library not found (deleted): " + uuid});
    }
    files = found->files;
    tags = found->tags;
  }
  std::size_t sent = 0;
  for (auto& f : files) {
    // A failing library fails half-way, after some rows were handed over.
    if (failing.count(uuid) && sent == files.size() / 2) {
      return unexpected(CatalogueError{CatalogueErrorKind::Other, "disk I/O error"});
    }
    sink.file(std::move(f));
    ++sent;
  }
  // Catches a failing library with no files, for which the loop above never runs. With 5 files the
  // loop itself fails after 2 were sent, and with 1 file before any was.
  if (failing.count(uuid)) return unexpected(CatalogueError{CatalogueErrorKind::Other, "disk I/O error"});
  // Links go out only after all files, so the sink already knows the files when their tags arrive.
  for (auto [file, tag] : tags) sink.file_tag(file, tag);
  return {};
}

// The same seed gives the same record. Different remainders decide which fields are filled, so
// neighbouring seeds cover many mixes of present and absent values.
CatalogueFile make_file(std::int64_t id, std::string relative_path, std::uint32_t seed) {
  static const char* const kWords[] = {"kick", "snare", "door", "Wind", "rain", "Σκύλος", "太鼓",
                                        "metal", "glass", "take2", "take10", "Éclair"};
  static const char* const kExt[] = {"wav", "WAV", "aif", "mp3", "flac", "ogg", "m4a", "txt"};
  CatalogueFile f;
  f.id = id;
  f.relative_path = std::move(relative_path);
  f.file_name = f.relative_path.substr(f.relative_path.rfind('/') + 1);
  // Taken from the seed and not from the path: "f.wav" with seed 1 gets the extension "WAV".
  f.extension = kExt[seed % 8];
  // Seed 14 gives words 2 and 4, "door rain"; a multiple of 3 leaves the title at its default.
  if (seed % 3) f.title = std::string(kWords[seed % 12]) + " " + kWords[(seed / 3) % 12];
  if (seed % 4) f.artist = kWords[(seed * 7) % 12];
  if (seed % 5) f.description = std::string(kWords[(seed * 5) % 12]) + "_" + kWords[(seed / 5) % 12];
  if (seed % 2) f.genre = kWords[(seed * 11) % 12];
  if (seed % 6) f.ucs = seed % 4 ? "DOORS - Wood" : "RAIN";
  f.size_bytes = (seed * 7919) % 100000 - 10;
  // The cast to a signed type comes before the subtraction, so the values run from -5 to 11 and do
  // not wrap. The rating below does the same and runs from -1 to 6.
  f.modified_at = static_cast<std::int64_t>(seed % 17) - 5;
  f.scanned_at = seed;
  f.sample_rate = seed % 7 == 0 ? 0 : (seed % 2 ? 48000 : 44100);
  f.bit_depth = seed % 5 == 0 ? 32 : 24;
  if (seed % 5 == 0) f.encoding = " IEEE_Float ";
  f.channels = seed % 3 + 1;
  f.bit_rate = seed % 4 == 0 ? 320 : 0;
  f.duration_ms = (seed * 997) % 90000;
  if (seed % 4 == 1) {
    f.loop_start = 0;
    f.loop_end = 100;
  }
  f.rating = static_cast<std::int64_t>(seed % 8) - 1;
  return f;
}

}  // namespace orvane::search_index::testing

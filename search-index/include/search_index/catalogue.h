#pragma once
// What the index is built from: plain records of the catalogue, handed over by
// a feeder that the application implements over its databases. The index never
// opens a database itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::search_index {

enum class CatalogueErrorKind {
  LibraryMissing,  // the library's catalogue no longer exists (deletion in progress)
  Other,           // any other failure; `message` is shown unchanged
};
struct CatalogueError {
  CatalogueErrorKind kind = CatalogueErrorKind::Other;
  std::string message;  // display text, e.g. "library not found (deleted): {uuid}"
};

struct CatalogueLibrary {
  std::uint32_t id = 0;  // 0 when the stored id is outside 1..4294967295
  std::string uuid;
  std::string path;  // display path when not empty, else root path
  std::string display_name;
  std::uint8_t folder_index_state = 0;  // 1 "ready", 2 "error", 0 other
};

struct CatalogueTag {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::uint32_t> parent_id;
  std::optional<std::string> color;
  std::uint32_t sort_order = 0;
};

// One file record as stored; the index narrows the values itself.
struct CatalogueFile {
  std::int64_t id = 0;
  std::string relative_path;  // "/"-separated, relative to the library root
  std::string file_name;
  std::string extension;  // without the dot, any case
  std::optional<std::int64_t> size_bytes;
  std::optional<std::int64_t> modified_at;
  std::optional<std::int64_t> scanned_at;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> bit_depth;
  std::optional<std::int64_t> channels;
  std::optional<std::int64_t> bit_rate;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> loop_start;
  std::optional<std::int64_t> loop_end;
  std::optional<std::string> encoding;
  std::optional<std::int64_t> rating;
  // Metadata values of the keys title, artist, genre, description, ucs.
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> genre;
  std::optional<std::string> description;
  std::optional<std::string> ucs;
};

// The part of a file record that composing from saved files needs.
struct CatalogueFileKey {
  std::int64_t id = 0;
  std::string relative_path;
  std::int64_t rating = 0;
};

class LibraryRowSink {
 public:
  virtual ~LibraryRowSink() = default;
  virtual void file(CatalogueFile&& record) = 0;
  virtual void file_tag(std::int64_t file_id, std::uint32_t tag_id) = 0;
};

class LibraryKeySink {
 public:
  virtual ~LibraryKeySink() = default;
  virtual void file(CatalogueFileKey&& key) = 0;
  virtual void file_tag(std::int64_t file_id, std::uint32_t tag_id) = 0;
};

// The feeder. Every method may be called from several threads at once (the
// full save reads libraries in parallel); each call is one short read.
class Catalogue {
 public:
  virtual ~Catalogue() = default;
  // Every library, ascending by id.
  virtual Result<std::vector<CatalogueLibrary>, CatalogueError> libraries() = 0;
  // Every tag, ordered by parent id (none first), then sort order, then id.
  virtual Result<std::vector<CatalogueTag>, CatalogueError> tags() = 0;
  // The library's file records ascending by id, then its tag links.
  // LibraryMissing when the library's catalogue is gone.
  virtual Result<void, CatalogueError> read_files(const std::string& uuid, LibraryRowSink& sink) = 0;
  // Ids, relative paths and ratings ascending by id, then the tag links. The
  // default derives them from read_files; a feeder may read less.
  virtual Result<void, CatalogueError> read_file_keys(const std::string& uuid, LibraryKeySink& sink);
};

}  // namespace orvane::search_index

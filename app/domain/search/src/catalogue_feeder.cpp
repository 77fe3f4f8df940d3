// The catalogue feeder over core.db and the library databases.
#include "domain_search/catalogue_feeder.h"

#include "database/db.h"

namespace orvane::domain::search {
namespace {

namespace db = infra::database;
using db::Connection;
using db::DbError;
using search_index::CatalogueError;
using search_index::CatalogueErrorKind;

// NULLIF turns an empty display_path into NULL, so COALESCE moves on to root_path and then to ''.
// Column 2 therefore always holds text, which lets libraries() read it with get_text: display_path
// '' with root_path 'D:/fx' reads as 'D:/fx'.
constexpr std::string_view kLibraries =
    "SELECT id, uuid, COALESCE(NULLIF(display_path, ''), root_path, ''), display_name, "
    "folder_index_state FROM libraries ORDER BY id";

// "parent_id IS NOT NULL" is 0 for root tags, so the roots come first, then siblings together by
// sort_order, with the id settling ties. Deeper parents may still follow their children: tag 5
// under 9 is listed before tag 9 under 12, because 9 sorts before 12.
constexpr std::string_view kTags =
    "SELECT id, name, parent_id, color, sort_order FROM tags "
    "ORDER BY parent_id IS NOT NULL, parent_id, sort_order, id";

// feed_files reads these columns by position, so a column added or moved here must be matched
// there. The LEFT JOINs keep a file that lacks a metadata key, with NULL in that place. Each file
// is one row as long as file_metadata holds at most one row per file and key.
constexpr std::string_view kFiles =
    "SELECT f.id, f.relative_path, f.file_name, f.extension, f.size_bytes, f.modified_at, "
    "f.scanned_at, f.sample_rate, f.bit_depth, f.channels, f.bit_rate, f.duration_ms, "
    "f.loop_start_sample, f.loop_end_sample, f.encoding, f.rating, "
    "m_title.value, m_artist.value, m_genre.value, m_desc.value, m_ucs.value "
    "FROM lib.files f "
    "LEFT JOIN lib.file_metadata m_title  ON m_title.file_id  = f.id AND m_title.key  = 'title' "
    "LEFT JOIN lib.file_metadata m_artist ON m_artist.file_id = f.id AND m_artist.key = 'artist' "
    "LEFT JOIN lib.file_metadata m_genre  ON m_genre.file_id  = f.id AND m_genre.key  = 'genre' "
    "LEFT JOIN lib.file_metadata m_desc   ON m_desc.file_id   = f.id AND m_desc.key   = 'description' "
    "LEFT JOIN lib.file_metadata m_ucs    ON m_ucs.file_id    = f.id AND m_ucs.key    = 'ucs' "
    "ORDER BY f.id";

// The short form of kFiles for feed_keys: no metadata joins, same ascending id order.
constexpr std::string_view kFileKeys = "SELECT id, relative_path, rating FROM lib.files ORDER BY id";
constexpr std::string_view kFileTags = "SELECT file_id, tag_id FROM lib.file_tags ORDER BY file_id, tag_id";

// LibraryMissing is the one kind a caller can still tell apart; every other database error becomes
// Other, with its text kept.
CatalogueError to_catalogue_error(const DbError& e) {
  if (e.kind() == db::DbErrorKind::LibraryMissing)
    return {CatalogueErrorKind::LibraryMissing, e.display()};
  return {CatalogueErrorKind::Other, e.display()};
}

// Narrows a 64-bit database id, giving 0 for anything outside 1..4294967295. A bare cast would
// wrap instead: 4294967297 would become 1 and name another row.
std::uint32_t id_or_zero(std::int64_t v) {
  return v >= 1 && v <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(v) : 0;
}

// A template because the full and the key-only pass hand in different sink types, of which it
// needs only file_tag. Both run it after their file loop, so a sink has received all files before
// the first tag pair.
template <typename Sink>
Result<void, DbError> feed_tags(Connection& conn, Sink& sink) {
  ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(kFileTags));
  for (;;) {
    ORVANE_TRY_ASSIGN(auto more, stmt.step());
    if (!more) return {};
    ORVANE_TRY_ASSIGN(auto file_id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto tag_id, stmt.get_i64(1));
    // A tag id that does not fit 32 bits has no usable value, so the pair is dropped; the file id
    // goes on in its full 64 bits.
    if (id_or_zero(tag_id) == 0) continue;
    sink.file_tag(file_id, id_or_zero(tag_id));
  }
}

// Rows go to the sink as they are read, not gathered first. An error part-way therefore leaves the
// sink holding the rows before it, and only the returned error tells that the pass is incomplete.
Result<void, DbError> feed_files(Connection& conn, search_index::LibraryRowSink& sink) {
  ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(kFiles));
  for (;;) {
    ORVANE_TRY_ASSIGN(auto more, stmt.step());
    if (!more) break;
    search_index::CatalogueFile f;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto relative_path, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(auto file_name, stmt.get_text(2));
    ORVANE_TRY_ASSIGN(auto extension, stmt.get_opt_text(3));
    f.id = id;
    f.relative_path = std::move(relative_path);
    f.file_name = std::move(file_name);
    f.extension = extension.value_or("");
    // The order must follow columns 4 to 13 of kFiles, since the loop pairs them by position
    // alone: sample_rate, fourth here, takes column 7. NULL stays an empty optional, distinct from
    // a stored 0.
    std::optional<std::int64_t>* numbers[] = {&f.size_bytes, &f.modified_at, &f.scanned_at,
                                              &f.sample_rate, &f.bit_depth,   &f.channels,
                                              &f.bit_rate,   &f.duration_ms,  &f.loop_start,
                                              &f.loop_end};
    int column = 4;
    for (auto* n : numbers) {
      ORVANE_TRY_ASSIGN(auto value, stmt.get_opt_i64(column++));
      *n = value;
    }
    ORVANE_TRY_ASSIGN(auto encoding, stmt.get_opt_text(14));
    ORVANE_TRY_ASSIGN(auto rating, stmt.get_opt_i64(15));
    f.encoding = std::move(encoding);
    f.rating = rating;
    // Same pairing for columns 16 (title) to 20 (ucs).
    std::optional<std::string>* texts[] = {&f.title, &f.artist, &f.genre, &f.description, &f.ucs};
    column = 16;
    for (auto* t : texts) {
      ORVANE_TRY_ASSIGN(auto value, stmt.get_opt_text(column++));
      *t = std::move(value);
    }
    sink.file(std::move(f));
  }
  return feed_tags(conn, sink);
}

// Streams like feed_files, but an unrated file arrives with rating 0, where feed_files passes the
// missing rating on as empty.
Result<void, DbError> feed_keys(Connection& conn, search_index::LibraryKeySink& sink) {
  ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(kFileKeys));
  for (;;) {
    ORVANE_TRY_ASSIGN(auto more, stmt.step());
    if (!more) break;
    search_index::CatalogueFileKey key;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto relative_path, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(auto rating, stmt.get_opt_i64(2));
    key.id = id;
    key.relative_path = std::move(relative_path);
    key.rating = rating.value_or(0);
    sink.file(std::move(key));
  }
  return feed_tags(conn, sink);
}

// Shares its name with the class whose methods catalogue_db.cpp defines, but is a separate type
// local to this file. Declaring both here would make the name ambiguous in make_catalogue_feeder.
class DbCatalogue final : public search_index::Catalogue {
 public:
  explicit DbCatalogue(std::shared_ptr<db::Db> db) : db_(std::move(db)) {}

  Result<std::vector<search_index::CatalogueLibrary>, CatalogueError> libraries() override {
    // The first db is this file's alias for infra::database, the second the namespace nested in
    // it.
    auto rows = db::db::with_core(*db_, [](Connection& conn)
                                            -> Result<std::vector<search_index::CatalogueLibrary>, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(kLibraries));
      std::vector<search_index::CatalogueLibrary> out;
      for (;;) {
        ORVANE_TRY_ASSIGN(auto more, stmt.step());
        if (!more) return out;
        search_index::CatalogueLibrary lib;
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(1));
        ORVANE_TRY_ASSIGN(auto path, stmt.get_text(2));
        ORVANE_TRY_ASSIGN(auto name, stmt.get_text(3));
        ORVANE_TRY_ASSIGN(auto state, stmt.get_text(4));
        // An id out of range becomes 0 and the library is still listed, unlike a tag pair, which
        // feed_tags drops.
        lib.id = id_or_zero(id);
        lib.uuid = std::move(uuid);
        lib.path = std::move(path);
        lib.display_name = std::move(name);
        // Any state text other than "ready" and "error" counts as 0.
        lib.folder_index_state = state == "ready" ? 1 : state == "error" ? 2 : 0;
        out.push_back(std::move(lib));
      }
    });
    if (!rows) return unexpected(to_catalogue_error(rows.error()));
    return std::move(*rows);
  }

  Result<std::vector<search_index::CatalogueTag>, CatalogueError> tags() override {
    auto rows = db::db::with_core(*db_, [](Connection& conn)
                                            -> Result<std::vector<search_index::CatalogueTag>, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(kTags));
      std::vector<search_index::CatalogueTag> out;
      for (;;) {
        ORVANE_TRY_ASSIGN(auto more, stmt.step());
        if (!more) return out;
        search_index::CatalogueTag tag;
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        ORVANE_TRY_ASSIGN(auto name, stmt.get_text(1));
        ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(2));
        ORVANE_TRY_ASSIGN(auto color, stmt.get_opt_text(3));
        ORVANE_TRY_ASSIGN(auto sort_order, stmt.get_i64(4));
        tag.id = id_or_zero(id);
        tag.name = std::move(name);
        // A root tag leaves parent_id untouched, so a root is told by the absent parent.
        if (parent) tag.parent_id = id_or_zero(*parent);
        tag.color = std::move(color);
        tag.sort_order = sort_order < 0 ? 0 : id_or_zero(sort_order);
        out.push_back(std::move(tag));
      }
    });
    if (!rows) return unexpected(to_catalogue_error(rows.error()));
    return std::move(*rows);
  }

  Result<void, CatalogueError> read_files(const std::string& uuid,
                                          search_index::LibraryRowSink& sink) override {
    auto done = db::db::with_library(*db_, uuid, [&](Connection& conn) { return feed_files(conn, sink); });
    if (!done) {
      // A page that cannot be read stays so: the library is marked damaged
      // rather than shown, searched and written as an empty one.
      // (A damage traced to its file is marked by the library's wrapper.)
      if (const auto* sqlite = done.error().sqlite(); sqlite && db::is_damage(*sqlite) && sqlite->damaged_file.empty())
        db::mark_catalogue_damaged(*db_, uuid, done.error().display());
      // Returned whether or not the library was marked above.
      return unexpected(to_catalogue_error(done.error()));
    }
    return {};
  }

  // A failure here is only reported; unlike read_files, this pass does no marking of its own.
  Result<void, CatalogueError> read_file_keys(const std::string& uuid,
                                              search_index::LibraryKeySink& sink) override {
    auto done = db::db::with_library(*db_, uuid, [&](Connection& conn) { return feed_keys(conn, sink); });
    if (!done) return unexpected(to_catalogue_error(done.error()));
    return {};
  }

 private:
  std::shared_ptr<db::Db> db_;
};

}  // namespace

// The result shares ownership of the database, which stays alive at least as long as the catalogue
// does.
std::shared_ptr<search_index::Catalogue> make_catalogue_feeder(std::shared_ptr<infra::database::Db> db) {
  return std::make_shared<DbCatalogue>(std::move(db));
}

}  // namespace orvane::domain::search

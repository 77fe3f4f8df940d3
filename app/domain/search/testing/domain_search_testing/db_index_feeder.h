/*
 * Lets the index builder read libraries, tags and file rows straight from the database through the
 * Catalogue interface. build hands the feeder itself to rebuild_all, which fills a new state from
 * it. Database errors from libraries and read_files are turned into CatalogueError with kind
 * Other, and build throws when the rebuild fails.
 */
#pragma once
// Builds the search index from a real catalogue, so the index and the rows the
// search service fetches come from one source in tests and benchmarks.
#include <stdexcept>

#include "database/db.h"
#include "database/libraries.h"
#include "search_index/builder.h"
#include "search_index/catalogue.h"
#include "search_index/state.h"

namespace orvane::domain::search::testing {

class DbIndexFeeder final : public search_index::Catalogue {
 public:
  explicit DbIndexFeeder(infra::database::Db& db) : db_(db) {}

  Result<std::vector<search_index::CatalogueLibrary>, search_index::CatalogueError> libraries() override {
    auto list = infra::database::load_library_list(db_);
    if (!list) return unexpected(search_index::CatalogueError{search_index::CatalogueErrorKind::Other,
                                                              list.error().display()});
    std::vector<search_index::CatalogueLibrary> out;
    // Filled by position, so a field added or moved in CatalogueLibrary needs this line changed
    // too. The last value is the same for all libraries.
    for (const auto& l : list->entries) out.push_back({l.id, l.uuid, l.root_path, l.display_name, 1});
    return out;
  }
  Result<std::vector<search_index::CatalogueTag>, search_index::CatalogueError> tags() override {
    std::vector<search_index::CatalogueTag> out;
    infra::database::db::with_core(db_, [&](infra::database::Connection& c) {
      // SQLite sorts NULL first, so tags without a parent come before the others; id settles ties
      // and keeps the order repeatable.
      auto stmt = c.prepare("SELECT id, name, parent_id, sort_order FROM tags ORDER BY parent_id, sort_order, id");
      // A failed prepare skips the loop and a failed step ends it, so the caller gets the tags
      // read so far.
      while (stmt && stmt->step().value_or(false)) {
        search_index::CatalogueTag t;
        t.id = static_cast<std::uint32_t>(stmt->get_i64(0).value_or(0));
        t.name = stmt->get_text(1).value_or("");
        // The getter returns a Result around an optional. A failed read is folded into NULL here,
        // and parent_id then keeps its default.
        auto parent = stmt->get_opt_i64(2).value_or(std::nullopt);
        if (parent) t.parent_id = static_cast<std::uint32_t>(*parent);
        out.push_back(std::move(t));
      }
    });
    return out;
  }
  // Works in two passes over one connection: first all files go to the sink, then all file-tag
  // pairs, so a file is delivered before its tags.
  Result<void, search_index::CatalogueError> read_files(const std::string& uuid,
                                                       search_index::LibraryRowSink& sink) override {
    using infra::database::Connection;
    using infra::database::DbError;
    auto read = infra::database::db::with_library(db_, uuid, [&](Connection& c) -> Result<void, DbError> {
      // The getters below use column numbers, 0 for id up to 17 for ucs, so a column added in the
      // middle shifts all that follow. The two subqueries give NULL for a file without that
      // metadata key.
      auto stmt = c.prepare(
          "SELECT id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
          "sample_rate, bit_depth, channels, bit_rate, duration_ms, loop_start_sample, "
          "loop_end_sample, encoding, rating, "
          "(SELECT value FROM lib.file_metadata m WHERE m.file_id = f.id AND m.key = 'title'), "
          "(SELECT value FROM lib.file_metadata m WHERE m.file_id = f.id AND m.key = 'ucs') "
          "FROM lib.files f ORDER BY id");
      if (!stmt) return unexpected(DbError(stmt.error()));
      // A step that fails ends the loop like the last row does; only a failed prepare is returned
      // as an error.
      while (stmt->step().value_or(false)) {
        search_index::CatalogueFile f;
        f.id = stmt->get_i64(0).value_or(0);
        f.relative_path = stmt->get_text(1).value_or("");
        f.file_name = stmt->get_text(2).value_or("");
        f.extension = stmt->get_text(3).value_or("");
        // From here on an absent value stays nullopt, so the index can tell an unknown size or
        // rating from 0. The id and the three texts above fall back to 0 or empty.
        f.size_bytes = stmt->get_opt_i64(4).value_or(std::nullopt);
        f.modified_at = stmt->get_opt_i64(5).value_or(std::nullopt);
        f.scanned_at = stmt->get_opt_i64(6).value_or(std::nullopt);
        f.sample_rate = stmt->get_opt_i64(7).value_or(std::nullopt);
        f.bit_depth = stmt->get_opt_i64(8).value_or(std::nullopt);
        f.channels = stmt->get_opt_i64(9).value_or(std::nullopt);
        f.bit_rate = stmt->get_opt_i64(10).value_or(std::nullopt);
        f.duration_ms = stmt->get_opt_i64(11).value_or(std::nullopt);
        f.loop_start = stmt->get_opt_i64(12).value_or(std::nullopt);
        f.loop_end = stmt->get_opt_i64(13).value_or(std::nullopt);
        f.encoding = stmt->get_opt_text(14).value_or(std::nullopt);
        f.rating = stmt->get_opt_i64(15).value_or(std::nullopt);
        f.title = stmt->get_opt_text(16).value_or(std::nullopt);
        f.ucs = stmt->get_opt_text(17).value_or(std::nullopt);
        sink.file(std::move(f));
      }
      auto tags = c.prepare("SELECT file_id, tag_id FROM lib.file_tags ORDER BY file_id, tag_id");
      if (!tags) return unexpected(DbError(tags.error()));
      while (tags->step().value_or(false)) {
        sink.file_tag(tags->get_i64(0).value_or(0), static_cast<std::uint32_t>(tags->get_i64(1).value_or(0)));
      }
      return {};
    });
    if (!read) {
      return unexpected(search_index::CatalogueError{search_index::CatalogueErrorKind::Other,
                                                     read.error().display()});
    }
    return {};
  }

  // A fresh state built from the catalogue.
  std::unique_ptr<search_index::SearchIndexState> build() {
    auto state = std::make_unique<search_index::SearchIndexState>();
    auto built = search_index::rebuild_all(*this, *state);
    if (!built) throw std::runtime_error(built.error().message);
    return state;
  }

 private:
  // Not owned: the Db has to outlive the feeder.
  infra::database::Db& db_;
};

}  // namespace orvane::domain::search::testing

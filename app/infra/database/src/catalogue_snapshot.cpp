// Loading a library's catalogue into the search index's parts, and the saves.
#include "database/catalogue_snapshot.h"

#include <fmt/format.h>

#include <unordered_map>

#include "base/unicode.h"
#include "text.h"
#include "try.h"

namespace orvane::infra::database {

namespace {

// Streams a library's file rows from the attached lib schema into a CatalogueSink, folding
// nullable and out-of-range database values into narrow fixed-width columns on the way.
// load_library_rows does that work; save_library_index_files runs it into a new builder and saves
// the result under a folder, and save_libraries_worker repeats this over a shared list, claiming
// entries through one atomic counter and leaving on one stop flag. The other loaders are direct
// reads of libraries, ratings and tag pairs. A failed step returns its DbError at once, so a sink
// may by then hold part of the rows.
constexpr std::string_view kFileQuery =
    "SELECT f.id, f.relative_path, f.file_name, f.extension,\n"
    "                f.size_bytes, f.modified_at, f.scanned_at,\n"
    "                f.sample_rate, f.bit_depth, f.channels,\n"
    "                f.bit_rate, f.duration_ms,\n"
    "                f.loop_start_sample, f.loop_end_sample,\n"
    "                f.encoding, f.rating,\n"
    "                m_title.value  AS title,\n"
    "                m_artist.value AS artist,\n"
    "                m_genre.value  AS genre,\n"
    "                m_desc.value   AS description,\n"
    "                m_ucs.value    AS ucs\n"
    "         FROM lib.files f\n"
    "         LEFT JOIN lib.file_metadata m_title  ON m_title.file_id  = f.id AND m_title.key  = 'title'\n"
    "         LEFT JOIN lib.file_metadata m_artist ON m_artist.file_id = f.id AND m_artist.key = 'artist'\n"
    "         LEFT JOIN lib.file_metadata m_genre  ON m_genre.file_id  = f.id AND m_genre.key  = 'genre'\n"
    "         LEFT JOIN lib.file_metadata m_desc   ON m_desc.file_id   = f.id AND m_desc.key   = 'description'\n"
    "         LEFT JOIN lib.file_metadata m_ucs    ON m_ucs.file_id    = f.id AND m_ucs.key    = 'ucs'\n"
    "         ORDER BY f.id";

// Null, values below 1 and values above 4294967295 all become 0. The range is tested before the
// cast, so 4294967297 gives 0 and not the 1 that truncation would leave.
std::uint32_t positive_u32(const std::optional<std::int64_t>& v) {
  return v && *v >= 1 && *v <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(*v) : 0;
}

// Out-of-range input becomes 0 instead of wrapping: 300 gives 0, where a bare cast would give 44.
std::uint8_t small_u8(const std::optional<std::int64_t>& v) {
  return v && *v >= 0 && *v <= 255 ? static_cast<std::uint8_t>(*v) : 0;
}

// Saturates where the helpers above fall back to zero: -1 gives 0, 9 gives 5.
std::uint8_t clamp_rating(std::int64_t v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 5 ? 5 : v);
}

std::uint32_t id_or_zero(std::int64_t v) {
  return v >= 1 && v <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(v) : 0;
}

}  // namespace

// Matches exactly, so the caller must pass lower case without a dot; "WAV" or ".wav" would fall
// through to 255, the code for everything unlisted.
std::uint8_t format_code_from_ext(std::string_view ext) {
  if (ext == "wav") return 0;
  if (ext == "aif" || ext == "aiff") return 1;
  if (ext == "mp3") return 2;
  if (ext == "flac") return 3;
  if (ext == "aac") return 4;
  if (ext == "ogg") return 5;
  if (ext == "m4a") return 6;
  return 255;
}

// Spaces around the text and its case do not matter: " IEEE_Float " counts as float. A missing
// encoding does not.
bool is_float_encoding(const std::optional<std::string>& encoding) {
  if (!encoding) return false;
  auto lower = ascii_lower(trim(*encoding));
  return lower == "ieee_float" || lower == "float";
}

// Works in two passes: the first appends every file and remembers its row number, the second
// groups the tag links by that number. The connection must have the library attached as lib, since
// both queries name that schema.
Result<void, DbError> load_library_rows(Connection& conn, std::uint32_t library_id,
                                        CatalogueSink& sink) {
  std::unordered_map<std::int64_t, std::uint32_t> row_of;
  {
    DB_TRY_ASSIGN(auto stmt, conn.prepare(kFileQuery));
    for (;;) {
      DB_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      // Read before append_columns, so this is the number the new row is taken to have: with 3
      // rows in the sink, the next file is row 3. The texts, folder entry and tags below are all
      // filed under it.
      std::uint32_t row = sink.row_count();
      SnapshotColumns c;
      // The column indexes follow kFileQuery's select list by position: 0 to 15 come from
      // lib.files, 16 to 20 from the metadata joins. A column added in the middle of the query
      // shifts every index after it.
      DB_TRY_ASSIGN(c.file_id, stmt.get_i64(0));
      DB_TRY_ASSIGN(auto relative_path, stmt.get_text(1));
      SnapshotTexts texts;
      DB_TRY_ASSIGN(texts.file_name, stmt.get_text(2));
      DB_TRY_ASSIGN(auto extension, stmt.get_text(3));
      DB_TRY_ASSIGN(auto size, stmt.get_i64(4));
      DB_TRY_ASSIGN(c.modified_at, stmt.get_i64(5));
      DB_TRY_ASSIGN(c.scanned_at, stmt.get_i64(6));
      DB_TRY_ASSIGN(auto sample_rate, stmt.get_opt_i64(7));
      DB_TRY_ASSIGN(auto bit_depth, stmt.get_opt_i64(8));
      DB_TRY_ASSIGN(auto channels, stmt.get_opt_i64(9));
      DB_TRY_ASSIGN(auto bit_rate, stmt.get_opt_i64(10));
      DB_TRY_ASSIGN(auto duration, stmt.get_opt_i64(11));
      DB_TRY_ASSIGN(auto loop_start, stmt.get_opt_i64(12));
      DB_TRY_ASSIGN(auto loop_end, stmt.get_opt_i64(13));
      DB_TRY_ASSIGN(auto encoding, stmt.get_opt_text(14));
      // Read as a required integer: a NULL rating ends the whole load with a column type error,
      // unlike the optional columns around it.
      DB_TRY_ASSIGN(auto rating, stmt.get_i64(15));
      DB_TRY_ASSIGN(auto title, stmt.get_opt_text(16));
      DB_TRY_ASSIGN(auto artist, stmt.get_opt_text(17));
      DB_TRY_ASSIGN(auto genre, stmt.get_opt_text(18));
      DB_TRY_ASSIGN(auto description, stmt.get_opt_text(19));
      DB_TRY_ASSIGN(auto ucs, stmt.get_opt_text(20));

      c.library_id = library_id;
      // The ASCII path covers ordinary extensions; only one with other characters goes through
      // to_lower.
      c.format_code = format_code_from_ext(is_ascii(extension) ? ascii_lower(extension)
                                                               : to_lower(extension));
      c.duration_ms = positive_u32(duration);
      c.channels = small_u8(channels);
      c.bit_depth = small_u8(bit_depth);
      c.float_flag = is_float_encoding(encoding) ? 1 : 0;
      c.bit_rate = positive_u32(bit_rate);
      c.sample_rate = positive_u32(sample_rate);
      // Tests presence, not value: a loop starting at sample 0 still sets the flag, while a start
      // without an end leaves it 0.
      c.loop_flag = loop_start && loop_end ? 1 : 0;
      // Checked before the cast, as -1 would otherwise turn into the largest 64-bit size.
      c.size_bytes = size < 0 ? 0 : static_cast<std::uint64_t>(size);
      c.rating = clamp_rating(rating);
      sink.append_columns(c);
      row_of[c.file_id] = row;

      // A file without a metadata row and one with an empty value look the same from here on.
      texts.title = title.value_or("");
      texts.artist = artist.value_or("");
      texts.description = description.value_or("");
      texts.genre = genre.value_or("");
      texts.ucs = ucs.value_or("");
      sink.add_texts(row, texts);
      sink.add_folder_entry(row, library_id, std::move(relative_path));
    }
  }
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> tags_of;
  {
    DB_TRY_ASSIGN(auto stmt, conn.prepare("SELECT file_id, tag_id FROM lib.file_tags"));
    for (;;) {
      DB_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      DB_TRY_ASSIGN(auto file_id, stmt.get_i64(0));
      DB_TRY_ASSIGN(auto tag_id, stmt.get_i64(1));
      auto it = row_of.find(file_id);
      // A tag link whose file was not among the rows loaded above has no row to attach to and is
      // skipped.
      if (it == row_of.end()) continue;
      tags_of[it->second].push_back(static_cast<std::uint32_t>(tag_id));
    }
  }
  // Sent only after all links are read, so each tagged row gets one call with its full list.
  // Untagged rows get no call, and the rows come in no set order.
  for (auto& [row, tags] : tags_of) sink.set_row_tags(row, std::move(tags));
  return {};
}

// Returns the number of rows saved. The catalogue is read completely before the disk is touched,
// so a failed read creates no folder.
Result<std::uint32_t, DbError> save_library_index_files(Db& db, std::uint32_t library_id,
                                                        const std::string& uuid,
                                                        const std::filesystem::path& index_dir,
                                                        const LibraryIndexBuilderFactory& factory,
                                                        const std::string& display_path) {
  auto builder = factory();
  DB_TRY(db::with_library(db, uuid, [&](Connection& conn) {
    return load_library_rows(conn, library_id, *builder);
  }));
  auto fail = [&](const std::string& io_text) {
    return DbError::other(fmt::format("per-library 索引保存に失敗 ({}): {}", uuid, io_text));
  };
  // The error_code overload reports a failed creation through ec, letting it go back as a DbError
  // instead of an exception.
  std::error_code ec;
  std::filesystem::create_directories(index_dir, ec);
  if (ec) return unexpected(fail(ec.message()));
  auto saved = builder->save(index_dir, library_id, display_path);
  if (!saved) return unexpected(fail(saved.error()));
  return builder->row_count();
}

Result<std::vector<RebuildLibraryRow>, DbError> load_libraries_for_rebuild(Db& db) {
  return db::with_core(db, [](Connection& conn) -> Result<std::vector<RebuildLibraryRow>, DbError> {
    // NULLIF turns an empty display_path into NULL and COALESCE then takes root_path, so a NULL
    // and an empty display path both show the root.
    DB_TRY_ASSIGN(auto stmt, conn.prepare(
        "SELECT id, uuid, COALESCE(NULLIF(display_path, ''), root_path), display_name FROM "
        "libraries ORDER BY id"));
    std::vector<RebuildLibraryRow> rows;
    rows.reserve(4);
    for (;;) {
      DB_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      RebuildLibraryRow row;
      DB_TRY_ASSIGN(auto id, stmt.get_i64(0));
      // An id outside 1 to 4294967295 becomes 0, but the library stays in the list.
      row.id = id_or_zero(id);
      DB_TRY_ASSIGN(row.uuid, stmt.get_text(1));
      DB_TRY_ASSIGN(row.path, stmt.get_text(2));
      DB_TRY_ASSIGN(row.display_name, stmt.get_text(3));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// plain_root picks root_path itself; otherwise a non-empty display_path wins over it. Both queries
// keep the same column order, so one reader serves them.
Result<std::vector<IndexLibraryRow>, DbError> load_index_libraries(Db& db, bool plain_root) {
  std::string sql = plain_root
                        ? "SELECT id, uuid, folder_index_state, root_path FROM libraries ORDER BY id"
                        : "SELECT id, uuid, folder_index_state, COALESCE(NULLIF(display_path, ''), "
                          "root_path) FROM libraries ORDER BY id";
  return db::with_core(db, [&](Connection& conn) -> Result<std::vector<IndexLibraryRow>, DbError> {
    DB_TRY_ASSIGN(auto stmt, conn.prepare(sql));
    std::vector<IndexLibraryRow> rows;
    for (;;) {
      DB_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      IndexLibraryRow row;
      DB_TRY_ASSIGN(auto state, stmt.get_text(2));
      // "ready" gives 1 and "error" gives 2; any other state text counts as 0.
      row.folder_index_state = state == "ready" ? 1 : state == "error" ? 2 : 0;
      DB_TRY_ASSIGN(auto id, stmt.get_i64(0));
      row.id = id_or_zero(id);
      DB_TRY_ASSIGN(row.uuid, stmt.get_text(1));
      DB_TRY_ASSIGN(row.path, stmt.get_text(3));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// Meant for several threads sharing one ParallelSave. Results carry the library's index because
// workers finish in no fixed order.
std::vector<std::pair<std::size_t, Result<std::uint32_t, DbError>>> save_libraries_worker(
    const ParallelSave& work) {
  std::vector<std::pair<std::size_t, Result<std::uint32_t, DbError>>> results;
  while (!work.stop->load()) {
    // fetch_add hands each index to one worker only. The counter runs past the end of the list,
    // which is how the workers learn that nothing is left.
    std::size_t index = work.next_index->fetch_add(1);
    // The flag is tested again after the claim, so a claimed index may end up with no result
    // entry: that library was not tried.
    if (index >= work.libraries->size() || work.stop->load()) break;
    const auto& lib = (*work.libraries)[index];
    Result<std::uint32_t, DbError> result = 0u;
    // The uuid becomes a folder name under index_root, so its form is checked before the paths are
    // joined.
    if (!is_valid_library_uuid(lib.uuid)) {
      result = unexpected(DbError::other(fmt::format("invalid library uuid: {}", lib.uuid)));
    } else {
      result = save_library_index_files(*work.db, lib.id, lib.uuid, work.index_root / lib.uuid,
                                        work.factory, lib.path);
    }
    // Other workers finish the library they are on and then leave. The failure itself is still
    // recorded below.
    if (!result) work.stop->store(true);
    results.emplace_back(index, std::move(result));
  }
  return results;
}

Result<void, DbError> load_library_rows_for_rebuild(Db& db, const std::string& uuid,
                                                    std::uint32_t library_id, CatalogueSink& sink) {
  return db::with_library(db, uuid, [&](Connection& conn) {
    return load_library_rows(conn, library_id, sink);
  });
}

Result<std::vector<FileRatingRow>, DbError> load_file_ratings(Connection& conn) {
  DB_TRY_ASSIGN(auto stmt, conn.prepare("SELECT id, relative_path, rating FROM lib.files ORDER BY id"));
  std::vector<FileRatingRow> rows;
  for (;;) {
    DB_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    FileRatingRow row;
    DB_TRY_ASSIGN(row.id, stmt.get_i64(0));
    DB_TRY_ASSIGN(row.relative_path, stmt.get_text(1));
    DB_TRY_ASSIGN(auto rating, stmt.get_i64(2));
    row.rating = clamp_rating(rating);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Gives the links as stored: ids stay 64 bits wide, and without an ORDER BY the order is not to be
// relied on.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>, DbError> load_file_tag_pairs(
    Connection& conn) {
  DB_TRY_ASSIGN(auto stmt, conn.prepare("SELECT file_id, tag_id FROM lib.file_tags"));
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  for (;;) {
    DB_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    DB_TRY_ASSIGN(auto file_id, stmt.get_i64(0));
    DB_TRY_ASSIGN(auto tag_id, stmt.get_i64(1));
    pairs.emplace_back(file_id, tag_id);
  }
  return pairs;
}

DbError global_meta_read_error(const std::string& io_text) {
  return DbError::other(fmt::format("global-meta 読込に失敗: {}", io_text));
}

DbError global_meta_save_error(const std::string& io_text) {
  return DbError::other(fmt::format("global-meta 保存に失敗: {}", io_text));
}

}  // namespace orvane::infra::database

// The import job around the procedure, the procedure itself, the new
// library's registration and the rollback.
#include "domain_transfer/library_import.h"

#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/paths.h"
#include "database/root_resolver.h"
#include "database/write_gate.h"
#include "domain_library/library_rows.h"
#include "domain_search/root_identity.h"
#include "domain_transfer/bundle_reader.h"
#include "domain_transfer/content_fingerprint.h"
#include "domain_transfer/staged_database.h"
#include "scan/scan_coordinator.h"

namespace orvane::domain::transfer {
namespace fs = std::filesystem;
namespace dbs = infra::database;

namespace {

constexpr std::string_view kTarget = "orvane::domain::library_io::import";

// The text form has 36 characters, so 37 leaves room for the closing NUL.
std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

// Prefers the clock given in the context. The system clock is held at 0 or above, so a clock set
// before the epoch gives no negative time.
std::int64_t now(const ImportContext& context) {
  if (context.now_secs) return context.now_secs();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return std::max<std::int64_t>(secs, 0);
}

}  // namespace

// The separator closes one quotation and opens the next, so two copies A and B read 「A」「B」 inside
// the sentence.
std::string unconfirmed_replacement_text(const std::vector<OlderCopy>& unconfirmed) {
  std::string names;
  for (const auto& copy : unconfirmed) names += (names.empty() ? "" : "」「") + copy.display_name;
  return "このインポートは確認されていない既存のライブラリ「" + names +
         "」を置き換えます。ライブラリファイルを追加し直して、置き換えを確かめてからもう一度お試し"
         "ください。";
}

// Words the refusal for a start that is already known not to be a folder. symlink_status looks at
// the link itself, so a link with a missing target is reported as not a folder rather than as not
// found.
std::string search_start_refusal(const std::filesystem::path& start) {
  std::error_code ec;
  const bool there = fs::exists(fs::symlink_status(start, ec));
  return (there ? "音源の検索場所がフォルダではありません: " : "音源の検索場所が見つかりません: ") +
         dbs::path_to_display_string(start);
}

std::string trim_unicode_space(std::string_view text) {
  // Unicode white space at both ends: ASCII space and controls, NBSP, the
  // U+2000 block, ideographic space and the other separators.
  auto is_space_at = [&](std::size_t i, std::size_t& len) {
    static const char* const kSpaces[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                          "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                          "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                          "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                          "\xE2\x81\x9F", "\xE3\x80\x80"};
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      len = 1;
      return true;
    }
    // Near the end of the text substr gives fewer than n bytes, and the comparison then simply
    // fails.
    for (const char* s : kSpaces) {
      std::size_t n = std::strlen(s);
      if (text.substr(i, n) == s) {
        len = n;
        return true;
      }
    }
    return false;
  };
  std::size_t begin = 0, len = 0;
  while (begin < text.size() && is_space_at(begin, len)) begin += len;
  std::size_t end = text.size();
  // Walks back one space character per round. A text of nothing but spaces has begin at its end
  // already, so the loop is skipped and the result is empty.
  while (end > begin) {
    bool found = false;
    // The longest listed space has three bytes, so the last one, two and three bytes are tried in
    // turn.
    for (std::size_t n = 1; n <= 3 && n <= end - begin; ++n) {
      std::size_t l = 0;
      // The match must reach exactly to the end, hence l == n. The lead bytes of the listed
      // sequences cannot occur inside another valid UTF-8 character, so no character is cut in
      // half.
      if (is_space_at(end - n, l) && l == n) {
        end -= n;
        found = true;
        break;
      }
    }
    if (!found) break;
  }
  return std::string(text.substr(begin, end - begin));
}

namespace {

// Runs one statement on the core database. The texts take parameters ?1, ?2 and so on, and the
// number takes the one after the last text, so the SQL must be numbered that way: with two texts,
// the number is ?3.
Result<void, dbs::DbError> exec_core(dbs::Db& db, const std::string& sql,
                                     const std::vector<std::string>& texts, std::int64_t number) {
  return dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    auto st = c.prepare(sql);
    if (!st) return unexpected(dbs::DbError(st.error()));
    int i = 1;
    for (const auto& t : texts) {
      if (auto b = st->bind(i++, std::string_view(t)); !b) return unexpected(dbs::DbError(b.error()));
    }
    if (auto b = st->bind(i, number); !b) return unexpected(dbs::DbError(b.error()));
    if (auto ran = st->execute(); !ran) return unexpected(dbs::DbError(ran.error()));
    return {};
  });
}

// Writes the final stage with the completion time. A failure is only logged, because the import
// itself has already succeeded or failed by now and its result must stand.
void update_commit_marker(const ImportContext& context, const std::string& op_id, const std::string& stage) {
  auto done = exec_core(*context.db, "UPDATE commit_marker SET stage = ?2, completed_at = ?3 WHERE op_id = ?1",
                        {op_id, stage}, now(context));
  if (!done) {
    logging::warn(kTarget, "commit_marker の更新に失敗 (op_id={}, stage={}): {}", op_id, stage,
                  done.error().display());
  }
}

// The values of the new row in libraries. root is the resolved path and display_root the path as
// it was found; an absent fs_id is stored as NULL.
struct NewLibrary {
  std::string uuid, name, root, display_root, original_uuid, fingerprint;
  std::uint32_t schema_version = 2;
  std::int64_t created_at = 0;
  std::optional<std::string> fs_id;
};

// The row and its set membership together or not at all; the id is the one
// this transaction inserted.
Result<std::uint32_t, dbs::DbError> register_imported_library(dbs::Db& db, const NewLibrary& lib) {
  return dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<std::uint32_t, dbs::DbError> {
    // An immediate transaction holds the write lock from the start, so no other connection can
    // take the same sort_order between the query and the insert.
    auto tx = c.begin(dbs::TransactionKind::Immediate);
    if (!tx) return unexpected(dbs::DbError(tx.error()));
    // Places the library after its top-level siblings. With none, COALESCE gives -1 and the first
    // sort_order is 0.
    auto order = c.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM libraries WHERE parent_folder_id IS NULL");
    if (!order) return unexpected(dbs::DbError(order.error()));
    if (auto s = order->step(); !s) return unexpected(dbs::DbError(s.error()));
    auto sort_order = order->get_i64(0);
    if (!sort_order) return unexpected(dbs::DbError(sort_order.error()));
    auto insert = c.prepare(
        "INSERT INTO libraries (uuid, display_name, root_path, display_path, source_state, created_at, "
        "schema_version, original_uuid, sort_order, content_fingerprint, root_fs_id) "
        "VALUES (?1, ?2, ?3, ?4, 'attached', ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!insert) return unexpected(dbs::DbError(insert.error()));
    // The braces run the ten binds from left to right before the loop starts; the loop then
    // returns the first one that failed.
    for (auto bound : {insert->bind(1, std::string_view(lib.uuid)), insert->bind(2, std::string_view(lib.name)),
                       insert->bind(3, std::string_view(lib.root)), insert->bind(4, std::string_view(lib.display_root)),
                       insert->bind(5, lib.created_at), insert->bind(6, std::int64_t{lib.schema_version}),
                       insert->bind(7, std::string_view(lib.original_uuid)), insert->bind(8, *sort_order),
                       insert->bind(9, std::string_view(lib.fingerprint)),
                       lib.fs_id ? insert->bind(10, std::string_view(*lib.fs_id)) : insert->bind_null(10)}) {
      if (!bound) return unexpected(dbs::DbError(bound.error()));
    }
    if (auto ran = insert->execute(); !ran) return unexpected(dbs::DbError(ran.error()));
    // Read straight after the insert, because another insert on this connection, such as one for
    // set membership, would change the value.
    const std::int64_t id = c.last_insert_rowid();
    // A set deleted while its uuid stayed in the settings must not fail the import.
    if (auto joined =
            library::add_library_set_members(c, id, library::MissingActiveSet::CountsAsNone);
        !joined) {
      return unexpected(joined.error());
    }
    if (auto committed = tx->commit(); !committed) return unexpected(dbs::DbError(committed.error()));
    return static_cast<std::uint32_t>(id);
  });
}

// Removes what an import left on disk and in the analysis database. The cached connection goes
// first, so that it does not stay open on a deleted folder. A step that fails is logged and the
// next one still runs. The row in libraries is not touched: after a registration, unregister has
// to be called first.
void rollback_library_import(dbs::Db& db, const std::string& uuid, const fs::path& folder) {
  dbs::evict_library_connection(db, uuid);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) logging::warn(kTarget, "import rollback: libs/{} の削除に失敗 ({})。手動削除が必要です", uuid, ec.message());
  auto cleaned = dbs::db::with_analysis_mut(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    auto st = c.prepare("DELETE FROM audio_features WHERE library_uuid = ?1");
    if (!st) return unexpected(dbs::DbError(st.error()));
    if (auto b = st->bind(1, std::string_view(uuid)); !b) return unexpected(dbs::DbError(b.error()));
    if (auto ran = st->execute(); !ran) return unexpected(dbs::DbError(ran.error()));
    return {};
  });
  if (!cleaned) logging::warn(kTarget, "import rollback: analysis.db の audio_features 掃除に失敗 ({})", cleaned.error().display());
}

// Undoes a registration whose later steps failed: no row may stay pointing at
// a folder that rollback removes.
void unregister(dbs::Db& db, std::uint32_t id) {
  (void)dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    auto tx = c.begin(dbs::TransactionKind::Immediate);
    if (!tx) return unexpected(dbs::DbError(tx.error()));
    // Memberships go before the library they point at, and both deletions commit together.
    for (const char* sql : {"DELETE FROM library_set_members WHERE library_id = ?1", "DELETE FROM libraries WHERE id = ?1"}) {
      auto st = c.prepare(sql);
      if (!st) return unexpected(dbs::DbError(st.error()));
      if (auto b = st->bind(1, std::int64_t{id}); !b) return unexpected(dbs::DbError(b.error()));
      if (auto ran = st->execute(); !ran) return unexpected(dbs::DbError(ran.error()));
    }
    if (auto committed = tx->commit(); !committed) return unexpected(dbs::DbError(committed.error()));
    return {};
  });
}

// The bundle's analysis rows under the new uuid; the file is deleted after.
Result<void, dbs::DbError> import_bundle_features(dbs::Db& db, const std::string& uuid, const fs::path& folder) {
  const fs::path file = folder / "audio_features.db";
  std::error_code ec;
  // A bundle without analysis rows has no such file, and that counts as success.
  if (!fs::exists(file, ec)) return {};
  auto copied = dbs::db::with_analysis_mut(db, [&](dbs::Connection& c) -> Result<std::int64_t, dbs::DbError> {
    if (auto attached = dbs::attach_database(c, "imp", file); !attached) return unexpected(attached.error());
    // Each row keeps its file_id and takes the new library's uuid in place of the bundle's. A row
    // that is already there under the same key is replaced.
    auto st = c.prepare(
        "INSERT OR REPLACE INTO audio_features (library_uuid, file_id, extractor_name, extractor_version, value, "
        "created_at) SELECT ?1, file_id, extractor_name, extractor_version, value, created_at FROM imp.audio_features");
    // Errors are collected here rather than returned, so that the DETACH below runs on each path
    // once the file is attached. Otherwise "imp" would stay attached to a connection that others
    // go on using.
    Result<std::int64_t, dbs::DbError> out;
    if (!st) {
      out = unexpected(dbs::DbError(st.error()));
    } else if (auto b = st->bind(1, std::string_view(uuid)); !b) {
      out = unexpected(dbs::DbError(b.error()));
    } else if (auto ran = st->execute(); !ran) {
      out = unexpected(dbs::DbError(ran.error()));
    } else {
      out = *ran;
    }
    // Destroys the statement first, since SQLite refuses to detach a database that a statement is
    // still using.
    st = dbs::SqlResult<dbs::Statement>(dbs::Statement());
    (void)c.execute_batch("DETACH DATABASE imp");
    return out;
  });
  if (!copied) return unexpected(copied.error());
  logging::debug(kTarget, "import: audio_features を {} 件取り込みました (uuid={})", *copied, uuid);
  // The rows are copied by now, so a file that cannot be deleted costs disk space but does not
  // fail the import.
  fs::remove(file, ec);
  if (ec) logging::warn(kTarget, "import: transient audio_features.db の削除に失敗 ({})", ec.message());
  return {};
}

// Lets one import at a time through its commit section.
std::mutex& import_commit_lock() {
  // A function-local static gives one mutex for the whole process, created on first use.
  static std::mutex lock;
  return lock;
}

// The scan claims of the older copies, given back on every way out.
struct ScanClaims {
  infra::scan::ScanCoordinator* coordinator;
  std::vector<std::uint32_t> ids;
  // Empties the list, so a later call, or the destructor after an explicit release, gives nothing
  // back twice.
  void release() {
    for (auto id : ids) coordinator->release_library_scan(id);
    ids.clear();
  }
  ~ScanClaims() {
    if (coordinator) release();
  }
};

// Compares by library id and keeps the order of the listing. An empty result means the user has
// agreed to each replacement.
std::vector<OlderCopy> unconfirmed_copies(const std::vector<OlderCopy>& listed,
                                          const std::vector<std::uint32_t>& confirmed) {
  std::vector<OlderCopy> out;
  for (const auto& copy : listed) {
    if (std::find(confirmed.begin(), confirmed.end(), copy.library_id) == confirmed.end())
      out.push_back(copy);
  }
  return out;
}

Result<void, LibraryIoError> write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // One test after close covers opening, writing and the final flush, because a stream keeps its
  // error state.
  if (!out) return unexpected(LibraryIoError::io(std::strerror(errno)));
  return {};
}

// Where the bundle's files are on this computer; refused when none is found.
Result<BundleMatchResult, LibraryIoError> locate_bundle_files(const ImportContext& context,
                                                              const ImportRequest& request,
                                                              const Manifest& manifest,
                                                              const fs::path& staging) {
  const auto hint = path_hint_folder_name(manifest.path_hint);
  // The search also covers roots already registered for libraries that share the bundle's
  // fingerprint or original uuid.
  auto search = with_registered_roots(request.search, *context.db, manifest.content_fingerprint, manifest.original_uuid);
  if (!search) return unexpected(LibraryIoError(search.error()));
  BundleMatchResult match;
  {
    // The inner block closes the staged database before the later steps delete from, rewrite or
    // move the staging folder.
    auto meta = open_untrusted_database(staging / "meta.db");
    ORVANE_TRY(meta);
    auto matched = match_bundle_files(*meta, *search, request.precision, hint, context.cancel, request.probe);
    if (!matched) return unexpected(bundle_database_refusal("meta.db", std::move(matched.error())));
    match = std::move(*matched);
  }
  // A root without a single matched file is refused as well. The example paths from the match go
  // into the message to show the user what was looked for.
  if (!match.root || match.matched == 0) {
    std::string examples;
    for (const auto& e : match.examples) examples += (examples.empty() ? "" : ", ") + e;
    return unexpected(LibraryIoError::message("音源の検索場所にライブラリのファイルが見つかりませんでした (例: " +
                                              examples + ")。場所を確認してください。"));
  }
  return match;
}

// The staged catalogue without the bundle's tags, and its manifest rewritten
// for the new library; gives the staged files' content fingerprint.
Result<std::string, LibraryIoError> restamp_staged_library(const fs::path& staging, Manifest& manifest,
                                                           const std::string& name, const std::string& uuid,
                                                           std::uint32_t imported) {
  std::error_code ec;
  std::string fingerprint;
  {
    auto meta = open_untrusted_database(staging / "meta.db");
    ORVANE_TRY(meta);
    // Computed from the staged table after any pruning, so it describes the files that are really
    // imported and can differ from the bundle's own value when missing files were left out.
    auto fp = compute_content_fingerprint(*meta, "files");
    if (!fp) return unexpected(LibraryIoError(fp.error()));
    fingerprint = std::move(*fp);
    // The bundle's tags are not imported: tags arrive only from this
    // computer's own copies of the library.
    if (auto ok = meta->execute_batch("DELETE FROM file_tags"); !ok) return unexpected(LibraryIoError(ok.error()));
  }
  // A snapshot that does not exist is no error here; only a failed deletion sets ec.
  fs::remove(staging / "tags-snapshot.json", ec);
  if (ec) return unexpected(LibraryIoError::io(ec));
  // Changes the caller's manifest in place. original_uuid is left alone, since it is what links
  // this library to other copies from the same origin.
  manifest.uuid = uuid;
  manifest.display_name = name;
  manifest.tags_included = false;
  manifest.file_count = imported;
  manifest.content_fingerprint = fingerprint;
  if (auto ok = write_file(staging / "manifest.json", serialize_ovlib_manifest(manifest)); !ok) {
    return unexpected(ok.error());
  }
  return fingerprint;
}

// Tags, ratings and colours of the older copies are written now, outside
// the locks; the commit section only checks that they still hold. Nothing is
// carried while a copy awaits the user's confirmation.
std::vector<PreAppliedCarry> pre_apply_older_copies(const ImportContext& context, const ImportRequest& request,
                                                    const std::optional<std::string>& bundle_fingerprint,
                                                    const Manifest& manifest, const std::string& uuid) {
  dbs::Db& db = *context.db;
  std::vector<PreAppliedCarry> carries;
  // A failed listing costs only the work done ahead of time. The commit section makes its own
  // listing, and the empty result here is valid input for it.
  if (auto first = list_older_copies(db, bundle_fingerprint, manifest.original_uuid); !first) {
    logging::record(logging::Level::Warn, kTarget,
                    "上書きインポート: 置き換え候補の事前の列挙に失敗 (確定区間の中で作り直します)",
                    {{"error", first.error().display()}});
  } else if (!first->empty() &&
             unconfirmed_copies(*first, request.confirmed_replacements).empty()) {
    std::vector<std::uint32_t> ids;
    for (const auto& copy : *first) ids.push_back(copy.library_id);
    if (context.step) context.step("pre-apply");
    carries = pre_apply_carries(db, uuid, ids);
  }
  return carries;
}

// Claims the scans of the older copies; gives the names of those another
// task holds.
std::vector<std::string> claim_older_copies(const ImportContext& context, const std::vector<OlderCopy>& listing,
                                            ScanClaims& claims) {
  // Goes on after a busy copy so that the message can name each one. Claims that succeeded stay in
  // claims, and the caller has to release them.
  std::vector<std::string> busy;
  for (const auto& copy : listing) {
    // Without a coordinator there are no scans to hold off, so nothing is claimed and nothing
    // counts as busy.
    if (!context.coordinator) continue;
    if (context.coordinator->claim_library_scan(copy.library_id)) {
      claims.ids.push_back(copy.library_id);
    } else {
      busy.push_back(copy.display_name);
    }
  }
  return busy;
}

// What is left of the replaced copies once the new library holds their place.
void remove_replaced_copies(dbs::Db& db, const std::vector<std::string>& replaced_uuids) {
  // Takes only the uuids that the replacement reported as replaced, so a copy whose replacement
  // failed keeps its files. Errors in removing embeddings are logged, and the files are still
  // removed.
  const fs::path libs = db.data_dir() / "libs";
  for (const auto& old : replaced_uuids) {
    dbs::remove_library_root(db.root_resolver(), old);
    if (auto cleaned = dbs::delete_library_audio_features(db, old); !cleaned) {
      logging::warn(kTarget, "上書きインポート: 旧ライブラリの埋め込みを消せませんでした ({})",
                    cleaned.error().display());
    }
    infra::scan::remove_library_files(
        libs, old, [&](const std::string& u) { dbs::evict_library_connection(db, u); });
  }
}

// With 10 files in the bundle, 7 matched and 3 missing, imported is 7 when missing files are
// excluded and 10 otherwise.
void log_import_done(const ImportRequest& request, const Manifest& manifest, const std::string& name,
                     const BundleMatchResult& match, const ImportOutcome& outcome) {
  const auto& r = outcome.replace;
  logging::record(logging::Level::Info, kTarget, ".ovlib インポート完了",
                  {{"library_id", std::to_string(outcome.library_id)},
                   {"display_name", name},
                   {"matched", std::to_string(match.matched)},
                   {"missing", std::to_string(match.missing)},
                   {"imported", std::to_string(outcome.file_count)},
                   {"exclude_missing", request.exclude_missing ? "true" : "false"},
                   {"total_in_ovlib", std::to_string(match.total)},
                   {"audio_features_included", manifest.audio_features_included ? "true" : "false"},
                   {"replaced", r.replaced_name.value_or("")},
                   {"carried_items", std::to_string(r.carried_items)},
                   {"dropped_items", std::to_string(r.dropped_items)},
                   {"dropped_items_old_missing", std::to_string(r.dropped_items_old_missing)},
                   {"smart_repointed", std::to_string(r.smart_repointed)},
                   {"tags_carried", std::to_string(r.tags_carried)},
                   {"ratings_kept", std::to_string(r.ratings_kept)},
                   {"replace_failed", std::to_string(r.replace_failed.size())},
                   {"replace_check_failed", r.replace_check_failed ? "true" : "false"}});
}

// Takes the bundle from staging to a registered library: extract, verify, locate the audio files,
// prune, restamp, move into place, then register, copy analysis rows and replace older copies
// under the locks. Before the move a failure needs no cleanup here, because the caller deletes the
// staging folder. After the move each failing path must call rollback_library_import itself, and
// after registration also unregister.
Result<ImportOutcome, LibraryIoError> import_ovlib(const ImportContext& context, const ImportRequest& request,
                                                   Manifest manifest, const std::string& name,
                                                   const std::string& uuid, const fs::path& staging) {
  dbs::Db& db = *context.db;
  auto step = [&](std::string_view s) {
    if (context.step) context.step(s);
  };
  if (auto ok = extract_bundle_entries(request.bundle, staging, context.cancel); !ok) return unexpected(ok.error());
  // Runs before any staged database is opened, so the later steps work on entries already compared
  // with the manifest.
  if (auto ok = verify_staged_bundle(staging, manifest, context.cancel); !ok) return unexpected(ok.error());
  auto located = locate_bundle_files(context, request, manifest, staging);
  ORVANE_TRY(located);
  const BundleMatchResult match = std::move(*located);
  std::error_code ec;
  // The resolved path is stored as the library's root, while the path as found is kept for
  // display.
  fs::path root = fs::canonical(*match.root, ec);
  if (ec) return unexpected(LibraryIoError::message("ライブラリルートを解決できません: " + ec.message()));
  // Matched files are always kept; missing ones are added unless the request excludes them.
  std::vector<std::int64_t> kept = match.matched_ids;
  if (!request.exclude_missing) kept.insert(kept.end(), match.missing_ids.begin(), match.missing_ids.end());
  const auto imported = static_cast<std::uint32_t>(std::min<std::size_t>(kept.size(), 0xFFFFFFFFu));
  // Pruning is needed only when some of the bundle's files are left out. If 7 of 10 are kept the
  // other 3 are pruned; if all are kept the staged files stay as extracted.
  if (match.total > imported) {
    if (auto ok = prune_staged_bundle(staging, kept, manifest.waveform_included); !ok) return unexpected(ok.error());
  }
  // The bundle's own fingerprint, as read, identifies its older copies.
  const std::optional<std::string> bundle_fingerprint = manifest.content_fingerprint;
  // Overwrites manifest.content_fingerprint with the staged files' value. The bundle's own value
  // must therefore be copied out before this call, or the older copies would be looked up under
  // the wrong fingerprint.
  auto restamped = restamp_staged_library(staging, manifest, name, uuid, imported);
  ORVANE_TRY(restamped);
  const std::string fingerprint = std::move(*restamped);
  // The last look at the cancel request. From the move on, the import runs to its end or is rolled
  // back.
  if (context.cancel && context.cancel()) return unexpected(LibraryIoError::cancelled());

  auto folder = dbs::library_folder(db, uuid);
  if (!folder) return unexpected(LibraryIoError(folder.error()));
  step("move");
  // Moves the whole folder in one step, so the library folder never appears half filled. It fails
  // if a non-empty folder already has that name.
  if (::rename(staging.c_str(), folder->c_str()) != 0) return unexpected(LibraryIoError::io(std::strerror(errno)));

  NewLibrary lib;
  lib.uuid = uuid;
  lib.name = name;
  lib.root = dbs::path_to_display_string(root);
  lib.display_root = dbs::path_to_display_string(*match.root);
  lib.original_uuid = manifest.original_uuid;
  lib.fingerprint = fingerprint;
  lib.schema_version = manifest.schema_version;
  lib.created_at = now(context);
  lib.fs_id = search::library_root_id_or_defer(root);

  std::vector<PreAppliedCarry> carries =
      pre_apply_older_copies(context, request, bundle_fingerprint, manifest, uuid);

  // The commit section: no database clear, and one import at a time from
  // the second listing of older copies to their replacement.
  std::optional<SharedGateGuard> gate_hold;
  // The gate is taken before the import lock and given back after it. Keep this order wherever
  // both are held, or two tasks could wait for each other.
  if (context.gate) gate_hold.emplace(context.gate->fair_gate());
  std::unique_lock commit(import_commit_lock());
  // Listed again under the lock, because another import may have registered or replaced copies
  // since the first listing. The declaration order below also matters: on an early return claims
  // is destroyed first, then the lock, then the gate.
  auto listing = list_older_copies(db, bundle_fingerprint, manifest.original_uuid);
  ScanClaims claims{context.coordinator, {}};
  // A failed listing does not stop the import. No copies are checked or claimed, and the failed
  // result goes to replace_library_on_import as it is.
  if (listing) {
    // Catches a copy that appeared after the check in run_library_import and that the user has
    // never been asked about.
    if (auto unconfirmed = unconfirmed_copies(*listing, request.confirmed_replacements);
        !unconfirmed.empty()) {
      rollback_library_import(db, uuid, *folder);
      return unexpected(LibraryIoError::message(unconfirmed_replacement_text(unconfirmed)));
    }
    std::vector<std::string> busy = claim_older_copies(context, *listing, claims);
    if (!busy.empty()) {
      logging::record(logging::Level::Warn, kTarget,
                      "上書きインポート: 既存ライブラリが処理中 (スキャン・書き出しなど) "
                      "のため、取り込みを保留します",
                      {{"held", fmt::format("{}", fmt::join(busy, ", "))}, {"display_name", name}});
      // Claims, lock and gate are given back before the folder is deleted, so other tasks need not
      // wait for that. The result is a success value whose held_busy names the copies in use,
      // which lets the caller tell a postponed import from a failed one.
      claims.release();
      commit.unlock();
      gate_hold.reset();
      rollback_library_import(db, uuid, *folder);
      ImportOutcome held;
      held.total_in_ovlib = match.total;
      held.held_busy = std::move(busy);
      return held;
    }
  }

  Result<std::uint32_t, dbs::DbError> registered = unexpected(dbs::DbError::other("not registered"));
  // The step callback is the caller's code and may throw. The folder is already in place, so it
  // has to be removed before the exception travels on.
  try {
    step("register");
    registered = register_imported_library(db, lib);
  } catch (...) {
    rollback_library_import(db, uuid, *folder);
    throw;
  }
  if (!registered) {
    rollback_library_import(db, uuid, *folder);
    return unexpected(LibraryIoError(registered.error()));
  }
  // Follows the registration, so the resolver does not learn a root for a library without a row.
  dbs::set_library_root(db.root_resolver(), uuid, lib.root);
  // Analysis rows only once the row exists: a crash before this point leaves
  // a folder the start-up sweep removes, never rows of an unknown library.
  Result<void, dbs::DbError> features = unexpected(dbs::DbError::other("not copied"));
  try {
    step("features");
    features = import_bundle_features(db, uuid, *folder);
  } catch (...) {
    // Unlike the registration above, an exception is turned into an error, so that the block below
    // is the single place that undoes the registration.
    features = unexpected(dbs::DbError::other("interrupted"));
  }
  if (!features) {
    // Undone in reverse: the row and its memberships, then the resolver's entry, then the folder
    // and any analysis rows already copied.
    unregister(db, *registered);
    dbs::remove_library_root(db.root_resolver(), uuid);
    rollback_library_import(db, uuid, *folder);
    return unexpected(LibraryIoError(features.error()));
  }
  // A crash from here on leaves the new library registered beside the older
  // copies it has not yet replaced; each replacement commits as a whole.
  step("replace");
  ImportOutcome outcome{*registered, imported, match.total, {}, {}};
  // Uses the listing made under the lock together with the carries prepared outside it. Failures
  // to replace come back inside the outcome and do not undo the import.
  outcome.replace = replace_library_on_import(db, listing, *registered, uuid, std::move(carries));
  // The claims and locks are held just until the replacement is done. Deleting the old files below
  // can take long and concerns only copies that are already replaced.
  claims.release();
  commit.unlock();
  gate_hold.reset();
  remove_replaced_copies(db, outcome.replace.replaced_uuids);
  log_import_done(request, manifest, name, match, outcome);
  return outcome;
}

// A staging folder of our own: `.import-staging` is 0700 and ours, the
// folder itself is new (its name is a fresh uuid) and never a link.
Result<fs::path, LibraryIoError> make_staging(dbs::Db& db, const std::string& uuid) {
  fs::path base = db.data_dir() / "libs" / ".import-staging";
  std::error_code ec;
  fs::create_directories(base.parent_path(), ec);
  // An existing base folder is the normal case after the first import, so EEXIST is accepted here
  // and the folder is examined below.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(LibraryIoError::io(std::strerror(errno)));
  struct stat st {};
  // lstat reports a link as a link, so a link in place of the base folder is refused before chmod
  // could act on its target.
  if (::lstat(base.c_str(), &st) != 0) return unexpected(LibraryIoError::io(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return unexpected(LibraryIoError::io("unsafe staging folder: " + base.string()));
  }
  ::chmod(base.c_str(), 0700);
  fs::path staging = base / uuid;
  // Here EEXIST is an error too: the folder must be new, so no leftover content can mix with the
  // extracted files.
  if (::mkdir(staging.c_str(), 0700) != 0) return unexpected(LibraryIoError::io(std::strerror(errno)));
  return staging;
}

}  // namespace

// Runs a whole import and turns each error into a text for the user. It checks the request first,
// then writes the commit marker, makes the staging folder, calls import_ovlib and closes the
// marker with the result. The checks come before the marker, so a refused request leaves no trace
// in the database.
Result<ImportOutcome, std::string> run_library_import(const ImportContext& context, const ImportRequest& request) {
  std::string refusal;
  // The coordinator may refuse to start and then gives its reason. EndImport is created after this
  // line, so end_import is called only for an import that really began.
  if (context.coordinator && !context.coordinator->begin_import(&refusal)) return unexpected(refusal);
  struct EndImport {
    infra::scan::ScanCoordinator* c;
    ~EndImport() {
      if (c) c->end_import();
    }
  } end_import{context.coordinator};

  auto manifest = read_ovlib_bundle(request.bundle);
  if (!manifest) return unexpected(manifest.error().display());
  if (manifest->schema_version < 1 || manifest->schema_version > 2) {
    return unexpected("この .ovlib のスキーマバージョン (" + std::to_string(manifest->schema_version) +
                      ") は本バージョンでは取り込めません (対応: 1..=2)");
  }
  // Trimmed before the test, so a name made only of spaces, ideographic ones included, is refused
  // as empty.
  const std::string name = trim_unicode_space(request.display_name);
  if (name.empty()) return unexpected(std::string("ライブラリ名を入力してください。"));
  logging::info(kTarget, ".ovlib インポート開始 display_name={} ovlib={} file_count={}", name,
                dbs::path_to_display_string(request.bundle), manifest->file_count);
  std::error_code ec;
  if (!fs::is_directory(request.search.start, ec)) return unexpected(search_start_refusal(request.search.start));
  // Refused before anything is written; the commit section checks again.
  if (auto listed =
          list_older_copies(*context.db, manifest->content_fingerprint, manifest->original_uuid)) {
    // A listing that fails is passed over here, because nothing has been written yet and the
    // commit section lists again.
    if (auto unconfirmed = unconfirmed_copies(*listed, request.confirmed_replacements);
        !unconfirmed.empty()) {
      return unexpected(unconfirmed_replacement_text(unconfirmed));
    }
  }
  // uuid names the new library, its staging folder and later its final folder; op_id names only
  // this run's marker.
  const std::string uuid = new_uuid();
  const std::string op_id = new_uuid();
  // Written before the first folder is made, so that a crash at any later point leaves an open
  // marker for close_interrupted_import_markers to find.
  if (auto marked = exec_core(*context.db,
                              "INSERT INTO commit_marker (op_id, op_type, libs_affected, stage, started_at) "
                              "VALUES (?1, 'import', ?2, 'started', ?3)",
                              {op_id, uuid}, now(context));
      !marked) {
    return unexpected(marked.error().display());
  }
  auto staging = make_staging(*context.db, uuid);
  if (!staging) return unexpected(staging.error().display());
  Result<ImportOutcome, LibraryIoError> outcome = unexpected(LibraryIoError::message("not run"));
  try {
    outcome = import_ovlib(context, request, *manifest, name, uuid, *staging);
  } catch (...) {
    // An exception leaves the marker open, in the state that close_interrupted_import_markers
    // looks for. Only the staged files are cleared here; a folder already moved has been dealt
    // with in import_ovlib.
    fs::remove_all(*staging, ec);
    throw;
  }
  update_commit_marker(context, op_id, outcome ? "completed" : "verification_failed");
  // After a failure before the move this deletes the extracted files. The error code is ignored,
  // since the outcome is already settled.
  fs::remove_all(*staging, ec);  // gone already after a successful move
  if (!outcome) return unexpected(outcome.error().display());
  return *outcome;
}

}  // namespace orvane::domain::transfer

// The match keep registry and the matching databases built from it.
#include "domain_transfer/match_keep.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "domain_transfer/content_fingerprint.h"

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;

// Age is the position in keeps, not seq: storing appends at the back, and trim counts rank from
// there. The functions below take the lock before touching the list, and a pointer into keeps
// holds only while the lock is held.
struct Registry {
  std::mutex lock;
  std::vector<MatchKeep> keeps;  // oldest first
};

Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<std::uint64_t> next_seq{0};

// Beyond the 16 newest, a record loses its rows once the running total
// passes the budget, and every older one with it.
void trim(std::vector<MatchKeep>& keeps) {
  std::uint64_t total = 0;
  bool trimmed = false;
  std::size_t rank = 0;
  for (auto it = keeps.rbegin(); it != keeps.rend(); ++it, ++rank) {
    // A record already without rows still uses up a rank, because continue runs ++rank, but it
    // adds nothing to the total.
    if (!it->kept_rows) continue;
    const std::uint64_t n = it->kept_rows->size();
    // Unsigned addition wraps, so a sum smaller than total means overflow. Pinning it at the
    // maximum keeps the running total from starting again near zero.
    total = total + n < total ? UINT64_MAX : total + n;
    // The newest records keep their rows even over budget, but their sizes are already in total
    // and leave less for older ones.
    if (rank < kMatchKeepsWithRows) continue;
    if (trimmed || total > kMatchKeepRowBudget) {
      // Only the rows go. The record and its fingerprints can still be found, while
      // build_matching_db reports an error for it.
      it->kept_rows.reset();
      trimmed = true;
    }
  }
}

Result<void, LibraryIoError> run(dbs::Connection& c, std::string_view sql) {
  if (auto ok = c.execute_batch(sql); !ok)
    return unexpected(LibraryIoError(dbs::DbError(ok.error())));
  return {};
}

}  // namespace

// Replaces any record of the same bundle path, so a path has at most one entry and a stored record
// becomes the newest. Removal, append and trimming share one lock, so no other thread sees a
// half-updated list.
void store_match_keep(MatchKeep keep) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  std::erase_if(r.keeps, [&](const MatchKeep& k) { return k.bundle_path == keep.bundle_path; });
  r.keeps.push_back(std::move(keep));
  if (r.keeps.size() > kMaxMatchKeeps) {
    r.keeps.erase(r.keeps.begin(), r.keeps.end() - static_cast<std::ptrdiff_t>(kMaxMatchKeeps));
  }
  trim(r.keeps);
}

void drop_match_keep(const fs::path& bundle) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  std::erase_if(r.keeps, [&](const MatchKeep& k) { return k.bundle_path == bundle; });
}

// Copies field by field and leaves kept_rows out, which spares copying a long list under the lock.
// An unset kept_rows in the result therefore says nothing about whether the registry still has the
// rows; build_matching_db finds that out from the path and seq.
std::optional<MatchKeep> find_match_keep_fields(const fs::path& bundle) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  for (const auto& k : r.keeps) {
    if (k.bundle_path != bundle) continue;
    MatchKeep copy;
    copy.bundle_path = k.bundle_path;
    copy.original_uuid = k.original_uuid;
    copy.fingerprint_all = k.fingerprint_all;
    copy.fingerprint_present = k.fingerprint_present;
    copy.manifest_fingerprint = k.manifest_fingerprint;
    copy.bundle_size = k.bundle_size;
    copy.seq = k.seq;
    copy.bundle_modified = k.bundle_modified;
    return copy;
  }
  return std::nullopt;
}

// Shrinks the files table of scratch_meta in stages and fingerprints it twice, so the connection
// must be one whose rows may be lost. With files 1 to 4, matched 1 and 2 and missing 3, row 4 is
// deleted, fingerprint_all covers 1 to 3, row 3 is kept with not_found set, and
// fingerprint_present covers 1 and 2. A failure stores no record.
Result<void, LibraryIoError> make_match_keep(const fs::path& bundle, dbs::Connection& scratch_meta,
                                             const Manifest& manifest,
                                             const std::vector<std::int64_t>& matched_ids,
                                             const std::vector<std::int64_t>& missing_ids) {
  std::error_code ec;
  const auto size = fs::file_size(bundle, ec);
  if (ec) return unexpected(LibraryIoError::io(ec));
  const auto modified = fs::last_write_time(bundle, ec);
  if (ec) return unexpected(LibraryIoError::io(ec));
  auto db_error = [](const dbs::SqliteError& e) { return LibraryIoError(dbs::DbError(e)); };
  // The temp table lives as long as the connection, so it is emptied in case an earlier call left
  // ids in it.
  if (auto ok = run(scratch_meta,
                    "CREATE TEMP TABLE IF NOT EXISTS keep_ids (id INTEGER PRIMARY KEY); DELETE "
                    "FROM keep_ids;");
      !ok) {
    return ok;
  }
  {
    // OR IGNORE lets an id appear twice or in both lists without failing on the primary key.
    auto insert = scratch_meta.prepare("INSERT OR IGNORE INTO keep_ids (id) VALUES (?1)");
    if (!insert) return unexpected(db_error(insert.error()));
    for (const auto* ids : {&matched_ids, &missing_ids}) {
      for (auto id : *ids) {
        insert->reset();
        if (auto b = insert->bind(1, id); !b) return unexpected(db_error(b.error()));
        if (auto done = insert->execute(); !done) return unexpected(db_error(done.error()));
      }
    }
  }
  if (auto ok = run(scratch_meta, "DELETE FROM files WHERE id NOT IN (SELECT id FROM keep_ids)");
      !ok)
    return ok;
  // This fingerprint and the row list below must be taken before the missing rows are deleted.
  auto all = compute_content_fingerprint(scratch_meta, "files");
  if (!all) return unexpected(LibraryIoError(all.error()));
  const std::unordered_set<std::int64_t> missing(missing_ids.begin(), missing_ids.end());
  std::vector<KeptRow> rows;
  {
    auto st = scratch_meta.prepare("SELECT id, relative_path FROM files");
    if (!st) return unexpected(db_error(st.error()));
    for (;;) {
      auto more = st->step();
      if (!more) return unexpected(db_error(more.error()));
      if (!*more) break;
      auto id = st->get_i64(0);
      if (!id) return unexpected(db_error(id.error()));
      auto path = st->get_text(1);
      if (!path) return unexpected(db_error(path.error()));
      // KeptRow holds a 32-bit id, so a row outside that range is left out instead of wrapping:
      // 4294967296 would turn into 0.
      if (*id < 0 || *id > 0xFFFFFFFFll) continue;
      rows.push_back(
          KeptRow{std::move(*path), static_cast<std::uint32_t>(*id), missing.count(*id) != 0});
    }
  }
  {
    auto del = scratch_meta.prepare("DELETE FROM files WHERE id = ?1");
    if (!del) return unexpected(db_error(del.error()));
    for (auto id : missing_ids) {
      del->reset();
      if (auto b = del->bind(1, id); !b) return unexpected(db_error(b.error()));
      if (auto done = del->execute(); !done) return unexpected(db_error(done.error()));
    }
  }
  auto present = compute_content_fingerprint(scratch_meta, "files");
  if (!present) return unexpected(LibraryIoError(present.error()));
  MatchKeep keep;
  keep.bundle_path = bundle;
  keep.original_uuid = manifest.original_uuid;
  keep.fingerprint_all = std::move(*all);
  keep.fingerprint_present = std::move(*present);
  keep.manifest_fingerprint = manifest.content_fingerprint;
  keep.kept_rows = std::move(rows);
  keep.bundle_size = size;
  // A fresh number for each record lets build_matching_db tell a later record of the same path
  // from the one the caller looked up.
  keep.seq = next_seq.fetch_add(1);
  keep.bundle_modified = modified;
  store_match_keep(std::move(keep));
  return {};
}

// Fills slot with an in-memory files table on first use. A filled slot is returned without
// comparing bundle, seq or exclude_missing, so one slot must serve one combination of them. The
// returned pointer is valid only while slot keeps its connection.
Result<dbs::Connection*, LibraryIoError> build_matching_db(std::optional<dbs::Connection>& slot,
                                                           const fs::path& bundle,
                                                           std::uint64_t seq,
                                                           bool exclude_missing) {
  if (slot) return &*slot;
  std::vector<KeptRow> rows;
  {
    auto& r = registry();
    std::lock_guard hold(r.lock);
    const MatchKeep* found = nullptr;
    for (const auto& k : r.keeps) {
      if (k.bundle_path == bundle && k.seq == seq) found = &k;
    }
    if (!found || !found->kept_rows) {
      return unexpected(LibraryIoError::message("照合の控え (残る音の一覧) がありません"));
    }
    // The rows are copied so that the database work below runs without the registry lock.
    rows.reserve(found->kept_rows->size());
    for (const auto& row : *found->kept_rows) {
      if (!(exclude_missing && row.not_found)) rows.push_back(row);
    }
  }
  auto db_error = [](const dbs::SqliteError& e) { return LibraryIoError(dbs::DbError(e)); };
  auto conn = dbs::Connection::open(":memory:", dbs::OpenFlags::kCreate);
  if (!conn) return unexpected(db_error(conn.error()));
  if (auto ok = conn->execute_batch(
          "CREATE TABLE files (id INTEGER PRIMARY KEY, relative_path TEXT NOT NULL UNIQUE);");
      !ok) {
    return unexpected(db_error(ok.error()));
  }
  {
    // One transaction spans the inserts, sparing a commit per row. The block also ends the
    // statement and the transaction before conn is moved.
    auto tx = conn->begin(dbs::TransactionKind::Deferred);
    if (!tx) return unexpected(db_error(tx.error()));
    auto insert = conn->prepare("INSERT OR IGNORE INTO files (id, relative_path) VALUES (?1, ?2)");
    if (!insert) return unexpected(db_error(insert.error()));
    for (const auto& row : rows) {
      insert->reset();
      if (auto b = insert->bind(1, std::int64_t{row.id}); !b)
        return unexpected(db_error(b.error()));
      if (auto b = insert->bind(2, std::string_view(row.relative_path)); !b)
        return unexpected(db_error(b.error()));
      if (auto done = insert->execute(); !done) return unexpected(db_error(done.error()));
    }
    if (auto c = tx->commit(); !c) return unexpected(db_error(c.error()));
  }
  // The slot is set only after full success, so a failed build leaves it empty and a later call
  // can try again.
  slot = std::move(*conn);
  return &*slot;
}

}  // namespace orvane::domain::transfer

// Damage checks of the data-folder databases, before and after opening them.
#include "database/damage.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

#include "database/damaged_files.h"
#include "database/db.h"

namespace orvane::infra::database {
namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 3> kFiles = {"core.db", "analysis.db", "undo.db"};
constexpr char kSqliteHeader[] = "SQLite format 3";  // and its terminating zero: 16 bytes

bool has_sqlite_header(const fs::path& file) {
  char head[16] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(head, sizeof head);
  // A file that cannot be opened or holds fewer than 16 bytes gives a short gcount and so counts
  // as having no header. Comparing sizeof head bytes takes in the terminating zero.
  return in.gcount() == sizeof head && std::memcmp(head, kSqliteHeader, sizeof head) == 0;
}

bool has_library_folders(const fs::path& libs) {
  std::error_code ec;
  // A missing or unreadable libs folder sets ec, which skips the loop and answers false.
  fs::directory_iterator it(libs, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // is_directory reports into the same ec, but increment sets it anew before the loop tests it,
    // so one entry that cannot be examined does not end the search.
    if (is_valid_library_uuid(it->path().filename().string()) && it->is_directory(ec)) return true;
  }
  return false;
}

// Busy or locked says nothing about the file's health, and neither does a
// disk that is full or fails to read or write (nor a lack of memory).
bool says_nothing_of_the_file(int code) {
  // Extended result codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266
  // & 0xff is 10, SQLITE_IOERR. Without the mask such codes would be taken for damage.
  code &= 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_FULL || code == SQLITE_IOERR ||
         code == SQLITE_CANTOPEN || code == SQLITE_NOMEM;
}

// SQLite's own checks on a read-only connection; the first problem they find.
std::optional<Damage> integrity_problem(const fs::path& file) {
  sqlite3* db = nullptr;
  std::optional<Damage> problem;
  // A failed open usually still hands back a connection, which carries the error message and has
  // to be closed; db stays null only when SQLite could not allocate it.
  if (const int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr); opened != SQLITE_OK) {
    if (!says_nothing_of_the_file(opened))
      problem = Damage{DamageKind::IntegrityFailed, {db ? sqlite3_errmsg(db) : "cannot open"}};
  } else {
    problem = detail::damage_in(db, "main");
  }
  // Closing comes after the message is taken, since that text belongs to the connection. A null db
  // is accepted here.
  sqlite3_close_v2(db);
  return problem;
}

// A sound SQLite file of another program: tables, but none of them the record
// of schema versions every database of Orvane's holds once it has a table.
// Opening it as ours would write that record into it first. The tables it has.
std::optional<std::string> foreign_schema(const fs::path& file) {
  sqlite3* db = nullptr;
  std::optional<std::string> problem;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    // In LIKE a bare underscore matches any character, so it is escaped to leave out just SQLite's
    // internal tables, such as sqlite_sequence. Sorting keeps the tables named in the message the
    // same from run to run.
    constexpr const char* kTables =
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!' "
        "ORDER BY name";
    if (sqlite3_prepare_v2(db, kTables, -1, &stmt, nullptr) == SQLITE_OK) {
      std::vector<std::string> tables;
      // One schema_migrations table is enough to accept the file, whatever else it holds. A
      // database without tables is accepted too, because it may be new.
      bool versions = false;
      int rc = SQLITE_ROW;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const std::string table = name ? name : "";
        if (table == "schema_migrations") versions = true;
        tables.push_back(table);
      }
      // A schema that cannot be read is the other checks' to name.
      if (rc == SQLITE_DONE && !versions && !tables.empty()) {
        std::string named;
        // At most three names are listed: tables a, b, c, d give "a, b, c, …", while a, b give "a,
        // b".
        for (std::size_t i = 0; i < tables.size() && i < 3; ++i) named += (i ? ", " : "") + tables[i];
        if (tables.size() > 3) named += ", …";
        problem = named;
      }
    }
    // The statement is finalized before its connection is closed, as an open statement would keep
    // the connection alive. After a failed prepare it is null, which does nothing.
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return problem;
}

}  // namespace

// The text is returned with its {0} and {1} marks unfilled, beside the values that belong in them,
// so whoever shows it does the filling. The order of damage.values is thus a contract with the
// code that makes the Damage: for PageDamaged the page is value 1, for LogDamaged the frame is
// value 0 and the number of changes value 1.
DamageWording damage_wording(const Damage& damage) {
  switch (damage.kind) {
    case DamageKind::Folder: return {"native.db.is-folder", "ファイルではなくフォルダになっています", {}};
    case DamageKind::NotRegularFile: return {"native.db.not-regular", "通常のファイルではありません", {}};
    case DamageKind::EmptyBesideLibraries:
      return {"native.db.zero-bytes-beside-libraries",
              "0 バイトです (ライブラリのフォルダがあるため、初回起動とはみなしません)", {}};
    case DamageKind::EmptyRegistered:
      return {"native.db.zero-bytes", "0 バイトです (登録済みのライブラリのため、新しいデータベースとはみなしません)", {}};
    case DamageKind::NotSqlite:
      return {"native.db.not-sqlite", "SQLite のデータベースではありません (先頭のヘッダがありません)", {}};
    case DamageKind::ForeignSchema:
      return {"native.db.foreign-schema",
              "Orvane のデータベースではありません (Orvane の版の記録がなく、別の表 {0} があります)。"
              "別のプログラムのファイルが置かれていないか確かめてください",
              damage.values};
    case DamageKind::PageDamaged: return {"native.db.page-damaged", "{0} のページ {1} が読めません", damage.values};
    case DamageKind::IntegrityFailed:
      return {"native.db.integrity-failed", "整合性の検査に失敗しました: {0}", damage.values};
    case DamageKind::LogDamaged:
      return {"native.db.log-damaged",
              "書き込みログのフレーム {0} が壊れていて、その後に保存された {1} 件の変更を読めません。"
              "このまま開くと、その変更は失われます",
              damage.values};
    case DamageKind::LogUnreadable:
      return {"native.db.log-unreadable",
              "書き込みログを読めません (先頭のヘッダが壊れています)。このまま開くと、そこに保存された変更は失われます", {}};
  }
  // Reached only by a kind outside the cases above. The switch has no default, so compilers can
  // warn when a new kind is left out.
  return {"native.db.not-sqlite", "SQLite のデータベースではありません (先頭のヘッダがありません)", {}};
}

namespace {

// `text` with each "{i}" replaced by the i-th value; a value missing is left empty.
std::string filled(std::string text, const std::vector<std::string>& values) {
  // Marks run from {0} to {9}, and each is looked for once, so a template should use a number no
  // more than once.
  for (std::size_t i = 0; i < 10; ++i) {
    const std::string mark = "{" + std::to_string(i) + "}";
    if (const auto at = text.find(mark); at != std::string::npos)
      text.replace(at, mark.size(), i < values.size() ? values[i] : std::string());
  }
  return text;
}

}  // namespace

std::string damage_reason(const Damage& damage) {
  const DamageWording w = damage_wording(damage);
  return filled(std::string(w.japanese), w.values);
}

// Takes the same values as damage_wording, though the sentence may place them differently: values
// "main" and "7" for PageDamaged give "Page 7 of main cannot be read". A new kind needs a case in
// both.
std::string damage_in_english(const Damage& damage) {
  switch (damage.kind) {
    case DamageKind::Folder: return "It is a folder, not a file";
    case DamageKind::NotRegularFile: return "It is not a regular file";
    case DamageKind::EmptyBesideLibraries:
      return "It is 0 bytes (there are library folders, so it is not taken for a first start)";
    case DamageKind::EmptyRegistered: return "It is 0 bytes (the library is registered, so it is not taken for a new database)";
    case DamageKind::NotSqlite: return "It is not an SQLite database (its header is missing)";
    case DamageKind::ForeignSchema:
      return filled("It is not an Orvane database (it has no record of Orvane's versions, but other tables: {0}). "
                    "Check that no file of another program was put in its place",
                    damage.values);
    case DamageKind::PageDamaged: return filled("Page {1} of {0} cannot be read", damage.values);
    case DamageKind::IntegrityFailed: return filled("The integrity check failed: {0}", damage.values);
    case DamageKind::LogDamaged:
      return filled("Its write-ahead log is damaged at frame {0}, so the changes saved after it cannot be read "
                    "(changes: {1}). Opened as it is, they would be lost",
                    damage.values);
    case DamageKind::LogUnreadable:
      return "Its write-ahead log cannot be read (its header is damaged). Opened as it is, the changes saved in it would be lost";
  }
  return "It is not an SQLite database (its header is missing)";
}

// Unlike find_damaged_database, this looks at neither the write-ahead log nor the integrity of the
// pages. An empty result means no damage was found, which includes a file that is absent or whose
// status or size cannot be read.
std::optional<Damage> existing_database_damage(const fs::path& file) {
  std::error_code ec;
  auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  if (fs::is_directory(status)) return Damage{DamageKind::Folder, {}};
  if (!fs::is_regular_file(status)) return Damage{DamageKind::NotRegularFile, {}};
  auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  // Tested before the header, which an empty file also lacks, so that the reason given is the more
  // exact one.
  if (size == 0) return Damage{DamageKind::EmptyRegistered, {}};
  if (!has_sqlite_header(file)) return Damage{DamageKind::NotSqlite, {}};
  if (auto foreign = foreign_schema(file)) return Damage{DamageKind::ForeignSchema, {*foreign}};
  return std::nullopt;
}


std::optional<DamagedDatabase> find_damaged_database(const fs::path& data_dir, bool integrity_check) {
  // The reason is worded here once, in Japanese, and the Damage is kept beside it so that other
  // wordings can still be made from it.
  auto damaged = [](const char* name, Damage damage) { return DamagedDatabase{name, damage_reason(damage), damage}; };
  for (const char* name : kFiles) {
    fs::path file = data_dir / name;
    std::error_code ec;
    auto status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status)) continue;
    // The first status describes a link itself, this one what it points to. A link to a missing
    // target passes both tests below and is skipped when file_size fails.
    const auto target = fs::status(file, ec);
    if (fs::is_directory(target)) return damaged(name, {DamageKind::Folder});
    // A FIFO or device would block or never end when opened and read.
    if (!ec && fs::exists(target) && !fs::is_regular_file(target)) return damaged(name, {DamageKind::NotRegularFile});
    auto size = fs::file_size(file, ec);
    if (ec) continue;
    if (size == 0) {
      // An empty core.db is damage only when libs holds at least one folder named by a valid
      // library UUID. Empty analysis.db and undo.db are passed over, as is an empty core.db
      // without such folders.
      if (std::strcmp(name, "core.db") == 0 && has_library_folders(data_dir / "libs"))
        return damaged(name, {DamageKind::EmptyBesideLibraries});
      continue;
    }
    if (!has_sqlite_header(file)) return damaged(name, {DamageKind::NotSqlite});
    // Before anything opens it: the first opening would drop what the log
    // cannot give back, and the next write would write over the log.
    if (auto log = log_damage(file)) return DamagedDatabase{std::string(name) + "-wal", damage_reason(*log), *log};
    // Needs the header test before it, because foreign_schema stays silent about a file whose
    // tables it cannot read.
    if (auto foreign = foreign_schema(file)) return damaged(name, {DamageKind::ForeignSchema, {*foreign}});
    if (integrity_check) {
      // Runs last and only on request, so the simpler causes are named before a general integrity
      // failure.
      if (auto problem = integrity_problem(file)) return damaged(name, *problem);
    }
  }
  return std::nullopt;
}

}  // namespace orvane::infra::database

#pragma once
// Telling a damaged data-folder database from a first start or removed storage,
// so the start can stop with a message that names the file and leaves it as it is.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::infra::database {

// What is wrong with a database file.
enum class DamageKind {
  Folder,                // a folder in its place
  NotRegularFile,        // a FIFO, a device, ...
  EmptyBesideLibraries,  // core.db of 0 bytes while library folders exist
  EmptyRegistered,       // a registered library's catalogue of 0 bytes
  NotSqlite,             // no SQLite header
  ForeignSchema,         // another program's database: the value names its tables
  PageDamaged,           // a page SQLite cannot read: the table or index holding it, and its number
  IntegrityFailed,       // SQLite's check found a fault it names no page of: its words, one line
  LogDamaged,            // its write-ahead log damaged before committed changes: the frame, and how many
  LogUnreadable,         // its write-ahead log's header damaged, so nothing in the log can be read
};

// What is wrong, and the values its wording names (in the order of its "{0}", "{1}").
struct Damage {
  DamageKind kind = DamageKind::NotSqlite;
  std::vector<std::string> values = {};
};

// A damage as the window's catalogue of native texts words it: the text's id,
// its Japanese with "{0}", "{1}" for the values, and the values to fill in. Each face
// words it in its own language by the id (the start-up's dialogs, the command
// line's English); the Japanese is the log's and the window's.
struct DamageWording {
  std::string_view id;
  std::string_view japanese;
  std::vector<std::string> values;
};
DamageWording damage_wording(const Damage& damage);
// The Japanese text, filled in.
std::string damage_reason(const Damage& damage);
// The same in English, as the window's catalogue words the id: the command
// line's and the assistant's words.
std::string damage_in_english(const Damage& damage);

struct DamagedDatabase {
  std::string file;    // "core.db", "analysis.db" or "undo.db", or its log ("core.db-wal")
  std::string reason;  // what is wrong with it, in the log's words (damage_reason)
  Damage damage;
};

// The first of core.db, analysis.db and undo.db in `data_dir` that is damaged:
// a folder in place of the file, a non-empty file without the SQLite header,
// a core.db of 0 bytes beside library folders (the catalogue of libraries
// that exist cannot be new), or a database of another program (tables but no
// record of Orvane's schema versions). With `integrity_check` each present file is also
// opened read-only and checked (slow on big files: for after a failed open).
// Missing files are not damage. Reads only; any thread.
std::optional<DamagedDatabase> find_damaged_database(const std::filesystem::path& data_dir,
                                                     bool integrity_check);

// What is wrong with a database file that exists and must hold a catalogue
// (a library's meta.db beside its registration): not a regular file, 0 bytes,
// no SQLite header, or another program's database (as for core.db). SQLite
// would take an empty file for a new database, and a library rebuilt from
// nothing gets new file ids; opening another program's file as a catalogue
// would write Orvane's tables into it. Nothing when the file is missing or
// looks sound. Reads only; any thread.
std::optional<Damage> existing_database_damage(const std::filesystem::path& file);

// What is wrong with the write-ahead log beside `database` ("<file>-wal"), as
// SQLite would read it at the first opening: a frame that is not whole with
// committed changes after it (which SQLite would drop, and the next write
// would then write over), or a header that is not whole in front of frames.
// A log torn at its end by a kill, or one whose frames after the bad one are
// already in the database, loses nothing and is not damage. For before the
// file is opened in this run. Reads only; any thread.
std::optional<Damage> log_damage(const std::filesystem::path& database);

}  // namespace orvane::infra::database

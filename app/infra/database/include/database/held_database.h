#pragma once
// A write that another program kept waiting past the busy timeout (a backup
// tool or an sqlite3 shell holding a write transaction on a file of the data
// folder). SQLite says only "database is locked"; the connection adds the
// name of the file it waited for, so whoever answers can name it.
#include <optional>
#include <string>
#include <string_view>

#include "database/errors.h"

namespace orvane::infra::database {

// The data folder's files a connection of the program waits for: its main
// database, and on a library's connection (whose main database is core.db)
// core.db or the library's catalogue, of which SQLite does not say which;
// the catalogue alone when its write lock was what the write waited for.
enum class HeldDatabase { Core, Analysis, Undo, CoreOrLibrary, Library };

// The file the error waited for, when the error is SQLite's busy error.
std::optional<HeldDatabase> held_database(const DbError& error);
// The same for an error that travels as its display text.
std::optional<HeldDatabase> held_database_in(std::string_view text);
// The held catalogue's file as the error names it ("libs/<uuid>/meta.db").
std::optional<std::string> held_catalogue_in(std::string_view text);
// The file of the data folder SQLite found damaged inside, as the error text
// names it ("core.db", "core.db or libs/<uuid>/meta.db"); nothing for any
// other error.
std::optional<std::string> damaged_file_in(std::string_view text);

namespace detail {
// Called where a busy error is made: every HeldFilesMet alive on this thread keeps it.
void note_held_error(std::string_view text);
}  // namespace detail

// The first busy error this thread's statements met while it lives, as its
// display text ("database is locked (libs/<uuid>/meta.db)"): a runner told
// only that a step failed (a batch's) learns whether another program holding
// a file was why. Scopes nest; what an inner one met the outer met too.
class HeldFilesMet {
 public:
  HeldFilesMet();
  ~HeldFilesMet();
  HeldFilesMet(const HeldFilesMet&) = delete;
  HeldFilesMet& operator=(const HeldFilesMet&) = delete;
  const std::optional<std::string>& first() const { return first_; }

 private:
  friend void detail::note_held_error(std::string_view text);
  HeldFilesMet* outer_;
  std::optional<std::string> first_;
};

// What every face's change says of a damaged core.db, in English.
inline constexpr std::string_view kCoreDamagedSentence =
    "core.db in Orvane's data folder is damaged (SQLite cannot read part of it), so nothing was changed";
// A library's catalogue found damaged, as "libs/<uuid>/meta.db", from either
// text: SQLite's damage traced to it, or the refusal of a catalogue found
// damaged ("ライブラリのデータベースが壊れています (<meta.db>): …"). Nothing for
// any other error, a damaged core.db among them.
std::optional<std::string> damaged_catalogue_in(std::string_view text);

}  // namespace orvane::infra::database

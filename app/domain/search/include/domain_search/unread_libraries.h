#pragma once
// The libraries whose catalogue cannot be read now, among those some
// collection items belong to. A change that judges items by what the
// catalogue and the index say of them (a keep, a remove by conditions) must
// leave those libraries' items alone: not found is not the same as not
// matching. Blocks; reads only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "database/db.h"

namespace orvane::domain::search {

struct UnreadLibrary {
  std::uint32_t id = 0;
  std::string name;    // as the libraries list shows it
  std::string reason;  // in English (catalogue_unavailable_reason)
  std::string kind = {};    // the same naming no file (catalogue_unavailable_kind)
  std::string detail = {};  // the refusal's own text, as a failed write's detail is
  bool operator==(const UnreadLibrary&) const = default;
};

// Why a library's catalogue cannot be read now, in English: each kind of
// damage worded from what is wrong with the one file that holds it ("its
// catalogue is damaged: <meta.db>: <what is wrong>"; "core.db in Orvane's
// data folder is damaged (…)" when that is the file), another program holding
// it, a full disk, or "its catalogue cannot be opened (<the database's text>)".
std::string catalogue_unavailable_reason(const infra::database::DbError& error);
// The same kind alone, naming no file: "its catalogue is damaged", "a file of
// the data folder is damaged" (core.db, not the catalogue), "its catalogue is
// held by another program", "the disk of the data folder is full", "its
// catalogue cannot be opened".
std::string catalogue_unavailable_kind(const infra::database::DbError& error);

// Each library of `library_ids` (repeats allowed) that is registered but
// whose catalogue does not answer, in id order. A library no longer
// registered is not among them (its items are gone with it).
std::vector<UnreadLibrary> unreadable_libraries(infra::database::Db& db, const std::vector<std::uint32_t>& library_ids);
// The same over every registered library (none when the list cannot be read).
std::vector<UnreadLibrary> unreadable_libraries(infra::database::Db& db);

// For each collection holding items of a library whose catalogue cannot be
// read now: those libraries, with how many of its items each holds. A
// failed read of the collections gives none.
struct UnreadHolding {
  UnreadLibrary library;
  std::size_t items = 0;
};
std::map<std::uint32_t, std::vector<UnreadHolding>> unread_holdings(infra::database::Db& db);

// "library <name> could not be read (<reason>), so its <n> items here were
// left as they are", for a change's warnings.
std::string unread_library_warning(const UnreadLibrary& library, std::size_t items);
// The same for the assistant, which is told no library's name and no path:
// "a library whose catalogue cannot be read (damaged, or on a full disk)
// holds <n> items here; they were left as they are".
std::string unread_library_warning_for_assistant(std::size_t items);

}  // namespace orvane::domain::search

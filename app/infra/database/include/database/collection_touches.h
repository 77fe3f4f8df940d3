#pragma once
// Which collection-tree nodes a change wrote, so the windows can be told the
// nodes rather than read the whole tree again. Every connection whose main
// database is core.db reports each row written to lists, list_folders and
// list_items (temporary triggers calling back into the program); the report
// goes to the touch scope the writing thread has open. A face opens one
// scope per request it runs, and the change's broadcast takes what it holds.
// A rolled-back write is reported too: a node named that did not change is
// only read again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

#include "database/connection.h"

namespace orvane::infra::database {

// The folders and lists (by id) written. A list may be a pin, or gone.
struct CollectionTouches {
  std::set<std::uint32_t> folders;
  std::set<std::uint32_t> collections;
  std::size_t size() const { return folders.size() + collections.size(); }
};

// Past this many nodes a change is announced as one the windows read whole.
inline constexpr std::size_t kMaxNamedTouches = 5000;

// Opened on the thread that runs one request, for its whole run; scopes nest
// (the inner one collects until it closes).
class CollectionTouchScope {
 public:
  CollectionTouchScope();
  ~CollectionTouchScope();
  CollectionTouchScope(const CollectionTouchScope&) = delete;
  CollectionTouchScope& operator=(const CollectionTouchScope&) = delete;

  struct State;

 private:
  State* outer_;
  State* state_;
};

// What this thread's scope collected since it opened or since the last take,
// and starts it afresh. Nothing when no scope is open here, when more than
// kMaxNamedTouches nodes were written, or when some thread without a scope
// wrote collection rows meanwhile (those rows might belong to this change).
std::optional<CollectionTouches> take_collection_touches();

// Installs the reporting on a connection whose main database is core.db,
// once its schema is migrated. Errors: Sqlite.
SqlResult<void> report_collection_writes(Connection& conn);

}  // namespace orvane::infra::database
